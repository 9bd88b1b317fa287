// D3DX fonts: a face found through fontconfig from the LOGFONT ("Verdana", else the
// metric-compatible or sans face fontconfig substitutes), glyphs rasterised by FreeType
// into a managed texture atlas, and text drawn as pre-transformed textured quads through
// the device, so it works on every device implementation. The atlas lives in the managed
// pool and the state saving uses a state block only for the length of one call, so a font
// never stands in the way of a device reset.
#include "gfx/d3dx8.h"

#include "gfx/CodePages.h"
#include "gfx/ComPtr.h"
#include "gfx/FormatInfo.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Turns strings into textured quads on a Direct3D device. D3DXCreateFontIndirect picks a font
// file, opens it and hands the face to a TextFont, which fixes its pixel metrics once. DrawTextA
// decodes the bytes and lets layout measure the lines, which also loads missing glyphs into the
// cache and the atlas; it then returns the size or builds quads grouped by atlas page and draws
// them. The drawing runs between Begin and End, which save and restore the device states; a caller
// may hold that bracket open around several calls.
constexpr DWORD fontVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The field order is the one fontVertexFormat describes: position with rhw, colour, texture
// coordinates. DrawPrimitiveUP gets the size of this struct, 28 bytes, as its stride, so a new
// field needs a matching flag.
struct FontVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

// One FreeType library for the process; it is never torn down, so fonts released during
// static destruction still find it.
FT_Library freeTypeLibrary()
{
    // A static local is set up once, even with several threads asking; a failed start leaves null
    // for good, and font creation then reports D3DERR_NOTAVAILABLE.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) created = nullptr;
        return created;
    }();
    return library;
}

struct FaceFile {
    std::string path;
    int index = 0;
};

// Asks fontconfig for the best match to family, weight and slant and copies its file path and face
// index to `found`, which stays untouched on failure.
bool findFace(const LOGFONT& logFont, FaceFile& found)
{
    std::string family(logFont.lfFaceName, strnlen(logFont.lfFaceName, LF_FACESIZE));
    if (family.empty()) family = "sans-serif";
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // A second family makes a sans face the fallback when the named one is unknown.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    // Weight 0 means no preference and becomes 400, the regular weight; fontconfig has its own
    // scale, hence the conversion below.
    const int weight = logFont.lfWeight > 0 ? int(std::clamp<LONG>(logFont.lfWeight, 1, 1000)) : 400;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, logFont.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Fontconfig expects both substitutions before a match: the first applies the configuration's
    // rules, the second fills in what is left open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* file = nullptr;
    int index = 0;
    const bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file;
    if (ok) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The path is copied here because `file` points into `match`, which is destroyed below.
        found = {reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    return ok;
}

struct Glyph {
    int advance = 0;             // pixels
    int left = 0, top = 0;       // bitmap offset from the pen position and the baseline
    int width = 0, height = 0;   // bitmap size
    int page = -1;               // atlas page, -1 for glyphs without pixels
    int x = 0, y = 0;            // position in the page
};

// Glyphs stand side by side on a shelf. shelfX is the next free column, shelfY the shelf's top and
// shelfHeight its tallest glyph so far, padding included.
struct AtlasPage {
    ComPtr<IDirect3DTexture8> texture;
    int shelfX = 0, shelfY = 0, shelfHeight = 0;
};

// A reference-counted font that owns its FreeType face and holds a reference to the device. It
// starts with one reference, the creator's, and deletes itself when the last is released.
class TextFont final : public ID3DXFont {
public:
    TextFont(IDirect3DDevice8* device, const LOGFONT& logFont, FT_Face face)
        : device_(device), logFont_(logFont), face_(face)
    {
        setSize();
    }
    ~TextFont() override { FT_Done_Face(face_); }

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override
    {
        if (!ppDevice) return D3DERR_INVALIDCALL;
        device_->AddRef();
        *ppDevice = device_.get();
        return D3D_OK;
    }
    HRESULT GetLogFont(LOGFONT* pLogFont) override
    {
        if (!pLogFont) return D3DERR_INVALIDCALL;
        *pLogFont = logFont_;
        return D3D_OK;
    }
    HRESULT Begin() override
    {
        // Brackets nest: the outermost Begin saves the states and the matching End restores them.
        if (begun_++ > 0) return D3D_OK;
        return saveStates();
    }
    HRESULT End() override
    {
        if (begun_ == 0) return D3DERR_INVALIDCALL;
        if (--begun_ > 0) return D3D_OK;
        restoreStates();
        return D3D_OK;
    }
    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }
    INT DrawTextA(LPCSTR pString, INT Count, RECT* pRect, DWORD Format, D3DCOLOR Color) override;

private:
    struct Line {
        std::u32string text;
        int width = 0;
    };

    void setSize();
    const Glyph& glyph(char32_t character);
    bool placeInAtlas(Glyph& glyph, const FT_Bitmap& bitmap);
    std::vector<Line> layout(const std::u32string& text, bool singleLine);
    HRESULT saveStates();
    void restoreStates();
    void applyDrawingStates();
    void drawQuads(const std::vector<std::vector<FontVertex>>& quadsByPage);

    ULONG references_ = 1;
    ComPtr<IDirect3DDevice8> device_;
    LOGFONT logFont_;
    FT_Face face_;
    int ascent_ = 0;
    int lineHeight_ = 0;
    // Map entries stay put when others are added, so a reference from glyph() stays valid while
    // more glyphs load.
    std::map<char32_t, Glyph> glyphs_;
    std::vector<AtlasPage> pages_;
    UINT pageSize_ = 0;
    D3DFORMAT pageFormat_ = D3DFMT_UNKNOWN;
    int begun_ = 0;
    DWORD savedStates_ = 0;
};

