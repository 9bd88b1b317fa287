// Capabilities and formats of the presented Direct3D 8 card.
#include "gfx/DeviceCapabilities.h"

#include <algorithm>

// Builds the caps structure and the format sets purely from the DriverFacts passed in, so equal
// facts give equal answers. deviceCapabilities starts from a zeroed structure, sets the general
// fields and lets two helpers write the raster and texture fields. deviceFormats fills its sets
// separately, so a change to what a weak card lacks may have to be made in both: the bump mapping
// operation and the V8U8 format, for instance, come and go together. referenceDriver simply
// returns the default member values.
DriverFacts referenceDriver() { return DriverFacts{}; }

namespace {

// Assigns its fields outright, so values put into them earlier do not survive. Of these fields,
// only the table fog flags depend on the driver facts.
void fillRasterCaps(D3DCAPS8& caps, const DriverFacts& driver)
{
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                             D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                      D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_COLORPERSPECTIVE;
    // Must follow the assignment above, which would otherwise wipe these flags. Vertex fog stays
    // on offer for a weak card, so callers have something to fall back to.
    if (!driver.weakCard)
        caps.RasterCaps |= D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    const DWORD allCompares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                              D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                              D3DPCMPCAPS_ALWAYS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = allCompares;
    caps.SrcBlendCaps = caps.DestBlendCaps =
        D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
        D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT |
        D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                    D3DLINECAPS_FOG;
    caps.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                       D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -8192.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 8192.0f;
}

void fillTextureCaps(D3DCAPS8& caps, const DriverFacts& driver)
{
    // Any size: OpenGL 3.3 has no power-of-two rule. No cube or volume textures.
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // Follows the same facts as MaxAnisotropy below: where that limit is 1, anisotropic filtering
    // is not offered.
    if (driver.maxAnisotropy > 1 && !driver.weakCard)
        caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                              D3DPTADDRESSCAPS_MIRRORONCE;
    // A driver that takes 16384 still reports 4096, while one that takes 2048 reports 2048. The
    // aspect ratio limit uses the same number, so a strip of 4096 x 1 is allowed.
    caps.MaxTextureWidth = caps.MaxTextureHeight = std::min<DWORD>(driver.maxTextureSize, 4096);
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = caps.MaxTextureWidth;
    // A fact of 0 is raised to 1, the value for no anisotropy.
    caps.MaxAnisotropy = driver.weakCard ? 1 : std::max<DWORD>(1, driver.maxAnisotropy);
    caps.TextureOpCaps =
        D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
        D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
        D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
        D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
        D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
        D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_LERP;
    // Added to the list above, so it has to come after it. Callers that find these bits missing
    // must use another blend.
    if (!driver.weakCard)
        caps.TextureOpCaps |= D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_BUMPENVMAP;
    caps.MaxTextureBlendStages = driver.weakCard ? 3 : 8;
    // 16 units are reported as 8, and 6 as 6. A stage can work without sampling a texture, which
    // is why a weak card may have 3 stages but only 2 textures.
    caps.MaxSimultaneousTextures = driver.weakCard ? 2 : std::clamp<DWORD>(driver.textureUnits, 4, 8);
}

} // namespace

D3DCAPS8 deviceCapabilities(const DriverFacts& driver)
{
    // Zeroed first, so that a capability set nowhere below reads as absent, such as the filter
    // caps of cube and volume textures.
    D3DCAPS8 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    caps.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // Hardware transform and lighting and the pure device are offered on a weak card too, so
    // vertex processing needs no software fallback there.
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    fillRasterCaps(caps, driver);
    fillTextureCaps(caps, driver);
    caps.FVFCaps = 8; // texture coordinate sets
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 0;
    // Blending 4 matrices takes 3 weights per vertex, as the last weight is 1 minus the sum of the
    // others. The index limit of 0 below means that indexed blending is not offered.
    caps.MaxVertexBlendMatrices = driver.weakCard ? 2 : 4;
    caps.MaxVertexBlendMatrixIndex = 0;
    caps.MaxPointSize = 1.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    // Lies above 0xFFFF, which tells callers that 32-bit indices can be used as well as 16-bit
    // ones.
    caps.MaxVertexIndex = 0xFFFFF;
    // One stream only, in step with the single stream0 that the device state keeps.
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    // The fixed-function pipeline only: no vertex or pixel shaders.
    caps.VertexShaderVersion = 0;
    caps.MaxVertexShaderConst = 0;
    caps.PixelShaderVersion = 0;
    caps.MaxPixelShaderValue = 1.0f;
    return caps;
}

FormatSupport deviceFormats(const DriverFacts& driver)
{
    FormatSupport formats;
    const D3DFORMAT colour[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    // Each of these six formats can be both sampled and rendered to. The back buffer formats below
    // are three of them.
    for (D3DFORMAT format : colour) {
        formats.textureFormats.insert(format);
        formats.renderTargetFormats.insert(format);
    }
    // Luminance and alpha formats can be sampled but are not offered as render targets.
    formats.textureFormats.insert({D3DFMT_L8, D3DFMT_A8, D3DFMT_A8L8});
    // Without S3TC a DXT request has to be replaced; the substitute lists in the D3DX texture code
    // begin with A8R8G8B8 for that case.
    if (driver.s3tc)
        formats.textureFormats.insert({D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5});
    if (!driver.weakCard)
        formats.textureFormats.insert(D3DFMT_V8U8);
    formats.depthStencilFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
    // Copied once the depth set is complete, so each depth buffer format can also be used as a
    // texture.
    formats.depthTextureFormats = formats.depthStencilFormats;
    formats.backBufferFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
    return formats;
}
