// Painting, PNG and DDS output, FreeType lettering.
#include "Canvas.h"

#include <stb/stb_dxt.h>
#include <stb/stb_image_write.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Keeps a picture as eight-bit RGBA rows in memory, paints on it and encodes it to a file. Colours
// arrive as floats from 0 to 1 and become bytes in one clipped setter, so blending reads a pixel
// back, mixes in float and rounds again. PNG saving hands the pixels to stb, while DDS saving
// appends them to a header built in memory and writes the lot at once. Lettering finds a font file
// through fontconfig, holds a FreeType face for its lifetime and feeds each glyph's coverage to
// the canvas blend. Saving and font loading report failure by throwing a std::string.
std::uint8_t toByte(float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Appends the low byte first whatever the host's byte order, as DDS fields need: 124 becomes 7C 00
// 00 00.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

// The 128-byte DDS header: magic, DDSURFACEDESC2 with its pixel format.
std::vector<std::uint8_t> ddsHeader(int width, int height, bool dxt1)
{
    std::vector<std::uint8_t> h;
    h.insert(h.end(), { 'D', 'D', 'S', ' ' });
    const std::uint32_t caps = 0x1, heightFlag = 0x2, widthFlag = 0x4, pitch = 0x8, pixelFormat = 0x1000,
                        linearSize = 0x80000;
    // The header's own size leaves out the four magic bytes: 4 + 124 makes 128.
    put32(h, 124);
    put32(h, caps | heightFlag | widthFlag | pixelFormat | (dxt1 ? linearSize : pitch));
    put32(h, std::uint32_t(height));
    put32(h, std::uint32_t(width));
    // DXT1 gives the size of all blocks, 8 bytes per 4 x 4 pixels; the other form gives the bytes
    // in one row. For 256 x 256 that is 64 * 64 * 8 = 32768, or 1024.
    put32(h, dxt1 ? std::uint32_t(((width + 3) / 4) * ((height + 3) / 4) * 8) : std::uint32_t(width * 4));
    put32(h, 0); // depth
    put32(h, 0); // mipmap count
    for (int i = 0; i < 11; ++i)
        put32(h, 0);
    put32(h, 32); // pixel format size
    if (dxt1) {
        put32(h, 0x4); // DDPF_FOURCC
        h.insert(h.end(), { 'D', 'X', 'T', '1' });
        for (int i = 0; i < 5; ++i)
            put32(h, 0);
    } else {
        put32(h, 0x41); // DDPF_RGB | DDPF_ALPHAPIXELS
        put32(h, 0);
        put32(h, 32);
        // The red, green, blue and alpha masks must agree with the byte order that saveDdsArgb
        // writes.
        put32(h, 0x00FF0000);
        put32(h, 0x0000FF00);
        put32(h, 0x000000FF);
        put32(h, 0xFF000000);
    }
    put32(h, 0x1000); // DDSCAPS_TEXTURE
    for (int i = 0; i < 4; ++i)
        put32(h, 0);
    return h;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only in fclose, so a full disk can first show here.
    if (f && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        throw std::string("Cannot write \"") + path + "\"";
}

} // namespace

// Does not clamp t: values outside 0 to 1 run past a or b, and toByte cuts them off when the
// colour is stored.
Rgb mix(Rgb a, Rgb b, float t) { return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t }; }

Canvas::Canvas(int width, int height)
    : width_(width)
    , height_(height)
    , pixels_(std::size_t(width) * std::size_t(height) * 4, 0)
{
    // Every fourth byte is an alpha, so a new picture is opaque black.
    for (std::size_t i = 3; i < pixels_.size(); i += 4)
        pixels_[i] = 255;
}

void Canvas::set(int x, int y, Rgb c, float alpha)
{
    // Pixels outside the picture are dropped, which lets shapes and glyphs run over its edges.
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(alpha);
}

// Has no bounds check, unlike set, so the caller must pass a pixel inside the picture; blend tests
// before it calls this.
Rgb Canvas::get(int x, int y) const
{
    const std::uint8_t* p = &pixels_[(std::size_t(y) * width_ + x) * 4];
    return { p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f };
}

// The result is opaque whatever alpha the pixel had, because set is called with its default alpha.
void Canvas::blend(int x, int y, Rgb c, float coverage)
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    set(x, y, mix(get(x, y), c, std::clamp(coverage, 0.0f, 1.0f)));
}

