// Signal handlers that only record which signal arrived.
#include "platform/InterruptRequest.h"

#include <array>
#include <csignal>

namespace {

// Every signal whose default action ends the process and that a program may catch,
// but for the faults of the program itself (SIGSEGV and its kind).
constexpr std::array handled { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF };

volatile std::sig_atomic_t received = 0;
std::array<struct sigaction, handled.size()> previous {};

void note(int signal)
{
    // The first signal is the one that ends the run.
    if (received == 0)
        received = signal;
}

} // namespace

InterruptRequest::InterruptRequest()
{
    received = 0;
    struct sigaction action { };
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < handled.size(); ++i) {
        sigaction(handled[i], &action, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN)
            sigaction(handled[i], &previous[i], nullptr);
    }
}

InterruptRequest::~InterruptRequest()
{
    for (std::size_t i = 0; i < handled.size(); ++i)
        sigaction(handled[i], &previous[i], nullptr);
}

bool InterruptRequest::requested() const
{
    return received != 0;
}

int InterruptRequest::signal() const
{
    return received;
}

int InterruptRequest::exitStatus() const
{
    return 128 + received;
}
