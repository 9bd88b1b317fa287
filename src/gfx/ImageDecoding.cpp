// Image decoding for the D3DX texture loaders. Every size and offset of a DDS file is
// checked against the data before it is read.
#include "gfx/ImageDecoding.h"

#include "gfx/FormatInfo.h"

#include <stb/stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

namespace {

// Larger images are refused rather than allocated: no device here takes more than 4096.
constexpr UINT maximumDimension = 8192;

// Builds a little-endian value byte by byte, so p needs no alignment; the caller makes sure that
// four bytes are there.
DWORD read32(const std::uint8_t* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

// ---- DDS -------------------------------------------------------------------------------

constexpr DWORD ddsdMipMapCount = 0x20000;
constexpr DWORD ddpfAlphaPixels = 0x1;
constexpr DWORD ddpfAlpha = 0x2;
constexpr DWORD ddpfFourCC = 0x4;
constexpr DWORD ddpfRgb = 0x40;
constexpr DWORD ddpfLuminance = 0x20000;
constexpr DWORD ddpfBumpDuDv = 0x80000;
constexpr DWORD ddsCaps2Cubemap = 0x200;
constexpr DWORD ddsCaps2Volume = 0x200000;

// What readDdsLayout takes from the header, enough for decodeDds to find and size each level. When
// format is D3DFMT_UNKNOWN the pixels are described by bitCount and masks alone.
struct DdsLayout {
    UINT width, height, levels;
    D3DFORMAT format;        // a Direct3D format, or D3DFMT_UNKNOWN for other masks
    UINT bitCount;           // for mask-described formats
    DWORD masks[4];          // r, g, b, a
    bool luminance, alphaOnly;
    std::size_t dataOffset;
};

// Finds the Direct3D format with exactly these bits. D3DFMT_UNKNOWN is not a failure here: it
// sends decodeDds to its mask-by-mask path. Bump, luminance and alpha-only layouts are settled
// before the table, which holds RGB layouts only.
D3DFORMAT formatFromMasks(UINT bits, DWORD r, DWORD g, DWORD b, DWORD a, DWORD flags)
{
    struct Known {
        D3DFORMAT format;
        UINT bits;
        DWORD r, g, b, a;
    };
    static const Known known[] = {
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
    };
    if (flags & ddpfBumpDuDv) return bits == 16 && r == 0xFF && g == 0xFF00 ? D3DFMT_V8U8 : D3DFMT_UNKNOWN;
    if (flags & ddpfLuminance) {
        if (bits == 8 && r == 0xFF && !(flags & ddpfAlphaPixels)) return D3DFMT_L8;
        if (bits == 16 && r == 0xFF && a == 0xFF00) return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    if ((flags & ddpfAlpha) && !(flags & ddpfRgb)) return bits == 8 && a == 0xFF ? D3DFMT_A8 : D3DFMT_UNKNOWN;
    // Without the alpha flag the alpha mask does not count, so 32-bit RGB with a mask of
    // 0xFF000000 matches X8R8G8B8, not A8R8G8B8.
    if (!(flags & ddpfAlphaPixels)) a = 0;
    for (const Known& k : known)
        if (k.bits == bits && k.r == r && k.g == g && k.b == b && k.a == a) return k.format;
    return D3DFMT_UNKNOWN;
}

// On success both sides lie in 1..maximumDimension, levels lies between 1 and the full chain, and
// dataOffset is within the data; decodeDds relies on all three.
bool readDdsLayout(const std::uint8_t* data, std::size_t size, DdsLayout& layout)
{
    // The 4-byte signature and the 124-byte header make 128 bytes, so this one test covers all the
    // header reads below.
    if (size < 128 || std::memcmp(data, "DDS ", 4) != 0 || read32(data + 4) != 124) return false;
    const std::uint8_t* h = data + 4;
    const DWORD flags = read32(h + 4);
    layout.height = read32(h + 8);
    layout.width = read32(h + 12);
    layout.levels = (flags & ddsdMipMapCount) ? std::max<DWORD>(1, read32(h + 24)) : 1;
    const DWORD pfFlags = read32(h + 76), fourCC = read32(h + 80);
    layout.bitCount = read32(h + 84);
    for (int i = 0; i < 4; ++i) layout.masks[i] = read32(h + 88 + 4 * i);
    const DWORD caps2 = read32(h + 108);
    if (layout.width == 0 || layout.height == 0 || layout.width > maximumDimension ||
        layout.height > maximumDimension || (caps2 & (ddsCaps2Cubemap | ddsCaps2Volume)))
        return false;
    // A count of 20 for a 256 x 64 image comes down to 9, which also bounds the shift by level in
    // decodeDds.
    layout.levels = std::min(layout.levels, fullMipLevelCount(layout.width, layout.height));
    layout.luminance = pfFlags & ddpfLuminance;
    layout.alphaOnly = (pfFlags & ddpfAlpha) && !(pfFlags & ddpfRgb);
    layout.dataOffset = 128;

    if (pfFlags & ddpfFourCC) {
        switch (fourCC) {
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
            layout.format = D3DFORMAT(fourCC);
            return true;
        default:
            // Some writers store a Direct3D format number in place of a four-character code.
            layout.format = D3DFORMAT(fourCC);
            // For example, 21 is D3DFMT_A8R8G8B8. Only uncompressed formats that decodeToArgb can
            // read get through.
            return isConvertibleFormat(layout.format) && !isCompressedFormat(layout.format);
        }
    }
    // decodeDds copies whole bytes, at most four, into one DWORD per pixel.
    if (layout.bitCount != 8 && layout.bitCount != 16 && layout.bitCount != 24 && layout.bitCount != 32) return false;
    layout.format = formatFromMasks(layout.bitCount, layout.masks[0], layout.masks[1], layout.masks[2],
                                    layout.masks[3], pfFlags);
    return true;
}

// Any mask-described pixel, for layouts that are not Direct3D formats (such as A8B8G8R8).
DWORD maskedChannel(DWORD pixel, DWORD mask)
{
    // A zero mask has no lowest set bit, so the search below would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const std::uint64_t max = mask >> shift;
    // Scales to 0..255 with rounding: under mask 0xF800 max is 31, and a field of 16 gives (16 *
    // 255 + 15) / 31 = 132. The product is 64-bit because a wide mask times 255 does not fit 32
    // bits.
    return DWORD(((std::uint64_t((pixel & mask) >> shift)) * 255 + max / 2) / max);
}

// Walks the levels from the largest down; they lie one after another with packed rows. A Direct3D
// format goes through decodeToArgb and also keeps its raw bytes in storedLevels; other layouts go
// pixel by pixel through maskedChannel and keep none.
bool decodeDds(const std::uint8_t* data, std::size_t size, DecodedImage& image)
{
    DdsLayout layout{};
    if (!readDdsLayout(data, size, layout)) return false;
    const bool direct = layout.format != D3DFMT_UNKNOWN;
    std::size_t offset = layout.dataOffset;
    for (UINT level = 0; level < layout.levels; ++level) {
        // The shorter side reaches 0 first and is held at 1: level 7 of 256 x 64 is 2 x 1.
        const UINT w = std::max(1u, layout.width >> level), h = std::max(1u, layout.height >> level);
        const UINT pitch = direct ? formatRowPitch(layout.format, w) : w * (layout.bitCount / 8);
        const std::size_t bytes = std::size_t(pitch) * (direct ? formatRowCount(layout.format, h) : h);
        // The subtraction cannot wrap: offset starts at 128, which readDdsLayout has checked
        // against size, and grows only by amounts that passed this test.
        if (bytes > size - offset) {
            if (level == 0) return false;
            break; // a truncated chain keeps the complete levels
        }
        const std::uint8_t* source = data + offset;
        ArgbImage argbLevel;
        if (direct) {
            if (!decodeToArgb(layout.format, source, w, h, pitch, argbLevel)) return false;
            image.storedLevels.emplace_back(source, source + bytes);
        } else {
            argbLevel = ArgbImage(w, h);
            const UINT pixelBytes = layout.bitCount / 8;
            for (UINT y = 0; y < h; ++y)
                for (UINT x = 0; x < w; ++x) {
                    DWORD pixel = 0;
                    // pixel is zeroed first, so a pixel of one to three bytes leaves the upper
                    // bytes 0.
                    std::memcpy(&pixel, source + std::size_t(y) * pitch + std::size_t(x) * pixelBytes, pixelBytes);
                    const DWORD a = layout.masks[3] ? maskedChannel(pixel, layout.masks[3]) : 255;
                    const DWORD r = maskedChannel(pixel, layout.masks[0]);
                    // A luminance file describes its grey by the red mask, so that value is
                    // repeated.
                    const DWORD g = layout.luminance ? r : maskedChannel(pixel, layout.masks[1]);
                    const DWORD b = layout.luminance ? r : maskedChannel(pixel, layout.masks[2]);
                    argbLevel.at(x, y) = (a << 24) | (r << 16) | (g << 8) | b;
                }
        }
        image.levels.push_back(std::move(argbLevel));
        offset += bytes;
    }
    image.storedFormat = direct ? layout.format : D3DFMT_UNKNOWN;
    if (!direct) image.storedLevels.clear();
    // The level count is of the levels decoded, which can be below the header's for a truncated
    // file.
    image.info = {layout.width, layout.height, 1, UINT(image.levels.size()),
                  direct ? layout.format : (layout.masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8), D3DRTYPE_TEXTURE,
                  D3DXIFF_DDS};
    return true;
}

// ---- stb_image formats -------------------------------------------------------------

D3DXIMAGE_FILEFORMAT fileFormatOf(const std::uint8_t* data, std::size_t size)
{
    // The result only labels the file in D3DXIMAGE_INFO; stb_image does its own detection when it
    // decodes.
    if (size >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) return D3DXIFF_PNG;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8) return D3DXIFF_JPG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return D3DXIFF_BMP;
    return D3DXIFF_TGA; // TGA has no signature; stb_image decides
}

// Describes the file's own component count; the pixels from decodeWithStb are ARGB whatever this
// says.
D3DFORMAT formatOfComponents(int components)
{
    switch (components) {
    case 1: return D3DFMT_L8;
    case 2: return D3DFMT_A8L8;
    case 3: return D3DFMT_R8G8B8;
    default: return D3DFMT_A8R8G8B8;
    }
}

// Reads the header alone, so the dimensions are checked before decodeWithStb has any pixels
// allocated.
bool stbInfo(const std::uint8_t* data, std::size_t size, D3DXIMAGE_INFO& info)
{
    int w = 0, h = 0, components = 0;
    if (size > 0x7FFFFFFF || !stbi_info_from_memory(data, int(size), &w, &h, &components)) return false;
    // A negative height marks a BMP stored top-down; stb_image decodes those upright.
    const D3DXIMAGE_FILEFORMAT fileFormat = fileFormatOf(data, size);
    // INT_MIN has no positive counterpart, so it stays negative and the next test refuses it.
    if (fileFormat == D3DXIFF_BMP && h < 0 && h != INT_MIN) h = -h;
    if (w <= 0 || h <= 0 || UINT(w) > maximumDimension || UINT(h) > maximumDimension) return false;
    info = {UINT(w), UINT(h), 1, 1, formatOfComponents(components), D3DRTYPE_TEXTURE, fileFormat};
    return true;
}

bool decodeWithStb(const std::uint8_t* data, std::size_t size, DecodedImage& image)
{
    if (!stbInfo(data, size, image.info)) return false;
    int w = 0, h = 0, components = 0;
    // Asking for 4 components gives RGBA bytes for every file, with opaque alpha where the file
    // has none. The unique_ptr frees the buffer on each way out.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(data, int(size), &w, &h, &components, 4),
                                                     stbi_image_free);
    if (!pixels) return false;
    ArgbImage level(static_cast<UINT>(w), static_cast<UINT>(h));
    for (std::size_t i = 0; i < level.pixels.size(); ++i) {
        const stbi_uc* p = pixels.get() + 4 * i;
        level.pixels[i] = (DWORD(p[3]) << 24) | (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | DWORD(p[2]);
    }
    image.levels.push_back(std::move(level));
    return true;
}

} // namespace

// Clears image first, so nothing of an earlier decode remains, then chooses by signature: data
// starting with "DDS " goes to the DDS reader alone, without a second try through stb_image. After
// a false return image.info may already be filled, so the return value is what counts.
bool decodeImage(const void* data, std::size_t size, DecodedImage& image)
{
    image = {};
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!data || size == 0) return false;
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) return decodeDds(bytes, size, image);
    return decodeWithStb(bytes, size, image);
}

bool readImageInfo(const void* data, std::size_t size, D3DXIMAGE_INFO& info)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!data || size == 0) return false;
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) {
        DdsLayout layout{};
        if (!readDdsLayout(bytes, size, layout)) return false;
        // The level count comes from the header without a look at the pixel data, so for a
        // truncated file it can exceed what decodeImage delivers.
        info = {layout.width, layout.height, 1, layout.levels,
                layout.format != D3DFMT_UNKNOWN ? layout.format
                                                : (layout.masks[3] ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8),
                D3DRTYPE_TEXTURE, D3DXIFF_DDS};
        return true;
    }
    return stbInfo(bytes, size, info);
}
