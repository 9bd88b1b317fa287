// Pixel format conversion, DXT compression and image filters for the D3DX loaders.
#include "gfx/PixelConversion.h"

#include "gfx/FormatInfo.h"
#include "gfx/d3dx8.h"

#include <stb/stb_dxt.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Converts pixels between Direct3D formats with 32-bit ARGB as the meeting point: decodeToArgb
// brings stored bytes into an ArgbImage, the colour key, resize and mip filters work on that
// alone, and encodeArgb writes it out in the target format. DXT formats pass through block
// helpers, 16 pixels at a time, and the others pixel by pixel. Both directions first ask
// isConvertibleFormat, so a new format needs an entry there and handling in each of them. No state
// is kept between calls.
DWORD channel(std::uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFF;
}

// 8-bit value to `bits` bits with rounding, and back by bit replication.
DWORD narrow(DWORD value, int bits)
{
    const DWORD max = (1u << bits) - 1;
    // Adding 127, half the divisor, rounds to the nearest step: 128 in 5 bits is (128 * 31 + 127)
    // / 255 = 16.
    return (value * max + 127) / 255;
}

// Rounds to the nearest as well: 16 of 5 bits gives (16 * 255 + 15) / 31 = 132, which narrow turns
// back into 16, so a channel survives decoding and encoding again.
DWORD widen(DWORD value, int bits)
{
    const DWORD max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

std::uint32_t argb(DWORD a, DWORD r, DWORD g, DWORD b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

DWORD luminance(std::uint32_t c)
{
    // The weights add up to 1000, so a grey pixel keeps its value exactly; 500 rounds to the
    // nearest.
    return (channel(c, 16) * 299 + channel(c, 8) * 587 + channel(c, 0) * 114 + 500) / 1000;
}

std::uint16_t to565(DWORD r, DWORD g, DWORD b)
{
    return std::uint16_t((narrow(r, 5) << 11) | (narrow(g, 6) << 5) | narrow(b, 5));
}

void from565(std::uint16_t c, DWORD& r, DWORD& g, DWORD& b)
{
    r = widen((c >> 11) & 31, 5);
    g = widen((c >> 5) & 63, 6);
    b = widen(c & 31, 5);
}

// Low byte first, as 16-bit pixels and DXT endpoints are stored. get16 is the inverse; neither
// needs an aligned pointer.
void put16(std::uint8_t* p, DWORD v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

DWORD get16(const std::uint8_t* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8);
}

// ---- DXT decoding ------------------------------------------------------------------

void decodeColourBlock(const std::uint8_t* block, bool allowTransparent, std::uint32_t out[16])
{
    const std::uint16_t c0 = std::uint16_t(get16(block)), c1 = std::uint16_t(get16(block + 2));
    DWORD r[4], g[4], b[4], a[4] = {255, 255, 255, 255};
    from565(c0, r[0], g[0], b[0]);
    from565(c1, r[1], g[1], b[1]);
    // In DXT1 the order of the endpoints is the mode switch: c0 > c1 means four colours, otherwise
    // three and a transparent one. The other DXT formats have their own alpha and use four colours
    // in either order.
    if (c0 > c1 || !allowTransparent) {
        // Two thirds of one endpoint and one third of the other, rounded: reds of 255 and 0 give
        // 170 and 85.
        r[2] = (2 * r[0] + r[1] + 1) / 3, g[2] = (2 * g[0] + g[1] + 1) / 3, b[2] = (2 * b[0] + b[1] + 1) / 3;
        r[3] = (r[0] + 2 * r[1] + 1) / 3, g[3] = (g[0] + 2 * g[1] + 1) / 3, b[3] = (b[0] + 2 * b[1] + 1) / 3;
    } else {
        r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
        // Index 3 becomes transparent black; the other three entries stay opaque.
        r[3] = g[3] = b[3] = a[3] = 0;
    }
    const DWORD indices = DWORD(block[4]) | (DWORD(block[5]) << 8) | (DWORD(block[6]) << 16) | (DWORD(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        // Pixels run along the rows from the top left, two bits each from the lowest up: pixel 5,
        // second in the second row, has bits 10 and 11.
        const DWORD k = (indices >> (2 * i)) & 3;
        out[i] = argb(a[k], r[k], g[k], b[k]);
    }
}

// Reads 8 bytes for DXT1 and 16 for the others, where alpha fills the first half and colour the
// second. DXT2 and DXT4 are read like DXT3 and DXT5, so their premultiplied colours come out as
// stored.
void decodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint32_t out[16])
{
    if (format == D3DFMT_DXT1) {
        decodeColourBlock(block, true, out);
        return;
    }
    decodeColourBlock(block + 8, false, out);
    DWORD alpha[16];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
        // Two 4-bit alphas per byte, the left pixel in the low half; a stored 8 becomes (8 * 255 +
        // 7) / 15 = 136.
        for (int i = 0; i < 16; ++i) alpha[i] = widen((block[i / 2] >> (4 * (i % 2))) & 15, 4);
    } else {
        const DWORD a0 = block[0], a1 = block[1];
        DWORD table[8] = {a0, a1};
        // Again the endpoint order selects the mode. With a0 > a1 there are six steps between
        // them: 255 and 0 give (6 * 255 + 3) / 7 = 219 as the first. Otherwise there are four
        // steps, and entries 6 and 7 are exactly 0 and 255.
        if (a0 > a1) {
            for (int i = 1; i < 7; ++i) table[i + 1] = ((7 - i) * a0 + i * a1 + 3) / 7;
        } else {
            for (int i = 1; i < 5; ++i) table[i + 1] = ((5 - i) * a0 + i * a1 + 2) / 5;
            table[6] = 0;
            table[7] = 255;
        }
        // Sixteen 3-bit indices fill 48 bits and cross byte borders, so the six bytes are joined
        // before any is taken out.
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= std::uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alpha[i] = table[(bits >> (3 * i)) & 7];
    }
    // Replaces the opaque alpha that decodeColourBlock put in.
    for (int i = 0; i < 16; ++i) out[i] = (out[i] & 0x00FFFFFF) | (alpha[i] << 24);
}

// ---- DXT encoding ------------------------------------------------------------------

// A DXT1 block whose transparent pixels (alpha below 128) use the three-colour mode's
// transparent index, which stb_dxt does not produce.
void encodeDxt1Transparent(const std::uint32_t pixels[16], std::uint8_t block[8])
{
    // Endpoints: the two opaque colours farthest apart.
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        long d = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const long c = long(channel(a, shift)) - long(channel(b, shift));
            d += c * c;
        }
        return d;
    };
    int first = -1, second = -1;
    long farthest = -1;
    for (int i = 0; i < 16; ++i) {
        if (channel(pixels[i], 24) < 128) continue;
        // Starting at i pairs a pixel with itself, so a lone opaque pixel still gives endpoints:
        // its distance of 0 beats the initial -1.
        for (int j = i; j < 16; ++j) {
            if (channel(pixels[j], 24) < 128) continue;
            const long d = distance(pixels[i], pixels[j]);
            if (d > farthest) farthest = d, first = i, second = j;
        }
    }
    // With no opaque pixel both endpoints are 0 and each index below stays 3.
    const bool anyOpaque = first >= 0;
    std::uint16_t c0 = anyOpaque ? to565(channel(pixels[first], 16), channel(pixels[first], 8), channel(pixels[first], 0)) : 0;
    std::uint16_t c1 =
        anyOpaque ? to565(channel(pixels[second], 16), channel(pixels[second], 8), channel(pixels[second], 0)) : 0;
    if (c0 > c1) std::swap(c0, c1); // c0 <= c1 selects the three-colour mode
    DWORD r[3], g[3], b[3];
    // The palette is rebuilt from the rounded 5:6:5 endpoints, so the search below measures
    // against the colours decodeColourBlock will produce, not the exact originals.
    from565(c0, r[0], g[0], b[0]);
    from565(c1, r[1], g[1], b[1]);
    r[2] = (r[0] + r[1]) / 2, g[2] = (g[0] + g[1]) / 2, b[2] = (b[0] + b[1]) / 2;
    DWORD indices = 0;
    for (int i = 0; i < 16; ++i) {
        // 3 is the transparent entry; a pixel with alpha of at least 128 replaces it with the
        // nearest of the other three, the lowest index winning a tie.
        DWORD index = 3;
        if (channel(pixels[i], 24) >= 128) {
            long best = -1;
            for (DWORD k = 0; k < 3; ++k) {
                const long dr = long(channel(pixels[i], 16)) - long(r[k]);
                const long dg = long(channel(pixels[i], 8)) - long(g[k]);
                const long db = long(channel(pixels[i], 0)) - long(b[k]);
                const long d = dr * dr + dg * dg + db * db;
                if (best < 0 || d < best) best = d, index = k;
            }
        }
        indices |= index << (2 * i);
    }
    put16(block, c0);
    put16(block + 2, c1);
    for (int i = 0; i < 4; ++i) block[4 + i] = std::uint8_t(indices >> (8 * i));
}