// The cell height (ascent plus descent) of a positive lfHeight and the character height of
// a negative one, as the Windows font mapper reads them; 0 asks for the default size.
void TextFont::setSize()
{
    const FT_UShort unitsPerEm = face_->units_per_EM ? face_->units_per_EM : 2048;
    long ascentUnits = face_->ascender, descentUnits = -face_->descender;
    // The OS/2 table's Windows metrics take precedence over the face's own, since GDI sizes cells
    // by them.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0) ascentUnits = unitsPerEm, descentUnits = 0;
    const long height = logFont_.lfHeight == 0 ? 16 : std::labs(long(logFont_.lfHeight));
    // With ascent 1900, descent 500 and 2048 units per em, a height of 24 gives 24 * 2048 / 2400 =
    // 20.48 pixels per em, an ascent of 19 and lines of 24. A height of -24 gives 24 pixels per
    // em, an ascent of 22 and lines of 28.
    const double emPixels =
        logFont_.lfHeight < 0 ? double(height) : double(height) * unitsPerEm / double(ascentUnits + descentUnits);
    // Sizes are in 1/64 point; at 72 dpi a point is a pixel. The width 0 means the same as the
    // height.
    FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(emPixels * 64.0)), 72, 72);
    const double scale = emPixels / unitsPerEm;
    ascent_ = int(std::lround(ascentUnits * scale));
    lineHeight_ = logFont_.lfHeight > 0 ? int(height) : int(std::lround((ascentUnits + descentUnits) * scale));
    if (lineHeight_ < ascent_) lineHeight_ = ascent_;
}

