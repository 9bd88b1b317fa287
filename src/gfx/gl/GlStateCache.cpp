// GL state cache: each setter compares with the last value set and calls GL on change.
#include "gfx/gl/GlStateCache.h"

#include <cstdlib>
#include <cstring>

namespace gl {

// Each setter returns early when the requested value equals the remembered one; otherwise it
// stores the value and calls GL, so the members mirror the context as long as no other code
// changes these states. invalidate() overwrites the remembered values, and the forget methods do
// the same for the bindings of one object that is deleted. When the environment variable turns
// skipping off, setters still record their values but no longer return early.
GlStateCache::GlStateCache()
{
    const char* off = std::getenv("MOONQUARRY_GL_NO_CACHE");
    enabled_ = !(off && *off && std::strcmp(off, "0") != 0);
    invalidate();
}

void GlStateCache::invalidate()
{
    // Unknown state: the next setter of each kind calls GL.
    known_ = false;
    // The marker is not 0 because 0 is a real request: it unbinds, and that call must reach GL
    // too.
    program_ = vao_ = arrayBuffer_ = elementBuffer_ = framebuffer_ = ~0u;
    for (int i = 0; i < 16; ++i)
        textures_[i] = samplers_[i] = ~0u;
    activeUnit_ = -1;
    viewport_[0] = -1;
    depthRange_[0] = -1;
    blend_.source = GL_NONE;
    depth_.func = GL_NONE;
    stencil_.func = GL_NONE;
    cull_ = ~0u;
    // setColourMask() takes four bits, so no mask from 0 to 15 equals this.
    colourMask_ = 0xFF;
    scissorBox_[0] = -1;
    scissor_ = true;
    polygonMode_ = GL_NONE;
    depthBias_[0] = -1e30f;
}

void GlStateCache::forgetTexture(GLuint texture)
{
    // GL may give a deleted name to the next texture created; with the old entry kept, binding
    // that new texture would look redundant and be skipped. One texture can sit on several units,
    // so the search does not stop at the first match.
    for (GLuint& bound : textures_)
        if (bound == texture)
            bound = ~0u;
}

void GlStateCache::forgetBuffer(GLuint buffer)
{
    if (arrayBuffer_ == buffer)
        arrayBuffer_ = ~0u;
    if (elementBuffer_ == buffer)
        elementBuffer_ = ~0u;
}

void GlStateCache::forgetFramebuffer(GLuint framebuffer)
{
    if (framebuffer_ == framebuffer)
        framebuffer_ = ~0u;
}

void GlStateCache::useProgram(GLuint program)
{
    if (enabled_ && program == program_)
        return;
    program_ = program;
    glUseProgram(program);
}

void GlStateCache::bindVertexArray(GLuint vao)
{
    if (enabled_ && vao == vao_)
        return;
    vao_ = vao;
    // The element buffer binding belongs to the vertex array, so after a switch the old value says
    // nothing about the new array.
    elementBuffer_ = ~0u;
    glBindVertexArray(vao);
}

void GlStateCache::bindArrayBuffer(GLuint buffer)
{
    if (enabled_ && buffer == arrayBuffer_)
        return;
    arrayBuffer_ = buffer;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GlStateCache::bindElementBuffer(GLuint buffer)
{
    if (enabled_ && buffer == elementBuffer_)
        return;
    elementBuffer_ = buffer;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}

void GlStateCache::bindFramebuffer(GLuint framebuffer)
{
    if (enabled_ && framebuffer == framebuffer_)
        return;
    framebuffer_ = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void GlStateCache::activeTexture(int unit)
{
    if (enabled_ && unit == activeUnit_)
        return;
    activeUnit_ = unit;
    glActiveTexture(GL_TEXTURE0 + unit);
}

void GlStateCache::bindTexture(int unit, GLuint texture)
{
    // This return leaves the active unit as it was, which is enough for sampling but not for an
    // upload.
    if (enabled_ && textures_[unit] == texture)
        return;
    textures_[unit] = texture;
    activeTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

void GlStateCache::bindTextureForUpdate(int unit, GLuint texture)
{
    // This comes before the comparison: if texture 7 is already on unit 2 while unit 0 is active,
    // returning first would send the upload to the texture of unit 0.
    activeTexture(unit);
    if (enabled_ && textures_[unit] == texture)
        return;
    textures_[unit] = texture;
    glBindTexture(GL_TEXTURE_2D, texture);
}

void GlStateCache::bindSampler(int unit, GLuint sampler)
{
    if (enabled_ && samplers_[unit] == sampler)
        return;
    samplers_[unit] = sampler;
    // glBindSampler takes the unit as an argument, so the active unit plays no part.
    glBindSampler(unit, sampler);
}

void GlStateCache::setViewport(GLint x, GLint y, GLsizei width, GLsizei height)
{
    if (enabled_ && viewport_[0] == x && viewport_[1] == y && viewport_[2] == width && viewport_[3] == height)
        return;
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    glViewport(x, y, width, height);
}

void GlStateCache::setDepthRange(float nearZ, float farZ)
{
    if (enabled_ && depthRange_[0] == nearZ && depthRange_[1] == farZ)
        return;
    depthRange_[0] = nearZ;
    depthRange_[1] = farZ;
    glDepthRange(nearZ, farZ);
}

void GlStateCache::setBlend(const BlendState& blend)
{
    if (enabled_ && blend == blend_)
        return;
    if (!enabled_ || blend.enabled != blend_.enabled || blend_.source == GL_NONE)
        (blend.enabled ? glEnable : glDisable)(GL_BLEND);
    if (!enabled_ || blend.source != blend_.source || blend.destination != blend_.destination)
        glBlendFunc(blend.source, blend.destination);
    if (!enabled_ || blend.equation != blend_.equation || blend_.source == GL_NONE)
        glBlendEquation(blend.equation);
    blend_ = blend;
}

void GlStateCache::setDepth(const DepthState& depth)
{
    if (enabled_ && depth == depth_)
        return;
    // GL_NONE is not a depth function, so it marks the whole group unknown and all three calls
    // below are made.
    bool unknown = depth_.func == GL_NONE || !enabled_;
    if (unknown || depth.test != depth_.test)
        (depth.test ? glEnable : glDisable)(GL_DEPTH_TEST);
    // The mask governs depth clears as well as draws: with writing off, glClear leaves the depth
    // buffer unchanged.
    if (unknown || depth.write != depth_.write)
        glDepthMask(depth.write ? GL_TRUE : GL_FALSE);
    if (unknown || depth.func != depth_.func)
        glDepthFunc(depth.func);
    depth_ = depth;
}

void GlStateCache::setStencil(const StencilState& stencil)
{
    if (enabled_ && stencil == stencil_)
        return;
    (stencil.enabled ? glEnable : glDisable)(GL_STENCIL_TEST);
    // Any difference sends the whole group again, even if only the reference went from 1 to 2.
    glStencilFunc(stencil.func, stencil.reference, stencil.mask);
    glStencilOp(stencil.fail, stencil.depthFail, stencil.pass);
    glStencilMask(stencil.writeMask);
    stencil_ = stencil;
}

void GlStateCache::setCull(GLenum face)
{
    if (enabled_ && face == cull_)
        return;
    // glCullFace does not accept GL_NONE, so no culling means switching the test off.
    if (face == GL_NONE) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(face);
    }
    cull_ = face;
}

void GlStateCache::setColourMask(std::uint8_t bits)
{
    if (enabled_ && bits == colourMask_)
        return;
    colourMask_ = bits;
    // For example, 7 (binary 0111) writes red, green and blue and keeps the stored alpha.
    glColorMask(bits & 1, (bits >> 1) & 1, (bits >> 2) & 1, (bits >> 3) & 1);
}

void GlStateCache::setScissor(bool enabled, GLint x, GLint y, GLsizei width, GLsizei height)
{
    // While the test is off the box does not matter, so two requests to disable with different
    // boxes cost one GL call at most.
    if (enabled_ && enabled == scissor_ &&
        (!enabled || (scissorBox_[0] == x && scissorBox_[1] == y && scissorBox_[2] == width && scissorBox_[3] == height)))
        return;
    if (!enabled_ || enabled != scissor_ || scissorBox_[0] == -1)
        (enabled ? glEnable : glDisable)(GL_SCISSOR_TEST);
    scissor_ = enabled;
    // A disabling call leaves the remembered box alone, as GL does. Enabling again differs from
    // scissor_, so the box is then sent in any case.
    if (enabled) {
        scissorBox_[0] = x;
        scissorBox_[1] = y;
        scissorBox_[2] = width;
        scissorBox_[3] = height;
        glScissor(x, y, width, height);
    }
}

void GlStateCache::setPolygonMode(GLenum mode)
{
    if (enabled_ && mode == polygonMode_)
        return;
    polygonMode_ = mode;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GlStateCache::setDepthBias(float factor, float units)
{
    if (enabled_ && depthBias_[0] == factor && depthBias_[1] == units)
        return;
    depthBias_[0] = factor;
    depthBias_[1] = units;
    // Both values 0 mean no offset, so the feature is disabled; a single nonzero value, such as
    // factor 0 with units -1, enables it.
    if (factor == 0 && units == 0) {
        glDisable(GL_POLYGON_OFFSET_FILL);
    } else {
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(factor, units);
    }
}

} // namespace gl