// Lays the pixels out as the RGBA bytes stb_dxt takes. It writes 8 bytes for DXT1 and 16 for the
// others, so block needs compressedBlockBytes(format) bytes of room.
void encodeDxtBlock(D3DFORMAT format, const std::uint32_t pixels[16], std::uint8_t* block)
{
    unsigned char rgba[64];
    bool transparent = false;
    for (int i = 0; i < 16; ++i) {
        rgba[4 * i + 0] = std::uint8_t(channel(pixels[i], 16));
        rgba[4 * i + 1] = std::uint8_t(channel(pixels[i], 8));
        rgba[4 * i + 2] = std::uint8_t(channel(pixels[i], 0));
        rgba[4 * i + 3] = std::uint8_t(channel(pixels[i], 24));
        // A single pixel below 128 moves the whole block to the three-colour encoder. The limit is
        // the one encodeArgb uses for the alpha bit of A1R5G5B5.
        transparent |= channel(pixels[i], 24) < 128;
    }
    switch (format) {
    case D3DFMT_DXT1:
        if (transparent)
            encodeDxt1Transparent(pixels, block);
        else
            stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        // Explicit 4-bit alpha is packed here because the alpha block stb_dxt writes is the
        // interpolated DXT5 kind. Pixel 2i goes in the low half and 2i + 1 in the high, as
        // decodeDxtBlock reads them.
        for (int i = 0; i < 8; ++i)
            block[i] = std::uint8_t(narrow(rgba[4 * (2 * i) + 3], 4) | (narrow(rgba[4 * (2 * i + 1) + 3], 4) << 4));
        // The colour half of a DXT3 block is always in four-colour mode.
        stb_compress_dxt_block(block + 8, rgba, 0, STB_DXT_HIGHQUAL);
        if (get16(block + 8) < get16(block + 10)) {
            // stb_dxt may return c0 < c1 for some blocks; swap the endpoints and remap.
            std::uint8_t* c = block + 8;
            std::swap(c[0], c[2]);
            std::swap(c[1], c[3]);
            // 0x55 flips the low bit of all four indices in a byte: 0 and 1 trade places with the
            // endpoints, and so do 2 and 3, since the interpolated colours swap too.
            for (int i = 4; i < 8; ++i) c[i] ^= 0x55; // index k -> k ^ 1
        }
        break;
    default: // DXT4, DXT5
        // The argument 1 makes stb_dxt write its alpha block first and the colours after it, 16
        // bytes in all.
        stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL);
        break;
    }
}

} // namespace

