// Signal handlers that only record which signal arrived.
#include "platform/InterruptRequest.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t received = 0;
struct sigaction previousInterrupt { };
struct sigaction previousTerminate { };

void note(int signal)
{
    received = signal;
}

} // namespace

InterruptRequest::InterruptRequest()
{
    received = 0;
    struct sigaction action { };
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
}

InterruptRequest::~InterruptRequest()
{
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
}

bool InterruptRequest::requested() const
{
    return received != 0;
}

int InterruptRequest::signal() const
{
    return received;
}
