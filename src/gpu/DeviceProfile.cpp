// The device profile's decisions.
#include "gpu/DeviceProfile.h"

#include <bit>
#include <initializer_list>

namespace {

// Turns capability bits and format checks into the choices the renderer works with: vertex
// processing, shading techniques, depth and texture formats, filters and fog. The constructor
// decides from the caps alone, while findDepthStencilFormat and probeFormats question the
// IDirect3D8 object. Their answers differ in where they go: the first is returned, the second kept
// in members. textureFormat reads the flags probeFormats sets, so before that call it answers
// A8R8G8B8 for every kind. setStageFiltering and setFog write device states at once and keep
// nothing.
const D3DFORMAT backBufferDepthOrder[]
    = { D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16, D3DFMT_D15S1 };
// Here D24S8 comes before D24X8, the reverse of the back buffer's order; the remaining four follow
// in the same order.
const D3DFORMAT depthTextureOrder[]
    = { D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16, D3DFMT_D15S1 };

// Returns the first candidate that passes both checks: usable as a depth-stencil resource of the
// given type, and able to pair with a colour target. adapterFormat stands for both display and
// target format, so the answer covers colour targets of that format only.
template <std::size_t N>
D3DFORMAT firstDepthFormat(IDirect3D8& direct3d, UINT adapter, D3DFORMAT adapterFormat, D3DRESOURCETYPE type,
    const D3DFORMAT (&order)[N])
{
    for (D3DFORMAT candidate : order) {
        if (SUCCEEDED(direct3d.CheckDeviceFormat(
                adapter, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, type, candidate))
            && SUCCEEDED(direct3d.CheckDepthStencilMatch(
                adapter, D3DDEVTYPE_HAL, adapterFormat, adapterFormat, candidate)))
            return candidate;
    }
    return D3DFMT_UNKNOWN;
}

// Magnification and minification have separate capability bits, so the caller passes the three
// bits of its own direction.
DWORD bestFilter(DWORD caps, DWORD anisotropic, DWORD linear, DWORD point)
{
    if (caps & anisotropic)
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    if (caps & point)
        return D3DTEXF_POINT;
    return D3DTEXF_NONE;
}

// SetRenderState takes a DWORD, so float states travel as their bit pattern: 1.0f goes in as
// 0x3F800000, whereas a cast would give 1.
DWORD floatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}

}

TechniqueCaps TechniqueCaps::fromCaps(const D3DCAPS8& caps)
{
    TechniqueCaps result;
    const bool two = caps.MaxSimultaneousTextures >= 2;
    const bool bump = (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) != 0;
    result.cap3 = two;
    // Technique 4 uses DOTPRODUCT3 on stage 0 and MULTIPLYADD on stage 1, hence both operations
    // and two textures.
    result.cap4 = two && (caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD) != 0
        && (caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) != 0;
    result.cap5 = two && bump;
    // Three textures include two, so cap6 implies cap5.
    result.cap6 = caps.MaxSimultaneousTextures >= 3 && bump;
    return result;
}

int TechniqueCaps::reduce(int technique) const
{
    switch (technique) {
    case 0:
    case 1:
    case 2:
        return technique;
    case 3:
        return cap3 ? 3 : 0;
    case 4:
        return cap4 ? 4 : 0;
    case 5:
        return cap5 ? 5 : 0;
    case 6:
        // The only fallback with a middle step: with bump mapping but two textures, 6 becomes 5;
        // without bump mapping it becomes 0.
        return cap6 ? 6 : cap5 ? 5 : 0;
    default:
        return 0;
    }
}

DeviceProfile::DeviceProfile(const D3DCAPS8& deviceCaps)
    : caps(deviceCaps)
    , techniques(TechniqueCaps::fromCaps(deviceCaps))
{
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
        behaviourFlags_ = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        vertexBufferUsageRigid = D3DUSAGE_SOFTWAREPROCESSING;
        vertexBufferUsageBlended = D3DUSAGE_SOFTWAREPROCESSING;
    } else if (caps.MaxVertexBlendMatrices < 4) {
        // Hardware for rigid vertices; blended ones need four matrices, so software.
        behaviourFlags_ = D3DCREATE_MIXED_VERTEXPROCESSING;
        vertexBufferUsageBlended = D3DUSAGE_SOFTWAREPROCESSING;
    } else {
        behaviourFlags_ = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        // Direct3D accepts the pure-device flag only together with hardware vertex processing, so
        // it is added in this branch alone.
        if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            behaviourFlags_ |= D3DCREATE_PUREDEVICE;
    }
}