// The gate for encodeArgb and decodeToArgb, which return false at once for anything else; the DDS
// reader uses it as well to accept numeric format codes.
bool isConvertibleFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return true;
    default:
        return false;
    }
}

// Each row starts pitch bytes after the one before, and bytes beyond the packed row are left as
// they were. For DXT formats a row is a row of blocks, so pitch covers four pixel rows.
bool encodeArgb(const ArgbImage& image, D3DFORMAT format, std::uint8_t* destination, UINT pitch)
{
    if (!isConvertibleFormat(format)) return false;
    if (isCompressedFormat(format)) {
        const UINT blockBytes = compressedBlockBytes(format);
        // Rounding up includes partial blocks: a width of 5 makes two. With a side of 0 the loops
        // do not run, so the subtraction of 1 below cannot wrap.
        for (UINT by = 0; by < (image.height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (image.width + 3) / 4; ++bx) {
                std::uint32_t pixels[16];
                // Pixels outside a partial block repeat the edge.
                for (UINT i = 0; i < 16; ++i)
                    pixels[i] = image.at(std::min(bx * 4 + i % 4, image.width - 1),
                                         std::min(by * 4 + i / 4, image.height - 1));
                encodeDxtBlock(format, pixels, destination + std::size_t(by) * pitch + std::size_t(bx) * blockBytes);
            }
        }
        return true;
    }
    for (UINT y = 0; y < image.height; ++y) {
        std::uint8_t* row = destination + std::size_t(y) * pitch;
        for (UINT x = 0; x < image.width; ++x) {
            const std::uint32_t c = image.at(x, y);
            const DWORD a = channel(c, 24), r = channel(c, 16), g = channel(c, 8), b = channel(c, 0);
            switch (format) {
            case D3DFMT_A8R8G8B8: std::memcpy(row + 4 * x, &c, 4); break;
            case D3DFMT_X8R8G8B8: {
                // The unused bits are set to ones, so the pixel is still opaque if read as
                // A8R8G8B8; X1R5G5B5 and X4R4G4B4 do the same with 0x8000 and 0xF000.
                const std::uint32_t v = c | 0xFF000000u;
                std::memcpy(row + 4 * x, &v, 4);
                break;
            }
            case D3DFMT_R8G8B8:
                // Blue lies at the lowest address in R8G8B8.
                row[3 * x] = std::uint8_t(b), row[3 * x + 1] = std::uint8_t(g), row[3 * x + 2] = std::uint8_t(r);
                break;
            case D3DFMT_R5G6B5: put16(row + 2 * x, to565(r, g, b)); break;
            case D3DFMT_X1R5G5B5:
                put16(row + 2 * x, 0x8000 | (narrow(r, 5) << 10) | (narrow(g, 5) << 5) | narrow(b, 5));
                break;
            case D3DFMT_A1R5G5B5:
                put16(row + 2 * x, (a >= 128 ? 0x8000 : 0) | (narrow(r, 5) << 10) | (narrow(g, 5) << 5) | narrow(b, 5));
                break;
            case D3DFMT_A4R4G4B4:
                put16(row + 2 * x, (narrow(a, 4) << 12) | (narrow(r, 4) << 8) | (narrow(g, 4) << 4) | narrow(b, 4));
                break;
            case D3DFMT_X4R4G4B4:
                put16(row + 2 * x, 0xF000 | (narrow(r, 4) << 8) | (narrow(g, 4) << 4) | narrow(b, 4));
                break;
            case D3DFMT_A8: row[x] = std::uint8_t(a); break;
            case D3DFMT_L8: row[x] = std::uint8_t(luminance(c)); break;
            case D3DFMT_A8L8: put16(row + 2 * x, (a << 8) | luminance(c)); break;
            // Red and green carry U and V offset by 128. Flipping the top bit makes them signed
            // bytes: 128 becomes 0, 255 becomes 127 and 0 becomes -128. Blue and alpha are
            // dropped.
            case D3DFMT_V8U8: put16(row + 2 * x, ((g ^ 0x80) << 8) | (r ^ 0x80)); break;
            default: return false;
            }
        }
    }
    return true;
}