// Looks a character up in the cache and, the first time, loads and renders it. Failures are cached
// as well: a character that cannot be loaded keeps an advance of 0 and page -1 and is not tried
// again.
const Glyph& TextFont::glyph(char32_t character)
{
    auto found = glyphs_.find(character);
    if (found != glyphs_.end()) return found->second;
    Glyph g;
    if (FT_Load_Char(face_, character, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0) {
        FT_GlyphSlot slot = face_->glyph;
        // The advance comes in 1/64 pixel and is rounded to the nearest: 672, or 10.5 pixels,
        // gives 704 >> 6 = 11.
        g.advance = int((slot->advance.x + 32) >> 6);
        // A space has no bitmap, so it keeps page -1 and just moves the pen.
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0 && slot->bitmap.width > 0 && slot->bitmap.rows > 0 &&
            slot->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.width = int(slot->bitmap.width);
            g.height = int(slot->bitmap.rows);
            // Without a place in the atlas the glyph stays invisible but keeps its advance, so the
            // text around it does not shift.
            if (!placeInAtlas(g, slot->bitmap)) g.page = -1;
        }
    }
    return glyphs_.emplace(character, g).first->second;
}

// Shelf packing into square managed pages; glyph texels are white with the coverage as alpha.
bool TextFont::placeInAtlas(Glyph& g, const FT_Bitmap& bitmap)
{
    // Size and format are settled at the first glyph with pixels; D3DXCheckTextureRequirements
    // changes the wished values to ones the device supports. They then hold for later pages, so
    // one size serves to convert texture coordinates on any page.
    if (pageSize_ == 0) {
        UINT width = 512, height = 512, levels = 1;
        D3DFORMAT format = D3DFMT_A8R8G8B8;
        if (FAILED(D3DXCheckTextureRequirements(device_.get(), &width, &height, &levels, 0, &format,
                                                D3DPOOL_MANAGED)))
            return false;
        pageSize_ = std::min(width, height);
        pageFormat_ = format;
    }
    const int padded = 1; // a clear texel between glyphs keeps filtering from bleeding
    // A glyph larger than a page would not fit on a fresh one either, so it is refused before a
    // page is made.
    if (g.width + padded > int(pageSize_) || g.height + padded > int(pageSize_)) return false;
    AtlasPage* page = pages_.empty() ? nullptr : &pages_.back();
    // The row is full: the next shelf starts below the tallest glyph of this one. Only the newest
    // page is filled; gaps left in earlier ones stay empty.
    if (page && page->shelfX + g.width + padded > int(pageSize_)) {
        page->shelfY += page->shelfHeight;
        page->shelfX = 0;
        page->shelfHeight = 0;
    }
    if (!page || page->shelfY + g.height + padded > int(pageSize_)) {
        AtlasPage fresh;
        if (FAILED(device_->CreateTexture(pageSize_, pageSize_, 1, 0, pageFormat_, D3DPOOL_MANAGED,
                                          fresh.texture.addressOf())))
            return false;
        // Start fully transparent.
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(fresh.texture->LockRect(0, &locked, nullptr, 0))) {
            for (UINT row = 0; row < pageSize_; ++row)
                std::memset(static_cast<std::uint8_t*>(locked.pBits) + std::size_t(row) * locked.Pitch, 0,
                            formatRowPitch(pageFormat_, pageSize_));
            fresh.texture->UnlockRect(0);
        }
        pages_.push_back(std::move(fresh));
        page = &pages_.back();
    }
    g.page = int(pages_.size() - 1);
    g.x = page->shelfX;
    g.y = page->shelfY;
    page->shelfX += g.width + padded;
    page->shelfHeight = std::max(page->shelfHeight, g.height + padded);

    const RECT area{g.x, g.y, g.x + g.width, g.y + g.height};
    D3DLOCKED_RECT locked;
    if (FAILED(page->texture->LockRect(0, &locked, &area, 0))) return false;
    for (int y = 0; y < g.height; ++y) {
        const unsigned char* source = bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch;
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch;
        for (int x = 0; x < g.width; ++x) {
            const DWORD coverage = source[x];
            if (pageFormat_ == D3DFMT_A4R4G4B4) {
                // Coverage 0 to 255 is rounded to 0 to 15: 128 gives 2047 / 255 = 8, so the texel
                // is 0x8FFF, stored low byte first.
                const DWORD v = ((coverage * 15 + 127) / 255) << 12 | 0x0FFF;
                row[2 * x] = std::uint8_t(v);
                row[2 * x + 1] = std::uint8_t(v >> 8);
            } else {
                const DWORD v = (coverage << 24) | 0x00FFFFFF;
                std::memcpy(row + 4 * x, &v, 4);
            }
        }
    }
    page->texture->UnlockRect(0);
    return true;
}

