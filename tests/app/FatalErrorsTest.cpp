// The errors that end the demo: thrown texts and failed allocations all end in the
// "Error!" box with status 1; a run that returns keeps its status.
#include "app/FatalErrors.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <new>
#include <string>

TEST(FatalErrors, TextsAndFailedAllocationsEndInTheErrorBox)
{
    setMessageBoxesShown(false);
    const struct {
        const char* name;
        std::function<int()> run;
        int status;
        std::string shown; // on standard error; empty: nothing
    } cases[] = {
        { "a normal end", [] { return 0; }, 0, "" },
        { "a stopped capture", [] { return 143; }, 143, "" },
        { "a C string", []() -> int { throw "Damaged data"; }, 1, "Error!: Damaged data\n" },
        { "a std::string", []() -> int { throw std::string("Unsupported effect \"Nope\""); }, 1,
            "Error!: Unsupported effect \"Nope\"\n" },
        { "a failed allocation", []() -> int { throw std::bad_alloc(); }, 1, "Error!: Out of memory\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        const int status = runShowingFatalErrors(c.run);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(err, c.shown);
    }
}