// Replaces image with a width x height result. The caller must know that source holds every row at
// this pitch, as decodeDds checks before each level.
bool decodeToArgb(D3DFORMAT format, const std::uint8_t* source, UINT width, UINT height, UINT pitch, ArgbImage& image)
{
    if (!isConvertibleFormat(format)) return false;
    image = ArgbImage(width, height);
    if (isCompressedFormat(format)) {
        const UINT blockBytes = compressedBlockBytes(format);
        for (UINT by = 0; by < (height + 3) / 4; ++by) {
            for (UINT bx = 0; bx < (width + 3) / 4; ++bx) {
                std::uint32_t pixels[16];
                decodeDxtBlock(format, source + std::size_t(by) * pitch + std::size_t(bx) * blockBytes, pixels);
                for (UINT i = 0; i < 16; ++i) {
                    const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // A block always decodes to 16 pixels, and those past the edge are dropped: at
                    // width 5 the second block supplies column 4 only.
                    if (x < width && y < height) image.at(x, y) = pixels[i];
                }
            }
        }
        return true;
    }
    for (UINT y = 0; y < height; ++y) {
        const std::uint8_t* row = source + std::size_t(y) * pitch;
        for (UINT x = 0; x < width; ++x) {
            std::uint32_t& out = image.at(x, y);
            switch (format) {
            case D3DFMT_A8R8G8B8: std::memcpy(&out, row + 4 * x, 4); break;
            case D3DFMT_X8R8G8B8:
                std::memcpy(&out, row + 4 * x, 4);
                // The fourth byte of an X8 pixel has no meaning, so alpha is forced to opaque.
                out |= 0xFF000000u;
                break;
            case D3DFMT_R8G8B8: out = argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]); break;
            case D3DFMT_R5G6B5: {
                DWORD r, g, b;
                from565(std::uint16_t(get16(row + 2 * x)), r, g, b);
                out = argb(255, r, g, b);
                break;
            }
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5: {
                const DWORD v = get16(row + 2 * x);
                const DWORD a = format == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 255 : 0;
                out = argb(a, widen((v >> 10) & 31, 5), widen((v >> 5) & 31, 5), widen(v & 31, 5));
                break;
            }
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4: {
                const DWORD v = get16(row + 2 * x);
                const DWORD a = format == D3DFMT_X4R4G4B4 ? 255 : widen(v >> 12, 4);
                out = argb(a, widen((v >> 8) & 15, 4), widen((v >> 4) & 15, 4), widen(v & 15, 4));
                break;
            }
            case D3DFMT_A8: out = argb(row[x], 0, 0, 0); break;
            case D3DFMT_L8: out = argb(255, row[x], row[x], row[x]); break;
            case D3DFMT_A8L8: out = argb(row[2 * x + 1], row[2 * x], row[2 * x], row[2 * x]); break;
            // Undoes the offset of the encoder: U goes to red and V to green, and a stored 0
            // becomes 128. Blue has no source and is set to 255.
            case D3DFMT_V8U8: out = argb(255, row[2 * x] ^ 0x80u, row[2 * x + 1] ^ 0x80u, 255); break;
            default: return false;
            }
        }
    }
    return true;
}