// Splits the text at line breaks and adds up the advances. There is at least one line, even for
// empty text. Asking glyph() for widths also fills the atlas, so the pages exist before DrawTextA
// counts them.
std::vector<TextFont::Line> TextFont::layout(const std::u32string& text, bool singleLine)
{
    std::vector<Line> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            if (singleLine) continue; // line breaks take no room on a single line
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            lines.emplace_back();
            continue;
        }
        lines.back().text.push_back(c);
        lines.back().width += glyph(c).advance;
    }
    return lines;
}

HRESULT TextFont::saveStates()
{
    // Record which states the font changes, then capture their current values.
    HRESULT hr = device_->BeginStateBlock();
    if (FAILED(hr)) return hr;
    // While a block is being recorded, these calls go into it and do not change the device.
    applyDrawingStates();
    hr = device_->EndStateBlock(&savedStates_);
    if (FAILED(hr)) {
        savedStates_ = 0;
        return hr;
    }
    // The block holds the font's values so far; capturing replaces them with the device's present
    // ones, which ApplyStateBlock later puts back.
    return device_->CaptureStateBlock(savedStates_);
}

void TextFont::restoreStates()
{
    if (savedStates_ == 0) return;
    device_->ApplyStateBlock(savedStates_);
    device_->DeleteStateBlock(savedStates_);
    savedStates_ = 0;
}

// Serves both to record the state block and to set the states for drawing, so the two lists cannot
// differ. A state that drawing changes has to be set here, or it will not be restored.
void TextFont::applyDrawingStates()
{
    IDirect3DDevice8* d = device_.get();
    d->SetVertexShader(fontVertexFormat);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    // White texels times the vertex colour give the text colour, and the coverage scales its
    // alpha.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Puts the stage 0 texture into the recorded block, so the page bound by drawQuads is undone
    // at the end.
    d->SetTexture(0, nullptr);
}

void TextFont::drawQuads(const std::vector<std::vector<FontVertex>>& quadsByPage)
{
    for (std::size_t page = 0; page < quadsByPage.size(); ++page) {
        const std::vector<FontVertex>& vertices = quadsByPage[page];
        if (vertices.empty()) continue;
        device_->SetTexture(0, pages_[page].texture.get());
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(vertices.size() / 3), vertices.data(), sizeof(FontVertex));
    }
}

