// Argument rules of the Direct3D 8 calls, shared by the OpenGL and the recording device.
#include "gfx/CallRules.h"

#include "gfx/FormatInfo.h"

#include <cstdint>

namespace callrules {
namespace {

// Judges the arguments of Direct3D 8 calls without keeping state: what a check needs, such as
// surface sizes, formats or bound buffers, comes in as parameters, and D3D_OK or
// D3DERR_INVALIDCALL goes back. Some rules build on others: getTransform uses setTransform, the
// indexed draw from memory uses the plain one, and both buffer draws use verticesOf to turn
// primitives into a count. Null tests come before the tests that read through the pointer.
bool validPrimitive(D3DPRIMITIVETYPE type)
{
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

bool hasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D24X4S4 || format == D3DFMT_D15S1;
}

} // namespace

bool validTransformState(DWORD state)
{
    // World matrices start at 256, so 511 is world matrix 255; values in the gaps between the
    // groups fail.
    return state == D3DTS_VIEW || state == D3DTS_PROJECTION
        || (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) || (state >= D3DTS_WORLD && state <= 511);
}

HRESULT setTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    return matrix && validTransformState(state) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT getTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    return setTransform(state, matrix);
}

HRESULT setViewport(const D3DVIEWPORT8* viewport, UINT targetWidth, UINT targetHeight)
{
    // An empty viewport is refused; the edges may touch the target's border, so X 0 with Width 640
    // fits a target 640 wide.
    if (!viewport || viewport->Width == 0 || viewport->Height == 0)
        return D3DERR_INVALIDCALL;
    // Compared in 64 bits: X + Width must not wrap around.
    if (std::uint64_t(viewport->X) + viewport->Width > targetWidth
        || std::uint64_t(viewport->Y) + viewport->Height > targetHeight)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT setLight(const D3DLIGHT8* light)
{
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    // A positional light reaches a distance of at least zero (NaN is no distance).
    if (light->Type != D3DLIGHT_DIRECTIONAL && !(light->Range >= 0.0f))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT setRenderState(D3DRENDERSTATETYPE state)
{
    // The cast to DWORD turns a negative value into a huge one, which fails the single comparison.
    return DWORD(state) < D3DRS_MAX ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT setTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type)
{
    return stage < D3DMAXTEXTURESTAGES && DWORD(type) < D3DTSS_MAX ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT setTexture(DWORD stage)
{
    return stage < D3DMAXTEXTURESTAGES ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT setVertexShader(DWORD handle)
{
    return (handle & 1) ? D3DERR_INVALIDCALL : D3D_OK;
}

HRESULT setStreamSource(UINT stream)
{
    return stream == 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DFORMAT depthFormat)
{
    const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // A count without a list, an unknown flag bit or no flag at all is refused; a list with a
    // count of 0 passes.
    if ((count > 0 && !rects) || (flags & ~known) || (flags & known) == 0)
        return D3DERR_INVALIDCALL;
    // Depth and stencil need a depth surface, and stencil one with stencil bits.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depthFormat == D3DFMT_UNKNOWN)
        return D3DERR_INVALIDCALL;
    // Clearing stencil on a D16 surface passes the test above but fails here.
    if ((flags & D3DCLEAR_STENCIL) && !hasStencil(depthFormat))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT setRenderTarget(const SurfaceFacts* colour, const SurfaceFacts* depth, const SurfaceFacts& current)
{
    // A null colour or depth skips its usage test; with a null colour, the depth size is compared
    // with the current target.
    if (colour && !(colour->usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    if (depth && !(depth->usage & D3DUSAGE_DEPTHSTENCIL))
        return D3DERR_INVALIDCALL;
    // A depth surface smaller than the target cannot serve it.
    const SurfaceFacts& target = colour ? *colour : current;
    if (depth && (depth->width < target.width || depth->height < target.height))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

UINT textureLevels(UINT width, UINT height, UINT levels)
{
    return levels == 0 ? fullMipLevelCount(width, height) : levels;
}

HRESULT createTexture(const D3DCAPS8& caps, const FormatSupport& formats, UINT width, UINT height,
    UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // A power of two shares no bit with the number below it: 512 & 511 is 0, but 500 & 499 is 496.
    // Zero would pass too, which the size test above rules out.
    const bool powersOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
    // A card that is limited to powers of two but has the conditional flag takes other sizes as
    // well.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_POW2) && !(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)
        && !powersOfTwo)
        return D3DERR_INVALIDCALL;
    if ((caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) && width != height)
        return D3DERR_INVALIDCALL;
    // A count of 0 passes this limit but not the one below, so a render target has to ask for
    // exactly one level.
    if (levels > fullMipLevelCount(width, height) || !formats.supports(usage, D3DRTYPE_TEXTURE, format))
        return D3DERR_INVALIDCALL;
    // Render targets and depth textures live in the default pool, one level each.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && (pool != D3DPOOL_DEFAULT || levels != 1))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT createSurface(const FormatSupport& formats, DWORD usage, UINT width, UINT height, D3DFORMAT format,
    D3DMULTISAMPLE_TYPE multiSample)
{
    if (width == 0 || height == 0 || multiSample != D3DMULTISAMPLE_NONE
        || !formats.supports(usage, D3DRTYPE_SURFACE, format))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT createVertexBuffer(UINT length)
{
    return length > 0 ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT createIndexBuffer(UINT length, D3DFORMAT format)
{
    return length > 0 && (format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT presentParameters(const FormatSupport& formats, const D3DPRESENT_PARAMETERS& parameters)
{
    if (!formats.backBufferFormats.count(parameters.BackBufferFormat))
        return D3DERR_INVALIDCALL;
    // The depth format counts only when the device is to make the depth surface itself; otherwise
    // the field is ignored.
    if (parameters.EnableAutoDepthStencil
        && !formats.supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, parameters.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT behaviour(DWORD flags)
{
    const DWORD processing = flags
        & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING
            | D3DCREATE_MIXED_VERTEXPROCESSING);
    // Two flags together form a value equal to none of the three, and no flag gives 0, so both
    // cases fail.
    return processing == D3DCREATE_SOFTWARE_VERTEXPROCESSING
            || processing == D3DCREATE_HARDWARE_VERTEXPROCESSING
            || processing == D3DCREATE_MIXED_VERTEXPROCESSING
        ? D3D_OK
        : D3DERR_INVALIDCALL;
}

HRESULT lockTexture(D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT level, UINT levels, UINT levelWidth,
    UINT levelHeight, const RECT* rect)
{
    if (level >= levels || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || isDepthFormat(format)
        || (pool == D3DPOOL_DEFAULT && !(usage & D3DUSAGE_DYNAMIC)))
        return D3DERR_INVALIDCALL;
    if (!rect)
        return D3D_OK;
    // The left and top tests come first: with left at least 0 and right greater, right is positive
    // when cast to UINT. An empty rectangle fails as well.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom
        || UINT(rect->right) > levelWidth || UINT(rect->bottom) > levelHeight)
        return D3DERR_INVALIDCALL;
    // Compressed levels lock whole 4 x 4 blocks.
    if (isCompressedFormat(format) && (rect->left % 4 || rect->top % 4))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

UINT verticesOf(D3DPRIMITIVETYPE type, UINT primitives)
{
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    // Strips and fans share vertices: four triangles need six.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        return primitives + 2;
    }
    // Reached with a type outside the list; the draw checks refuse such types before they ask for
    // a count.
    return 0;
}

HRESULT drawPrimitive(const DrawInput& input, D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives)
{
    if (!validPrimitive(type) || input.recordingStateBlock || !input.hasStream || input.stride == 0)
        return D3DERR_INVALIDCALL;
    // With a stride of 32 and 3200 bytes, 33 listed triangles from vertex 0 need 3168 bytes and
    // fit; 34 need 3264 and fail.
    if ((std::uint64_t(startVertex) + verticesOf(type, primitives)) * input.stride > input.streamBytes)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT drawIndexedPrimitive(const DrawInput& input, D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
    UINT startIndex, UINT primitives)
{
    if (!validPrimitive(type) || input.recordingStateBlock || !input.hasStream || input.stride == 0
        || !input.hasIndices)
        return D3DERR_INVALIDCALL;
    // Indices are counted here, not vertices: a list of 12 triangles takes 36 indices, 72 bytes at
    // 16 bits each.
    if ((std::uint64_t(startIndex) + verticesOf(type, primitives)) * input.indexSize > input.indexBytes)
        return D3DERR_INVALIDCALL;
    // The span the caller names, `vertices` long from minIndex and moved up by baseVertex, has to
    // end within the stream.
    if ((std::uint64_t(input.baseVertex) + minIndex + vertices) * input.stride > input.streamBytes)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT drawPrimitiveUP(bool recordingStateBlock, D3DPRIMITIVETYPE type, const void* vertices, UINT stride)
{
    return validPrimitive(type) && !recordingStateBlock && vertices && stride != 0 ? D3D_OK
                                                                                   : D3DERR_INVALIDCALL;
}

HRESULT drawIndexedPrimitiveUP(bool recordingStateBlock, D3DPRIMITIVETYPE type, const void* indices,
    D3DFORMAT indexFormat, const void* vertices, UINT stride)
{
    if (!indices || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    return drawPrimitiveUP(recordingStateBlock, type, vertices, stride);
}

} // namespace callrules