void applyColourKey(ArgbImage& image, D3DCOLOR key)
{
    // A key of 0 turns keying off. Otherwise the whole pixel must match, alpha included:
    // 0xFFFF00FF removes opaque magenta and leaves half-transparent magenta. Formats without alpha
    // decode to 255, so their keys need that alpha.
    if (key == 0) return;
    for (std::uint32_t& pixel : image.pixels)
        if (pixel == key) pixel = 0;
}

// An unchanged size returns a plain copy whatever the filter. Only the low byte of filter picks
// the mode, the higher bits being flags; modes other than none and point all use the area average.
ArgbImage resizeImage(const ArgbImage& image, UINT width, UINT height, DWORD filter)
{
    if (width == image.width && height == image.height) return image;
    ArgbImage out(width, height);
    const DWORD mode = filter & 0xFF;
    if (mode == D3DX_FILTER_NONE) {
        // Copies the shared top-left part without scaling; target pixels outside it are not
        // written here.
        for (UINT y = 0; y < std::min(height, image.height); ++y)
            for (UINT x = 0; x < std::min(width, image.width); ++x) out.at(x, y) = image.at(x, y);
        return out;
    }
    const double sx = double(image.width) / width, sy = double(image.height) / height;
    if (mode == D3DX_FILTER_POINT) {
        // Samples at the centre of each target pixel: from 8 wide to 2, sx is 4 and columns 2 and
        // 6 are taken. The clamp keeps the index on the last pixel at most.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                out.at(x, y) = image.at(std::min(UINT((x + 0.5) * sx), image.width - 1),
                                        std::min(UINT((y + 0.5) * sy), image.height - 1));
        return out;
    }
    // Area average: each target pixel covers a rectangle of the source, weighted by overlap.
    for (UINT y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (UINT x = 0; x < width; ++x) {
            // From 3 wide to 2, sx is 1.5, so target column 0 spans 0 to 1.5: source column 0
            // weighs 1 and column 1 weighs 0.5. When enlarging, a target pixel within a single
            // source pixel takes its colour unchanged.
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[4] = {0, 0, 0, 0}, total = 0;
            for (UINT py = UINT(y0); py < std::min(image.height, UINT(std::ceil(y1))); ++py) {
                const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
                if (wy <= 0) continue;
                for (UINT px = UINT(x0); px < std::min(image.width, UINT(std::ceil(x1))); ++px) {
                    const double wx = std::min<double>(px + 1, x1) - std::max<double>(px, x0);
                    if (wx <= 0) continue;
                    const double w = wx * wy;
                    const std::uint32_t c = image.at(px, py);
                    // k runs through alpha, red, green and blue, the order in which argb takes
                    // them below. Colour is not weighted by alpha.
                    for (int k = 0; k < 4; ++k) sum[k] += w * channel(c, 24 - 8 * k);
                    total += w;
                }
            }
            DWORD v[4];
            // Dividing by the weight actually gathered keeps the average right even where the span
            // was cut off at the image border.
            for (int k = 0; k < 4; ++k) v[k] = DWORD(std::lround(total > 0 ? sum[k] / total : 0));
            out.at(x, y) = argb(v[0], v[1], v[2], v[3]);
        }
    }
    return out;
}

