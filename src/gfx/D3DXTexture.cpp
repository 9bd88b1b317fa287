// D3DX texture services: requirement checks, texture creation and loading of image files
// from memory. They reach the device only through IDirect3DDevice8, so they work on every
// implementation; textures are filled with LockRect.
#include "gfx/d3dx8.h"

#include "gfx/ComPtr.h"
#include "gfx/FormatInfo.h"
#include "gfx/ImageDecoding.h"
#include "gfx/PixelConversion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns a texture request, or an encoded image in memory, into a Direct3D texture the device
// accepts. Each creation path goes through D3DXCheckTextureRequirements, which rewrites size,
// level count and format in place to fit the device. Loading decodes the image before that check,
// since the image supplies the default size and format. It then creates the texture and fills it
// level by level, either with the file's own bytes or with encoded ARGB pixels. The loader sets
// its output pointer only after the last level is written, so a load that fails past the argument
// check leaves it null.
bool isDefault(UINT value)
{
    // D3DX_DEFAULT and 0 both leave the choice to this code; for a level count they mean the full
    // chain.
    return value == D3DX_DEFAULT || value == 0;
}

// Rounds up: 300 gives 512, 256 stays 256 and 0 gives 1. The loop stops at the top bit because one
// more shift would turn p into 0 and the loop would never end.
UINT nextPowerOfTwo(UINT n)
{
    UINT p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// Formats to try, in order, when `wanted` is not supported: the closest in channels first.
std::vector<D3DFORMAT> substitutes(D3DFORMAT wanted)
{
    // A list may contain the wanted format itself, which only costs a repeated query. For colour
    // formats with alpha the opaque ones come last, so transparency is lost only when the device
    // takes none of the alpha formats listed.
    switch (wanted) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_DXT1:
        // DXT1 has at most one bit of alpha, so A1R5G5B5 comes before A4R4G4B4 and keeps more
        // colour bits.
        return {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_A8:
        return {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4};
    case D3DFMT_L8:
    case D3DFMT_A8L8:
        return {D3DFMT_A8L8, D3DFMT_L8, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
        // Bump formats hold signed offsets, so they give way only to one another and not to a
        // colour format.
        return {D3DFMT_V8U8, D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16};
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_D32:
        // Depth formats are replaced only by depth formats, those of 24 and 32 bits before those
        // of 16.
        return {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16, D3DFMT_D15S1};
    default: // X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, X4R4G4B4, R3G3B2 and others without alpha
        return {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};
    }
}

// Holds what CheckDeviceFormat needs: the adapter, the device type and the current display format.
// read must succeed before supports is called, since supports goes through the direct3d pointer
// that read fetches.
struct DeviceFormats {
    ComPtr<IDirect3D8> direct3d;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    D3DDISPLAYMODE mode{};

    bool read(IDirect3DDevice8* device)
    {
        return SUCCEEDED(device->GetDirect3D(direct3d.addressOf())) &&
               SUCCEEDED(device->GetCreationParameters(&creation)) && SUCCEEDED(device->GetDisplayMode(&mode));
    }
    bool supports(DWORD usage, D3DFORMAT format) const
    {
        return SUCCEEDED(direct3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, usage,
                                                     D3DRTYPE_TEXTURE, format));
    }
};

} // namespace

