// Libraries opened when a feature needs them: calls found by name and typed from the
// library's header, and what is missing reported by name.
#include "platform/RuntimeLibraries.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The names are listed once and handed to whatever macro is passed as X, so the members of
// MathCalls and the binding in the test below run over the same list. A call added here reaches
// both.
#define MATH_CALLS(X) X(cos) X(hypot)
struct MathCalls {
    MOONQUARRY_DECLARE_CALLS(MATH_CALLS)
};

} // namespace

TEST(RuntimeLibraries, CallsAreFoundByNameWithTheirDeclaredTypes)
{
    RuntimeLibraries libraries({ "libm.so.6" });
    MathCalls calls;
    MOONQUARRY_BIND_CALLS(MATH_CALLS, libraries, calls);
    ASSERT_TRUE(libraries.complete());
    EXPECT_DOUBLE_EQ(calls.cos(0.5), std::cos(0.5));
    // Squares 9 and 16 sum to 25, so the root is exactly 5; a call with two arguments also
    // exercises a second signature.
    EXPECT_DOUBLE_EQ(calls.hypot(3.0, 4.0), 5.0);
}

TEST(RuntimeLibraries, MissingLibrariesAndCallsAreNamed)
{
    // The library that exists stands between two that don't, so the expected list shows that a
    // failed open doesn't stop the later ones and that names keep the order given.
    RuntimeLibraries libraries({ "libmoonquarry-absent.so.1", "libm.so.6", "libmoonquarry-gone.so.2" });
    EXPECT_EQ(libraries.missing(),
        (std::vector<std::string> { "libmoonquarry-absent.so.1", "libmoonquarry-gone.so.2" }));
    EXPECT_FALSE(libraries.complete());

    RuntimeLibraries math({ "libm.so.6" });
    double (*cosine)(double) = nullptr;
    void (*absent)() = nullptr;
    math.bind(cosine, "cos");
    math.bind(absent, "moonquarry_no_such_call");
    EXPECT_NE(cosine, nullptr);
    EXPECT_EQ(absent, nullptr);
    EXPECT_EQ(math.missingCalls(), std::vector<std::string> { "moonquarry_no_such_call" });
    EXPECT_FALSE(math.complete());
}

TEST(RuntimeLibraries, NamesAreListedAsASentence)
{
    EXPECT_EQ(RuntimeLibraries::listed({}), "");
    EXPECT_EQ(RuntimeLibraries::listed({ "a" }), "a");
    EXPECT_EQ(RuntimeLibraries::listed({ "a", "b" }), "a and b");
    EXPECT_EQ(RuntimeLibraries::listed({ "a", "b", "c" }), "a, b and c");
}