// Halves each side with the same rounding as fullMipLevelCount, so repeated calls reach 1 x 1 in
// that number of levels. An odd side above 1 loses its last row or column: 5 wide becomes 2, read
// from columns 0 to 3.
ArgbImage nextMipLevel(const ArgbImage& image, DWORD filter)
{
    const UINT width = std::max(1u, image.width / 2), height = std::max(1u, image.height / 2);
    ArgbImage out(width, height);
    const bool point = (filter & 0xFF) == D3DX_FILTER_POINT;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            // The clamp matters once a side is 1: both samples then fall on index 0, and the
            // average works along the other side only.
            const UINT x0 = std::min(2 * x, image.width - 1), x1 = std::min(2 * x + 1, image.width - 1);
            const UINT y0 = std::min(2 * y, image.height - 1), y1 = std::min(2 * y + 1, image.height - 1);
            if (point) {
                // Point filtering keeps the top-left pixel of each 2 x 2 group.
                out.at(x, y) = image.at(x0, y0);
                continue;
            }
            const std::uint32_t c[4] = {image.at(x0, y0), image.at(x1, y0), image.at(x0, y1), image.at(x1, y1)};
            DWORD v[4];
            for (int k = 0; k < 4; ++k) {
                const int shift = 24 - 8 * k;
                // Adding 2 rounds to the nearest: 1, 2, 2 and 2 give 9 / 4 = 2 instead of 1.
                v[k] = (channel(c[0], shift) + channel(c[1], shift) + channel(c[2], shift) + channel(c[3], shift) + 2) / 4;
            }
            out.at(x, y) = argb(v[0], v[1], v[2], v[3]);
        }
    }
    return out;
}
