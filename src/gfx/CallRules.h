// The argument rules both Direct3D 8 devices apply before they act on a call: each
// function returns D3D_OK or the error the call must return. A device checks its own
// objects (that a resource is one of its own) and its own state; everything a call's
// arguments and the presented card decide is decided here, once for both devices.
#pragma once

#include "gfx/FormatSupport.h"
#include "gfx/d3d8.h"

namespace callrules {

// Transforms: view, projection, texture 0..7 and world matrices 0..255.
bool validTransformState(DWORD state);
HRESULT setTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT getTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT setViewport(const D3DVIEWPORT8* viewport, UINT targetWidth, UINT targetHeight);
HRESULT setLight(const D3DLIGHT8* light);
HRESULT setRenderState(D3DRENDERSTATETYPE state);
HRESULT setTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type);
HRESULT setTexture(DWORD stage);
// Handles with the lowest bit set name vertex shaders, which this system never makes.
HRESULT setVertexShader(DWORD handle);
HRESULT setStreamSource(UINT stream);

// What a Clear needs to know of the current depth surface (D3DFMT_UNKNOWN: none).
HRESULT clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DFORMAT depthFormat);

struct SurfaceFacts {
    DWORD usage;
    D3DFORMAT format;
    UINT width, height;
};
// `colour` null keeps the current target, described by `current`.
HRESULT setRenderTarget(const SurfaceFacts* colour, const SurfaceFacts* depth, const SurfaceFacts& current);

HRESULT createTexture(const D3DCAPS8& caps, const FormatSupport& formats, UINT width, UINT height,
    UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
// The number of levels a texture gets (0 asks for the whole chain).
UINT textureLevels(UINT width, UINT height, UINT levels);
// CreateRenderTarget (usage D3DUSAGE_RENDERTARGET) and CreateDepthStencilSurface
// (D3DUSAGE_DEPTHSTENCIL).
HRESULT createSurface(const FormatSupport& formats, DWORD usage, UINT width, UINT height, D3DFORMAT format,
    D3DMULTISAMPLE_TYPE multiSample);
HRESULT createVertexBuffer(UINT length);
HRESULT createIndexBuffer(UINT length, D3DFORMAT format);
HRESULT presentParameters(const FormatSupport& formats, const D3DPRESENT_PARAMETERS& parameters);
// CreateDevice's behaviour flags name exactly one kind of vertex processing.
HRESULT behaviour(DWORD flags);

// Texture levels: managed and system-memory textures lock, default-pool ones only when
// dynamic; render targets and depth textures never.
HRESULT lockTexture(D3DPOOL pool, DWORD usage, D3DFORMAT format, UINT level, UINT levels, UINT levelWidth,
    UINT levelHeight, const RECT* rect);

// The vertex input a draw reads from: the stream source and index buffer bound.
struct DrawInput {
    bool recordingStateBlock;
    bool hasStream;
    UINT streamBytes;
    UINT stride;
    bool hasIndices;
    UINT indexBytes;
    UINT indexSize;
    UINT baseVertex;
};
UINT verticesOf(D3DPRIMITIVETYPE type, UINT primitives);
HRESULT drawPrimitive(const DrawInput& input, D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives);
HRESULT drawIndexedPrimitive(const DrawInput& input, D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices,
    UINT startIndex, UINT primitives);
HRESULT drawPrimitiveUP(bool recordingStateBlock, D3DPRIMITIVETYPE type, const void* vertices, UINT stride);
HRESULT drawIndexedPrimitiveUP(bool recordingStateBlock, D3DPRIMITIVETYPE type, const void* indices,
    D3DFORMAT indexFormat, const void* vertices, UINT stride);

} // namespace callrules
