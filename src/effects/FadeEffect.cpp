// The Fade effect.
#include "effects/FadeEffect.h"

#include "effects/ScreenEffect.h"
#include "gpu/Overlay.h"
#include "gpu/StateBlockRecorders.h"

// Covers the target's viewport with one quad of a single colour. Each draw selects the target, has
// vertexColour turn the local time into an alpha above the script's colour, and draws between the
// two fade state blocks. Missing arguments leave colour 0 and an unreversed fade.
FadeEffect::FadeEffect(const ScriptArgumentList& arguments)
    : colour(arguments.size() > 0 ? static_cast<std::uint32_t>(arguments[0].integer()) : 0u)
    , reverse(arguments.size() > 1 && arguments[1].integer() != 0)
{
}

std::uint32_t FadeEffect::vertexColour(std::int32_t localTime) const
{
    // Widened first, so that neither the difference nor the product with 255 overflows 32 bits.
    // With a span of 2000, local time 500 gives alpha 63, reversed 191.
    std::int64_t span = std::int64_t(endTime) - startTime;
    std::int64_t a = reverse ? span - localTime : localTime;
    // A fade of no length is never drawn; keep the arithmetic defined anyway.
    std::int64_t alpha = span != 0 ? a * 255 / span : 0;
    return (static_cast<std::uint32_t>(alpha) << 24) | colour;
}

void FadeEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    RECT rect = selectTargetViewport(context, target);
    D3DCOLOR vertexColourNow = vertexColour(localTime);
    // Direct3D 8 puts pixel centres at whole coordinates, so the half-pixel shift makes the quad
    // cover exactly the viewport's pixels.
    float left = static_cast<float>(rect.left) - 0.5f, right = static_cast<float>(rect.right) - 0.5f;
    float top = static_cast<float>(rect.top) - 0.5f, bottom = static_cast<float>(rect.bottom) - 0.5f;
    const OverlayColouredVertex strip[4] = {
        { left, top, 1.0f, 1.0f, vertexColourNow },
        { right, top, 1.0f, 1.0f, vertexColourNow },
        { left, bottom, 1.0f, 1.0f, vertexColourNow },
        { right, bottom, 1.0f, 1.0f, vertexColourNow },
    };
    FadeStateBlocks& blocks = fadeStateBlocks();
    blocks.apply(context, 0);
    context.device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(OverlayColouredVertex));
    blocks.apply(context, 1);
}
