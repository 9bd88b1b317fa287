// The Scroll effect: its text at load, its page textures and its ribbon.
#include "effects/ScrollEffect.h"

#include "archive/FileTable.h"
#include "effects/EffectArguments.h"
#include "effects/GridIndices.h"
#include "effects/ScreenEffect.h"
#include "effects/ScrollRibbon.h"
#include "render/RenderContext.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Keys passed to sayOnce, one for each kind of notice.
enum Problem : unsigned { problemFile, problemEmpty, problemBytes, problemWide, problemLong, problemSpeed };

// Built on first use and then shared by all pages, since the grid's shape is the same for each;
// only the vertices change.
const std::vector<std::uint16_t>& ribbonIndices()
{
    static const std::vector<std::uint16_t> indices = [] {
        std::vector<std::uint16_t> built;
        buildGridIndices(ribbonSide, ribbonSide, built);
        return built;
    }();
    return indices;
}

LOGFONT scrollFont()
{
    // Zeroing the structure also supplies the terminator, as strncpy below copies at most
    // LF_FACESIZE - 1 characters.
    LOGFONT logFont {};
    logFont.lfHeight = 40;
    logFont.lfWeight = FW_NORMAL;
    // This character set corresponds to code page 1250, the one the text is checked against.
    logFont.lfCharSet = EASTEUROPE_CHARSET;
    std::strncpy(logFont.lfFaceName, "Verdana", LF_FACESIZE - 1);
    return logFont;
}

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}
}

// Does the work that needs no page textures: reads the file, creates the font, lays the text out
// with it and reports what was found. The font comes first because the layout takes it. A missing
// file is not an error here, whereas a missing device or font throws.
ScrollEffect::ScrollEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context)
    : speed(argumentAt(arguments, 1).integer())
{
    const std::string fileName = argumentAt(arguments, 0).textUpToZero();
    FileData file;
    const bool found = context.files && context.files->take(fileName, file);
    const LOGFONT logFont = scrollFont();
    if (!context.device || FAILED(D3DXCreateFontIndirect(context.device, &logFont, font_.addressOf()))
        || !font_)
        throw "Unable to create font";
    layout_ = layoutScrollText(file.view(), *font_);
    reportText(fileName, found);
}

// A missing file ends the report at once, as the layout then says nothing useful. The other
// findings are independent, so one file can give several notices.
void ScrollEffect::reportText(const std::string& fileName, bool found)
{
    if (!found) {
        notices_.sayOnce(
            problemFile, "Scroll: text file " + quoted(fileName) + " is not in the data; nothing is shown");
        return;
    }
    if (layout_.lines.empty())
        notices_.sayOnce(
            problemEmpty, "Scroll: text file " + quoted(fileName) + " has no text; nothing is shown");
    const ScrollTextFindings& findings = layout_.findings;
    if (findings.firstStrangeByte != ScrollTextFindings::none) {
        char offset[64];
        std::snprintf(offset, sizeof offset, "%zu", findings.firstStrangeByte);
        notices_.sayOnce(problemBytes,
            "Scroll: text file " + quoted(fileName) + " has a byte at offset " + offset
                + " that is no character of code page 1250; the text is shown as it is");
    }
    // Zero stands for no wide line.
    if (findings.firstWideLine != 0)
        notices_.sayOnce(problemWide,
            "Scroll: line " + std::to_string(findings.firstWideLine) + " of " + quoted(fileName)
                + " is wider than the 512-pixel column; its ends are cut off");
    if (findings.linesDropped != 0)
        notices_.sayOnce(problemLong,
            "Scroll: text file " + quoted(fileName) + " is too long; its last "
                + std::to_string(findings.linesDropped) + " lines are left out");
}

// Position in pages at a local time. It starts at -1.05, and at speed 50 a time of 20000 ms adds
// 1000 pixels, or 1000 / pageSize pages. The product is 64-bit because at speed 1000 it would pass
// the 32-bit range after about 36 minutes.
double ScrollEffect::scrollPosition(std::int32_t localTime, std::int32_t speed)
{
    const std::int64_t pixels = std::int64_t(localTime) * speed; // milliseconds times pixels per second
    return static_cast<double>(pixels) / (1000.0 * pageSize) - 1.05;
}

std::vector<std::int64_t> ScrollEffect::pageIndices() const
{
    std::vector<std::int64_t> indices;
    for (const Page& page : pages_)
        indices.push_back(page.index);
    return indices;
}

// The page textures are in the default pool, which Direct3D requires to be released before a
// device reset. The cursor goes back to the first line because the next pages may begin anywhere
// in the text, and renderPage only moves it forward. Layout and font are kept.
void ScrollEffect::releaseResources()
{
    pages_.clear();
    lineCursor_ = 0;
}

void ScrollEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    if (layout_.lines.empty() || speed == 0) {
        if (speed == 0 && !layout_.lines.empty())
            notices_.sayOnce(problemSpeed, "Scroll: speed 0 keeps the text below the view; nothing is drawn");
        // The target is still selected here, so that its clear, when due, keeps its place.
        selectTargetViewport(context, target);
        return;
    }
    const double position = scrollPosition(localTime, speed);
    // Pages come first, since rendering them changes the render target; drawRibbon then selects
    // the effect's own.
    updatePages(context.device, position);
    drawRibbon(context, position);
}

// Keeps up to maxPages pages with consecutive indices, oldest in front. Old pages are dropped from
// the front and new ones rendered at the back, which gives renderPage the rising order its line
// cursor relies on.
void ScrollEffect::updatePages(IDirect3DDevice8& device, double position)
{
    // A cache short of pages (a texture could not be made) is not current: it is filled
    // again on the next frame instead of at the next page turn.
    if (pages_.size() == maxPages && position - static_cast<double>(pages_.front().index) < 1.5)
        return;
    // Pages 1.5 pages or more behind go; their textures are used again for the new ones.
    std::vector<ComPtr<IDirect3DTexture8>> spare;
    // At position 3.5 page 2 is exactly 1.5 behind and goes, while page 3 stays.
    while (!pages_.empty() && position - static_cast<double>(pages_.front().index) >= 1.5) {
        spare.push_back(std::move(pages_.front().texture));
        pages_.erase(pages_.begin());
    }
    // Pages are rendered into their own textures; the target in force before is given
    // back afterwards, so that nothing drawn next lands in a page by mistake.
    ComPtr<IDirect3DSurface8> previousTarget, previousDepth;
    D3DVIEWPORT8 previousViewport {};
    bool switched = false;
    while (pages_.size() < maxPages) {
        std::int64_t index;
        if (!pages_.empty()) {
            index = pages_.back().index + 1;
        } else {
            const double whole = std::floor(position);
            // Picks the first page so that it lies from 0.5 to under 1.5 pages behind: position
            // 2.3 gives page 1, position 2.7 gives page 2. The loop above would therefore not drop
            // it at this same position.
            index = static_cast<std::int64_t>(whole) - (position - whole < 0.5 ? 1 : 0);
        }
        ComPtr<IDirect3DTexture8> texture = pageTexture(device, spare);
        if (!texture)
            break;
        // Saved once, just before the first page is rendered, so a frame that renders none leaves
        // the device's target alone. The getters add references, which the ComPtrs release.
        if (!switched) {
            device.GetRenderTarget(previousTarget.addressOf());
            device.GetDepthStencilSurface(previousDepth.addressOf());
            device.GetViewport(&previousViewport);
            switched = true;
        }
        // Leaving the loop keeps the unrendered page out of the cache and avoids trying the same
        // index endlessly within one frame.
        if (!renderPage(device, index, *texture))
            break;
        pages_.push_back(Page { index, std::move(texture) });
    }
    if (switched) {
        device.SetRenderTarget(previousTarget.get(), previousDepth.get());
        // The viewport is set after the target because SetRenderTarget resets it to the whole
        // surface.
        device.SetViewport(&previousViewport);
    }
}

// Reuses a dropped page's texture when there is one and otherwise creates a new one; a null result
// tells updatePages to stop filling. Old contents don't matter, as renderPage clears the texture.
ComPtr<IDirect3DTexture8> ScrollEffect::pageTexture(
    IDirect3DDevice8& device, std::vector<ComPtr<IDirect3DTexture8>>& spare)
{
    if (!spare.empty()) {
        ComPtr<IDirect3DTexture8> texture = std::move(spare.back());
        spare.pop_back();
        return texture;
    }
    UINT width = pageSize, height = pageSize, levels = 1;
    D3DFORMAT format = D3DFMT_A4R4G4B4;
    // Adjusts size, level count and format to what the device supports, so the texture may differ
    // from the values asked for.
    D3DXCheckTextureRequirements(
        &device, &width, &height, &levels, D3DUSAGE_RENDERTARGET, &format, D3DPOOL_DEFAULT);
    ComPtr<IDirect3DTexture8> texture;
    if (FAILED(device.CreateTexture(
            width, height, levels, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, texture.addressOf())))
        texture.reset();
    return texture;
}

// Renders the part of the text that starts index * pageSize pixels down. Returns false, before
// anything is drawn, if the texture can't become the render target; the caller restores the
// previous target.
bool ScrollEffect::renderPage(IDirect3DDevice8& device, std::int64_t index, IDirect3DTexture8& texture)
{
    const std::int64_t top = index * pageSize;
    const std::vector<ScrollLine>& lines = layout_.lines;
    // Skips lines that end above this page. The cursor never moves back here, so pages have to be
    // rendered in rising order until releaseResources resets it.
    while (lineCursor_ < lines.size() && lines[lineCursor_].rect.bottom < top)
        ++lineCursor_;
    // Without the page as the render target the clear and the text would land in
    // whatever target is current: no page then.
    ComPtr<IDirect3DSurface8> surface;
    if (FAILED(texture.GetSurfaceLevel(0, surface.addressOf()))
        || FAILED(device.SetRenderTarget(surface.get(), nullptr)))
        return false;
    // No depth surface is bound with the page, so depth testing and writing are off for the text
    // and turned on again for later drawing.
    device.SetRenderState(D3DRS_ZENABLE, FALSE);
    device.SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Clears to alpha 0, so that blending leaves the background visible around the letters.
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 0.0f, 0);
    drawLines(top);
    device.SetRenderState(D3DRS_ZENABLE, TRUE);
    device.SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    return true;
}