DWORD DeviceProfile::presentationInterval() const
{
    // Intervals are single bits, tested from shortest wait to longest: caps listing TWO and FOUR
    // give TWO.
    for (DWORD interval : { D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE,
             D3DPRESENT_INTERVAL_FOUR })
        if (caps.PresentationIntervals & interval)
            return interval;
    return D3DPRESENT_INTERVAL_IMMEDIATE;
}

D3DFORMAT DeviceProfile::findDepthStencilFormat(IDirect3D8& direct3d, UINT adapter, D3DFORMAT adapterFormat)
{
    return firstDepthFormat(direct3d, adapter, adapterFormat, D3DRTYPE_SURFACE, backBufferDepthOrder);
}

void DeviceProfile::probeFormats(IDirect3D8& direct3d, UINT adapter, D3DFORMAT adapterFormat)
{
    depthTextureFormat
        = firstDepthFormat(direct3d, adapter, adapterFormat, D3DRTYPE_TEXTURE, depthTextureOrder);
    // Usage 0 asks for plain sampling, with no render-target or depth use.
    auto probe = [&](D3DFORMAT format) {
        return SUCCEEDED(
            direct3d.CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, 0, D3DRTYPE_TEXTURE, format));
    };
    supportsDxt1 = probe(D3DFMT_DXT1);
    supportsDxt3 = probe(D3DFMT_DXT3);
    supportsV8U8 = probe(D3DFMT_V8U8);
}

void DeviceProfile::setStageFiltering(IDirect3DDevice8& device, DWORD stage, bool filtered) const
{
    const DWORD filterCaps = caps.TextureFilterCaps;
    // These values stand when filtered is false; with mip filtering at NONE the device does not
    // move between mip levels.
    DWORD mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_NONE;
    if (filtered) {
        mag = bestFilter(filterCaps, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR,
            D3DPTFILTERCAPS_MAGFPOINT);
        min = bestFilter(filterCaps, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR,
            D3DPTFILTERCAPS_MINFPOINT);
        // Mip filtering has no anisotropic choice, so linear is the best it can get.
        mip = (filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR
            : (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)  ? D3DTEXF_POINT
                                                        : D3DTEXF_NONE;
    }
    device.SetTextureStageState(stage, D3DTSS_MAGFILTER, mag);
    device.SetTextureStageState(stage, D3DTSS_MINFILTER, min);
    device.SetTextureStageState(stage, D3DTSS_MIPFILTER, mip);
}

void DeviceProfile::setFog(
    IDirect3DDevice8& device, D3DFOGMODE mode, float startPercent, float farDistance, float density) const
{
    // At most one of these takes the mode, yet both are written, so that a mode set earlier on the
    // other path does not stay active.
    DWORD tableMode = D3DFOG_NONE, vertexMode = D3DFOG_NONE;
    const bool table = (caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) != 0;
    if (table)
        tableMode = mode;
    else if (caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX)
        vertexMode = mode;
    device.SetRenderState(D3DRS_FOGVERTEXMODE, vertexMode);
    device.SetRenderState(D3DRS_FOGTABLEMODE, tableMode);
    // The percentage runs from distance 1 to farDistance: 50 percent with farDistance 101 gives 1
    // + 100 * 0.5 = 51.
    float start = 1.0f + (farDistance - 1.0f) * startPercent * 0.01f;
    float end = farDistance;
    if (table && !(caps.RasterCaps & D3DPRASTERCAPS_WFOG)) {
        // Table fog without W-fog works in depth-buffer units.
        start = startPercent * 0.01f;
        end = 1.0f;
    }
    device.SetRenderState(D3DRS_FOGSTART, floatBits(start));
    device.SetRenderState(D3DRS_FOGEND, floatBits(end));
    device.SetRenderState(D3DRS_FOGDENSITY, floatBits(density));
    // Fog goes off when mode is D3DFOG_NONE, and also when the caps offer neither table nor vertex
    // fog.
    device.SetRenderState(
        D3DRS_FOGENABLE, (tableMode != D3DFOG_NONE || vertexMode != D3DFOG_NONE) ? TRUE : FALSE);
}

D3DFORMAT DeviceProfile::textureFormat(int formatKind) const
{
    if (formatKind == 0 && supportsDxt1)
        return D3DFMT_DXT1;
    if (formatKind == 1 && supportsDxt3)
        return D3DFMT_DXT3;
    if (formatKind == 2 && supportsV8U8)
        return D3DFMT_V8U8;
    return D3DFMT_A8R8G8B8;
}
