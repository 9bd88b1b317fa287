// Headless contexts share the process's EGL display: one context going leaves the others
// as they were, the current one current.
#include "platform/GlContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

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

TEST(HeadlessContext, OneGoingLeavesTheOthersAsTheyWere)
{
    auto first = GlContext::createHeadless();
    const GLuint firstTarget = smallFramebuffer();
    EXPECT_EQ(clearAndRead(firstTarget, 1.0f), 0xff0000ffu);
    auto second = GlContext::createHeadless();
    const GLuint secondTarget = smallFramebuffer();
    EXPECT_EQ(clearAndRead(secondTarget, 1.0f), 0xff0000ffu);

    // The first goes while the second is current: the second still draws.
    first.reset();
    EXPECT_EQ(GlContext::currentContext(), second.get());
    EXPECT_EQ(clearAndRead(secondTarget, 0.0f), 0xff000000u);
    second.reset();
    EXPECT_EQ(GlContext::currentContext(), nullptr);

    auto third = GlContext::createHeadless();
    EXPECT_EQ(clearAndRead(smallFramebuffer(), 1.0f), 0xff0000ffu);
}
