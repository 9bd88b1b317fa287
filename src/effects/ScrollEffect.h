// "Scroll": a text file of the archive as white lines rolling upwards over the render
// target on a ribbon that twists about its vertical centre line, seen in perspective
// and lit by a point light at the camera. The text is laid out once at load; while the
// effect runs, the part of the text column near the view is rendered with a D3DX font
// into at most three 512 x 512 page textures, kept while they are near the view.
#pragma once

#include "effects/Effect.h"
#include "effects/EffectLoadContext.h"
#include "effects/EffectNotices.h"
#include "effects/ScrollText.h"
#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"
#include "script/ScriptArgument.h"

#include <cstdint>
#include <string>
#include <vector>

class ScrollEffect final : public Effect {
public:
    static constexpr int pageSize = 512; // text pixels per page, and the page textures' size
    static constexpr std::size_t maxPages = 3;

    // Arguments: 0 the text file's name in the archive; 1 the speed in text pixels per
    // second. Throws "Unable to create font" when the font cannot be made.
    ScrollEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context);
    void draw(const RenderContext& context, std::int32_t localTime) override;
    // Drops the page textures (default-pool resources); the next draw renders them again.
    void releaseResources() override;

    // The scroll position in pages at a local time: local time times speed (in 64 bits,
    // so long effects do not overflow) over 512,000, minus 1.05, where the top of page 0
    // is just below the view.
    static double scrollPosition(std::int32_t localTime, std::int32_t speed);

    // The indices of the pages held, in order.
    std::vector<std::int64_t> pageIndices() const;
    const std::vector<ScrollLine>& lines() const { return layout_.lines; }
    LONG emptyLineHeight() const { return layout_.emptyLineHeight; }

    std::int32_t speed;

private:
    struct Page {
        std::int64_t index;
        ComPtr<IDirect3DTexture8> texture;
    };

    void reportText(const std::string& fileName, bool found);
    void updatePages(IDirect3DDevice8& device, double position);
    ComPtr<IDirect3DTexture8> pageTexture(
        IDirect3DDevice8& device, std::vector<ComPtr<IDirect3DTexture8>>& spare);
    bool renderPage(IDirect3DDevice8& device, std::int64_t index, IDirect3DTexture8& texture);
    void drawLines(std::int64_t top);
    void drawRibbon(const RenderContext& context, double position);

    ComPtr<ID3DXFont> font_;
    ScrollLayout layout_;
    // The first line that page rendering still has to consider.
    std::size_t lineCursor_ = 0;
    std::vector<Page> pages_; // increasing page order, at most three
    EffectNotices notices_;
};
