// Headless contexts share the process's EGL display: it stays usable while any of them
// lives, and the driver's threads end with the last one rather than at the exit.
#include "platform/GlContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

namespace {

std::size_t threadCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Clears the bound framebuffer to the colour and reads one pixel back.
std::uint32_t clearAndRead(GLuint framebuffer, float red)
{
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(red, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    std::uint32_t pixel = 0;
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// A 4 x 4 colour framebuffer in the current context.
GLuint smallFramebuffer()
{
    GLuint framebuffer = 0, colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    return framebuffer;
}

} // namespace

TEST(HeadlessContext, TheDisplayLastsWhileAContextLivesAndItsThreadsEndWithTheLast)
{
    const std::size_t before = threadCount();
    auto first = GlContext::createHeadless();
    const GLuint firstTarget = smallFramebuffer();
    EXPECT_EQ(clearAndRead(firstTarget, 1.0f), 0xff0000ffu);
    auto second = GlContext::createHeadless();
    const GLuint secondTarget = smallFramebuffer();
    EXPECT_EQ(clearAndRead(secondTarget, 1.0f), 0xff0000ffu);
    EXPECT_GT(threadCount(), before) << "the driver renders without threads of its own";

    // The first context goes; the second still draws on the shared display.
    first.reset();
    second->makeCurrent();
    EXPECT_EQ(clearAndRead(secondTarget, 0.0f), 0xff000000u);
    second.reset();
    EXPECT_EQ(threadCount(), before);

    // A new context after the last one went initialises the display again.
    auto third = GlContext::createHeadless();
    EXPECT_EQ(clearAndRead(smallFramebuffer(), 1.0f), 0xff0000ffu);
}