void ScrollEffect::drawLines(std::int64_t top)
{
    const std::vector<ScrollLine>& lines = layout_.lines;
    const std::int64_t bottom = top + pageSize;
    // A page with no lines, such as one before the text or after its end, skips Begin and End and
    // stays transparent.
    if (lineCursor_ >= lines.size() || lines[lineCursor_].rect.top >= bottom)
        return;
    font_->Begin();
    // A line that crosses the bottom of the page is drawn here and again on the next
    // page, so the cursor stays on it.
    for (std::size_t i = lineCursor_; i < lines.size() && lines[i].rect.top < bottom; ++i) {
        // Moves the cursor past lines that end on this page. It needs its own index: i goes on to
        // every line starting above the bottom, while the cursor stops at the first that reaches
        // it.
        if (lineCursor_ < lines.size() && lines[lineCursor_].rect.bottom < bottom)
            ++lineCursor_;
        const ScrollLine& line = lines[i];
        // Converts from text to page coordinates: a line that began 10 pixels above the page gets
        // top -10, so only its lower part shows.
        RECT rect { line.rect.left, static_cast<LONG>(line.rect.top - top), line.rect.right,
            static_cast<LONG>(line.rect.bottom - top) };
        font_->DrawTextA(
            line.text.data(), static_cast<INT>(line.text.size()), &rect, DT_SINGLELINE, 0xFFFFFFFF);
    }
    font_->End();
}

// Draws the cached pages as lit, blended, textured grids in the effect's target. The viewport is
// selected first because both the depth clear and the aspect ratio depend on it.
void ScrollEffect::drawRibbon(const RenderContext& context, double position)
{
    IDirect3DDevice8& device = context.device;
    const RECT view = selectTargetViewport(context, target);
    // Only depth is cleared, so what earlier effects drew stays behind the text.
    device.Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    const LONG width = view.right - view.left, height = view.bottom - view.top;
    // An empty viewport would make the aspect ratio below divide by zero or come out as zero.
    if (width <= 0 || height <= 0)
        return;
    device.SetRenderState(D3DRS_DITHERENABLE, TRUE);
    // Both faces are drawn, so parts of the ribbon that turn away from the camera still show.
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetRenderState(D3DRS_SHADEMODE, D3DSHADE_PHONG);
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device.SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device.SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device.SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);

    // The one right-handed view of the system: the camera 12 units in front of the text.
    const D3DXVECTOR3 eye(0.0f, 0.0f, 12.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMATRIX viewMatrix, projection;
    D3DXMatrixLookAtRH(&viewMatrix, &eye, &at, &up);
    device.SetTransform(D3DTS_VIEW, &viewMatrix);
    // The angle is 45 degrees; 12 units from the camera the view is 2 * 12 * tan(22.5 degrees),
    // about 9.9 units, high.
    D3DXMatrixPerspectiveFovRH(
        &projection, 0.7853982f, static_cast<float>(width) / static_cast<float>(height), 1.0f, 1000.0f);
    device.SetTransform(D3DTS_PROJECTION, &projection);

    const D3DCOLORVALUE white { 1.0f, 1.0f, 1.0f, 1.0f };
    D3DLIGHT8 light {};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = light.Specular = light.Ambient = white;
    light.Position = D3DVECTOR { 0.0f, 0.0f, 12.0f };
    light.Range = 1000.0f;
    // With the other two attenuation factors zero, the light doesn't weaken with distance inside
    // its range.
    light.Attenuation0 = 1.0f;
    device.SetLight(0, &light);
    device.LightEnable(0, TRUE);
    D3DMATERIAL8 material {};
    material.Diffuse = material.Ambient = material.Specular = white;
    device.SetMaterial(&material);
    // In Direct3D 8 a vertex format code passed here selects the fixed-function pipeline; it has
    // to match the layout of RibbonVertex.
    device.SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);

    const std::vector<std::uint16_t>& indices = ribbonIndices();
    RibbonGrid grid;
    for (const Page& page : pages_) {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, -5.0f, ribbonTop(position, page.index), 0.0f);
        device.SetTransform(D3DTS_WORLD, &world);
        // The one grid is refilled for each page. That works because DrawIndexedPrimitiveUP has
        // finished with the caller's memory when it returns.
        buildRibbon(position, page.index, grid);
        device.SetTexture(0, page.texture.get());
        device.DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(grid.size()),
            static_cast<UINT>(indices.size() / 3), indices.data(), D3DFMT_INDEX16, grid.data(),
            sizeof(RibbonVertex));
    }
    device.SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}
