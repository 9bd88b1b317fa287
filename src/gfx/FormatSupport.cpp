// Format support by usage and resource type.
#include "gfx/FormatSupport.h"

// Decides by resource type first and by usage second: buffers have fixed formats whatever the
// usage, while textures and surfaces are looked up in the device's format sets.
bool FormatSupport::supports(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    switch (type) {
    case D3DRTYPE_VERTEXBUFFER:
        return format == D3DFMT_VERTEXDATA;
    case D3DRTYPE_INDEXBUFFER:
        return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
    case D3DRTYPE_TEXTURE:
    case D3DRTYPE_SURFACE:
        break;
    default:
        return false; // no cube or volume textures
    }
    // Depth-stencil and render-target usage together are refused for any format.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return !(usage & D3DUSAGE_RENDERTARGET)
            && (type == D3DRTYPE_TEXTURE ? depthTextureFormats : depthStencilFormats).count(format) > 0;
    if (usage & D3DUSAGE_RENDERTARGET)
        return renderTargetFormats.count(format) > 0;
    // A surface with neither usage may take a texture or a render-target format.
    if (type == D3DRTYPE_SURFACE)
        return textureFormats.count(format) > 0 || renderTargetFormats.count(format) > 0;
    return textureFormats.count(format) > 0;
}