// Works in a fixed order of format, size and level count: block rounding needs the final format,
// and the level count needs the final size. Each pointer except pDevice may be null. When the
// function fails, none of the caller's values have been changed.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice8* pDevice, UINT* pWidth, UINT* pHeight, UINT* pNumMipLevels,
                                     DWORD Usage, D3DFORMAT* pFormat, D3DPOOL Pool)
{
    if (!pDevice) return D3DERR_INVALIDCALL;
    D3DCAPS8 caps{};
    HRESULT hr = pDevice->GetDeviceCaps(&caps);
    if (FAILED(hr)) return hr;
    DeviceFormats formats;
    if (!formats.read(pDevice)) return D3DERR_INVALIDCALL;

    // Format: the wanted one if the device takes it, else the first substitute it takes.
    if (pFormat) {
        D3DFORMAT wanted = *pFormat;
        if (wanted == D3DFMT_UNKNOWN || DWORD(wanted) == D3DX_DEFAULT) wanted = D3DFMT_A8R8G8B8;
        D3DFORMAT chosen = D3DFMT_UNKNOWN;
        if (formats.supports(Usage, wanted)) {
            chosen = wanted;
        } else {
            for (D3DFORMAT candidate : substitutes(wanted))
                if (formats.supports(Usage, candidate)) {
                    chosen = candidate;
                    break;
                }
        }
        if (chosen == D3DFMT_UNKNOWN) return D3DERR_NOTAVAILABLE;
        *pFormat = chosen;
    }

    // Taken before the count is adjusted. Only an explicit 1 or a null pointer counts as a single
    // level; D3DX_DEFAULT and 0 ask for a chain and so bring in the power-of-two rule on
    // conditional devices.
    const UINT wantedLevels = pNumMipLevels ? *pNumMipLevels : 1;
    UINT width = pWidth && !isDefault(*pWidth) ? *pWidth : 256;
    UINT height = pHeight && !isDefault(*pHeight) ? *pHeight : 256;
    // A device with conditional support for other sizes takes them for single-level textures.
    const bool powersOfTwo = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                             (!(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || wantedLevels != 1);
    if (powersOfTwo) {
        width = nextPowerOfTwo(width);
        height = nextPowerOfTwo(height);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) width = height = std::max(width, height);
    // A limit of 0 is taken as not reported. The limits follow the rounding: 5000 rounded up to
    // 8192 falls back to 4096 on a device with that maximum.
    if (caps.MaxTextureWidth) width = std::min<UINT>(width, caps.MaxTextureWidth);
    if (caps.MaxTextureHeight) height = std::min<UINT>(height, caps.MaxTextureHeight);
    // Raises the shorter side until the ratio fits: 1024 x 8 with a limit of 8 becomes 1024 x 128.
    if (caps.MaxTextureAspectRatio) {
        width = std::max<UINT>(width, height / caps.MaxTextureAspectRatio);
        height = std::max<UINT>(height, width / caps.MaxTextureAspectRatio);
    }
    // DXT data comes in 4 x 4 blocks.
    if (pFormat && isCompressedFormat(*pFormat)) {
        // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
        width = (width + 3) & ~3u;
        height = (height + 3) & ~3u;
    }
    if (pWidth) *pWidth = width;
    if (pHeight) *pHeight = height;

    if (pNumMipLevels) {
        const UINT full = fullMipLevelCount(width, height);
        // A request for more levels than the size allows is cut to the full chain. Render targets,
        // depth surfaces and devices without mipmaps get one level whatever was asked.
        UINT levels = isDefault(*pNumMipLevels) ? full : std::min(*pNumMipLevels, full);
        if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) || (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
            levels = 1;
        *pNumMipLevels = levels;
    }
    return D3D_OK;
}

HRESULT D3DXCreateTexture(IDirect3DDevice8* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture8** ppTexture)
{
    if (!pDevice || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Adjusts the by-value parameters, so the caller is not told of a changed size or format and
    // has to ask the texture for it.
    HRESULT hr = D3DXCheckTextureRequirements(pDevice, &Width, &Height, &MipLevels, Usage, &Format, Pool);
    if (FAILED(hr)) return hr;
    return pDevice->CreateTexture(Width, Height, MipLevels, Usage, Format, Pool, ppTexture);
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo)
{
    if (!pSrcData || !pSrcInfo) return D3DERR_INVALIDCALL;
    return readImageInfo(pSrcData, SrcDataSize, *pSrcInfo) ? D3D_OK : D3DXERR_INVALIDDATA;
}

HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice8* pDevice, const void* pSrcData, UINT SrcDataSize,
                                          IDirect3DTexture8** ppTexture)
{
    // The defaults stand for the image's own size and format, a full mip chain, the standard
    // filters and no colour key.
    return D3DXCreateTextureFromFileInMemoryEx(pDevice, pSrcData, SrcDataSize, D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, ppTexture);
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice8* pDevice, const void* pSrcData, UINT SrcDataSize,
                                            UINT Width, UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format,
                                            D3DPOOL Pool, DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey,
                                            D3DXIMAGE_INFO* pSrcInfo, PALETTEENTRY* pPalette,
                                            IDirect3DTexture8** ppTexture)
{
    if (!pDevice || !pSrcData || SrcDataSize == 0 || !ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    DecodedImage image;
    if (!decodeImage(pSrcData, SrcDataSize, image)) return D3DXERR_INVALIDDATA;
    if (pSrcInfo) *pSrcInfo = image.info;

    // The image's size must replace a default here, because the requirement check would turn it
    // into 256.
    UINT width = isDefault(Width) ? image.info.Width : Width;
    UINT height = isDefault(Height) ? image.info.Height : Height;
    UINT levels = MipLevels;
    D3DFORMAT format = (Format == D3DFMT_UNKNOWN || DWORD(Format) == D3DX_DEFAULT) ? image.info.Format : Format;
    HRESULT hr = D3DXCheckTextureRequirements(pDevice, &width, &height, &levels, Usage, &format, Pool);
    if (FAILED(hr)) return hr;
    // The pixels may have to be encoded into this format, so one that cannot be converted is
    // turned down before a texture is made.
    if (!isConvertibleFormat(format)) return D3DERR_NOTAVAILABLE;

    ComPtr<IDirect3DTexture8> texture;
    hr = pDevice->CreateTexture(width, height, levels, Usage, format, Pool, texture.addressOf());
    if (FAILED(hr)) return hr;
    // The loop below has to fill exactly the levels that exist, so the count comes from the
    // texture itself.
    levels = texture->GetLevelCount();

    // The file's own bytes are copied when nothing has to change: same format and size,
    // no colour key, and every level present.
    const bool copyStored = image.storedFormat == format && ColorKey == 0 && image.info.Width == width &&
                            image.info.Height == height && image.storedLevels.size() >= levels;

    const DWORD filter = Filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : Filter;
    const DWORD mipFilter = MipFilter == D3DX_DEFAULT ? D3DX_FILTER_BOX : MipFilter;
    ArgbImage current;
    if (!copyStored) {
        // The key is applied before resizing, since filtering mixes neighbouring pixels and would
        // alter the key colour.
        applyColourKey(image.levels[0], ColorKey);
        current = resizeImage(image.levels[0], width, height, filter);
    }
    for (UINT level = 0; level < levels; ++level) {
        D3DSURFACE_DESC desc;
        if (FAILED(hr = texture->GetLevelDesc(level, &desc))) return hr;
        // Level 0 was prepared before the loop. A filtered level is made from current, which still
        // holds the level before it, so levels must be built in ascending order.
        if (!copyStored && level > 0) {
            // A stored level of the right size is used as is; others are filtered down.
            if (level < image.levels.size() && image.levels[level].width == desc.Width &&
                image.levels[level].height == desc.Height) {
                current = image.levels[level];
                applyColourKey(current, ColorKey);
            } else {
                current = nextMipLevel(current, mipFilter);
                if (current.width != desc.Width || current.height != desc.Height)
                    current = resizeImage(current, desc.Width, desc.Height, filter);
            }
        }
        D3DLOCKED_RECT locked;
        if (FAILED(hr = texture->LockRect(level, &locked, nullptr, 0))) return hr;
        bool written = true;
        if (copyStored) {
            // Rows lie packed in the stored data but Pitch apart in the locked texture, so they
            // are copied one by one. For DXT a row is a line of blocks: an 8 x 8 DXT1 level has 2
            // rows of 16 bytes.
            const std::vector<std::uint8_t>& stored = image.storedLevels[level];
            const UINT rowBytes = formatRowPitch(format, desc.Width);
            const UINT rows = formatRowCount(format, desc.Height);
            for (UINT row = 0; row < rows; ++row)
                std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + std::size_t(row) * locked.Pitch,
                            stored.data() + std::size_t(row) * rowBytes, rowBytes);
        } else {
            written = encodeArgb(current, format, static_cast<std::uint8_t*>(locked.pBits), UINT(locked.Pitch));
        }
        // Unlocks before looking at the result, so that a failed encoding does not leave the level
        // locked.
        texture->UnlockRect(level);
        if (!written) return D3DERR_NOTAVAILABLE;
    }
    *ppTexture = texture.detach();
    return D3D_OK;
}
