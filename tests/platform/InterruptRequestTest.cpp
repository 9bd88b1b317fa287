// Signals during a capture: each that would end the process is noted instead, with
// the status a shell gives for it; handlers come back afterwards, and a signal the
// process ignores (nohup) stays ignored.
#include "platform/InterruptRequest.h"

#include <gtest/gtest.h>

#include <csignal>

TEST(InterruptRequest, EverySignalThatWouldEndACaptureIsNotedWithItsStatus)
{
    const struct {
        int signal;
        int status;
    } cases[] = { { SIGINT, 130 }, { SIGTERM, 143 }, { SIGHUP, 129 }, { SIGQUIT, 131 }, { SIGPIPE, 141 },
        { SIGALRM, 142 }, { SIGUSR1, 128 + SIGUSR1 }, { SIGXCPU, 128 + SIGXCPU } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        InterruptRequest interrupt;
        EXPECT_FALSE(interrupt.requested());
        ASSERT_EQ(std::raise(c.signal), 0);
        EXPECT_TRUE(interrupt.requested());
        EXPECT_EQ(interrupt.signal(), c.signal);
        EXPECT_EQ(interrupt.exitStatus(), c.status);
        // A second signal does not change what ended the run.
        std::raise(SIGINT);
        EXPECT_EQ(interrupt.signal(), c.signal);
    }
}

TEST(InterruptRequest, HandlersComeBackAndIgnoredSignalsStayIgnored)
{
    struct sigaction ignore {
    }, before {}, after {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
    sigaction(SIGTERM, nullptr, &after);
    const auto terminateBefore = after.sa_handler;
    {
        InterruptRequest interrupt;
        struct sigaction during { };
        sigaction(SIGHUP, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        std::raise(SIGHUP);
        EXPECT_FALSE(interrupt.requested());
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, terminateBefore);
    }
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, terminateBefore);
    sigaction(SIGHUP, &before, nullptr);
}