// x1 and y1 are exclusive, so rectangles 0 to 64 and 64 to 128 meet without overlapping. An empty
// or reversed range paints nothing.
void Canvas::fillRect(int x0, int y0, int x1, int y1, Rgb c)
{
    for (int y = std::max(0, y0); y < std::min(height_, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width_, x1); ++x)
            set(x, y, c);
}

void Canvas::savePng(const std::string& path) const
{
    if (!stbi_write_png(path.c_str(), width_, height_, 4, pixels_.data(), width_ * 4))
        throw std::string("Cannot write \"") + path + "\"";
}

void Canvas::saveDdsArgb(const std::string& path) const
{
    std::vector<std::uint8_t> bytes = ddsHeader(width_, height_, false);
    // Stored as B, G, R, A bytes: the little-endian A8R8G8B8 word.
    for (std::size_t i = 0; i < pixels_.size(); i += 4)
        bytes.insert(bytes.end(), { pixels_[i + 2], pixels_[i + 1], pixels_[i], pixels_[i + 3] });
    writeFile(path, bytes);
}

void Canvas::saveDdsDxt1(const std::string& path) const
{
    // The loop below copies whole 4 x 4 blocks, so other sizes would make it read beyond a row or
    // the last line.
    if (width_ % 4 || height_ % 4)
        throw std::string("DXT1 pictures need sizes in multiples of 4: \"") + path + "\"";
    std::vector<std::uint8_t> bytes = ddsHeader(width_, height_, true);
    unsigned char block[64];
    unsigned char packed[8];
    for (int by = 0; by < height_; by += 4) {
        for (int bx = 0; bx < width_; bx += 4) {
            for (int y = 0; y < 4; ++y)
                std::memcpy(block + y * 16, &pixels_[(std::size_t(by + y) * width_ + bx) * 4], 16);
            // The 0 asks for no alpha block, which leaves the 8 colour bytes that DXT1 stores.
            stb_compress_dxt_block(packed, block, 0, STB_DXT_HIGHQUAL);
            bytes.insert(bytes.end(), packed, packed + 8);
        }
    }
    writeFile(path, bytes);
}

struct Lettering::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

Lettering::Lettering(const std::string& pattern)
    : impl_(new Impl)
{
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcChar8* file = nullptr;
    // The string belongs to match, so it is copied into file_ before match is destroyed.
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        file_ = reinterpret_cast<const char*>(file);
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pat);
    FcConfigDestroy(config);
    // The tests stop at the first failure. A constructor that throws never gets its destructor
    // run, so the library and impl_ are released here.
    if (file_.empty() || FT_Init_FreeType(&impl_->library) || FT_New_Face(impl_->library, file_.c_str(), 0, &impl_->face)) {
        if (impl_->library)
            FT_Done_FreeType(impl_->library);
        delete impl_;
        throw std::string("No font for \"") + pattern + "\"";
    }
}

Lettering::~Lettering()
{
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->library);
    delete impl_;
}

// Advances are in 1/64 pixel and are summed before the shift: 640 gives 10 pixels. A character
// that fails to load adds nothing.
int Lettering::measure(const std::string& text, int pixelSize)
{
    FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixelSize));
    long width = 0;
    for (unsigned char ch : text) {
        if (FT_Load_Char(impl_->face, ch, FT_LOAD_DEFAULT))
            continue;
        width += impl_->face->glyph->advance.x;
    }
    return int(width >> 6);
}

void Lettering::drawCentred(Canvas& canvas, const std::string& text, int x, int baseline, int pixelSize, Rgb colour)
{
    int pen = x - measure(text, pixelSize) / 2;
    FT_Set_Pixel_Sizes(impl_->face, 0, FT_UInt(pixelSize));
    for (unsigned char ch : text) {
        if (FT_Load_Char(impl_->face, ch, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot g = impl_->face->glyph;
        const FT_Bitmap& bitmap = g->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // A row takes pitch bytes, which can be more than its width in pixels.
                const float coverage = bitmap.buffer[row * unsigned(bitmap.pitch) + col] / 255.0f;
                // bitmap_top counts upwards from the baseline while y grows downwards, hence the
                // subtraction.
                if (coverage > 0)
                    canvas.blend(pen + g->bitmap_left + int(col), baseline - g->bitmap_top + int(row), colour, coverage);
            }
        pen += int(g->advance.x >> 6);
    }
}