INT TextFont::DrawTextA(LPCSTR pString, INT Count, RECT* pRect, DWORD Format, D3DCOLOR Color)
{
    if (!pString || !pRect) return 0;
    const std::size_t length = Count < 0 ? std::strlen(pString) : std::size_t(Count);
    const std::u32string text = decodeCodePage(logFont_.lfCharSet, std::string_view(pString, length));
    const bool singleLine = Format & DT_SINGLELINE;
    const std::vector<Line> lines = layout(text, singleLine);
    if (text.empty()) {
        if (Format & DT_CALCRECT) pRect->right = pRect->left, pRect->bottom = pRect->top;
        return 0;
    }
    int widest = 0;
    for (const Line& line : lines) widest = std::max(widest, line.width);
    const int height = int(lines.size()) * lineHeight_;

    if (Format & DT_CALCRECT) {
        pRect->right = pRect->left + widest;
        pRect->bottom = pRect->top + height;
        return height;
    }

    const RECT box = *pRect;
    int top = box.top;
    if (singleLine && (Format & DT_VCENTER)) top = box.top + (box.bottom - box.top - lineHeight_) / 2;
    else if (singleLine && (Format & DT_BOTTOM)) top = box.bottom - lineHeight_;
    const bool clip = !(Format & DT_NOCLIP);

    std::vector<std::vector<FontVertex>> quads(pages_.size() + 1);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const Line& line = lines[n];
        int pen = box.left;
        if (Format & DT_CENTER) pen = box.left + (box.right - box.left - line.width) / 2;
        else if (Format & DT_RIGHT) pen = box.right - line.width;
        const int baseline = top + int(n) * lineHeight_ + ascent_;
        for (char32_t c : line.text) {
            const Glyph& g = glyph(c);
            if (g.page >= 0) {
                // Glyph pixel rectangle, clipped to the box unless DT_NOCLIP.
                float x0 = float(pen + g.left), y0 = float(baseline - g.top);
                float x1 = x0 + g.width, y1 = y0 + g.height;
                float u0 = float(g.x), v0 = float(g.y), u1 = u0 + g.width, v1 = v0 + g.height;
                if (clip) {
                    // The texture coordinate moves by the same number of texels as the edge, and
                    // has to be computed before the edge is overwritten: x0 = -3 in a box starting
                    // at 0 adds 3 to u0.
                    if (x0 < box.left) u0 += box.left - x0, x0 = float(box.left);
                    if (y0 < box.top) v0 += box.top - y0, y0 = float(box.top);
                    if (x1 > box.right) u1 -= x1 - box.right, x1 = float(box.right);
                    if (y1 > box.bottom) v1 -= y1 - box.bottom, y1 = float(box.bottom);
                }
                // A glyph wholly outside the box ends up with crossed or equal edges and is
                // dropped.
                if (x1 > x0 && y1 > y0) {
                    // Pixel centres sit on whole coordinates: the quad's edges at -0.5 map
                    // texels one to one onto pixels.
                    const float size = float(pageSize_);
                    const FontVertex a{x0 - 0.5f, y0 - 0.5f, 0.0f, 1.0f, Color, u0 / size, v0 / size};
                    const FontVertex b{x1 - 0.5f, y0 - 0.5f, 0.0f, 1.0f, Color, u1 / size, v0 / size};
                    const FontVertex d{x0 - 0.5f, y1 - 0.5f, 0.0f, 1.0f, Color, u0 / size, v1 / size};
                    const FontVertex e{x1 - 0.5f, y1 - 0.5f, 0.0f, 1.0f, Color, u1 / size, v1 / size};
                    if (quads.size() <= std::size_t(g.page)) quads.resize(g.page + 1);
                    quads[g.page].insert(quads[g.page].end(), {a, b, d, d, b, e});
                }
            }
            pen += g.advance;
        }
    }

    // Inside a caller's bracket the old states are already saved, so the font's states are set
    // again but left in place afterwards.
    const bool ownBracket = begun_ == 0;
    if (ownBracket && FAILED(Begin())) return 0;
    applyDrawingStates();
    drawQuads(quads);
    if (ownBracket) End();
    return height;
}

} // namespace

// Creates a font and gives the caller its first reference. Once the arguments have passed, the
// output is null on failure. The face belongs to the font only after the font has been allocated,
// so the failure exits after opening it free it here.
HRESULT D3DXCreateFontIndirect(IDirect3DDevice8* pDevice, const LOGFONT* pLogFont, ID3DXFont** ppFont)
{
    if (!pDevice || !pLogFont || !ppFont) return D3DERR_INVALIDCALL;
    *ppFont = nullptr;
    FT_Library library = freeTypeLibrary();
    FaceFile file;
    if (!library || !findFace(*pLogFont, file)) return D3DERR_NOTAVAILABLE;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) return D3DERR_NOTAVAILABLE;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return D3DERR_NOTAVAILABLE;
    }
    *ppFont = new (std::nothrow) TextFont(pDevice, *pLogFont, face);
    if (!*ppFont) {
        FT_Done_Face(face);
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
