// The lowest level of the OpenGL device: remembers the GL state it last set and skips
// calls that would not change it. MOONQUARRY_GL_NO_CACHE=1 turns the skipping off so the
// cache itself can be ruled out when a picture is wrong.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

namespace gl {

struct BlendState {
    bool enabled = false;
    GLenum source = GL_ONE, destination = GL_ZERO, equation = GL_FUNC_ADD;
    bool operator==(const BlendState&) const = default;
};

struct DepthState {
    bool test = false, write = true;
    GLenum func = GL_LESS;
    bool operator==(const DepthState&) const = default;
};

struct StencilState {
    bool enabled = false;
    GLenum func = GL_ALWAYS, fail = GL_KEEP, depthFail = GL_KEEP, pass = GL_KEEP;
    GLint reference = 0;
    GLuint mask = ~0u, writeMask = ~0u;
    bool operator==(const StencilState&) const = default;
};

class GlStateCache {
public:
    GlStateCache();
    // Forgets everything known, e.g. after code outside the cache touched GL.
    void invalidate();

    void useProgram(GLuint program);
    void bindVertexArray(GLuint vao);
    void bindArrayBuffer(GLuint buffer);
    void bindElementBuffer(GLuint buffer); // part of the bound vertex array's state
    void bindFramebuffer(GLuint framebuffer);
    // Binds for sampling: the unit need not be active afterwards.
    void bindTexture(int unit, GLuint texture);
    // Binds on an active unit, for calls that act on the active unit's texture (uploads,
    // parameters): such calls must never reach whatever unit happened to be active.
    void bindTextureForUpdate(int unit, GLuint texture);
    void bindSampler(int unit, GLuint sampler);
    void setViewport(GLint x, GLint y, GLsizei width, GLsizei height);
    void setDepthRange(float nearZ, float farZ);
    void setBlend(const BlendState& blend);
    void setDepth(const DepthState& depth);
    void setStencil(const StencilState& stencil);
    // GL_NONE for no culling, else GL_FRONT or GL_BACK.
    void setCull(GLenum face);
    void setColourMask(std::uint8_t rgbaBits); // bit 0 red .. bit 3 alpha
    void setScissor(bool enabled, GLint x = 0, GLint y = 0, GLsizei width = 0, GLsizei height = 0);
    void setPolygonMode(GLenum mode);
    void setDepthBias(float factor, float units);

    // GL unbinds deleted objects by itself; these keep the cache's picture in step.
    void forgetTexture(GLuint texture);
    void forgetBuffer(GLuint buffer);
    void forgetFramebuffer(GLuint framebuffer);

    bool enabled() const { return enabled_; }

private:
    void activeTexture(int unit);

    bool enabled_ = true;
    bool known_ = false;
    GLuint program_ = 0, vao_ = 0, arrayBuffer_ = 0, elementBuffer_ = 0, framebuffer_ = 0;
    GLuint textures_[16] = {}, samplers_[16] = {};
    int activeUnit_ = 0;
    GLint viewport_[4] = {};
    float depthRange_[2] = {0, 1};
    BlendState blend_;
    DepthState depth_;
    StencilState stencil_;
    GLenum cull_ = GL_NONE;
    std::uint8_t colourMask_ = 15;
    bool scissor_ = false;
    GLint scissorBox_[4] = {};
    GLenum polygonMode_ = GL_FILL;
    float depthBias_[2] = {0, 0};
};

} // namespace gl
