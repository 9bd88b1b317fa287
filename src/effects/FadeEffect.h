// "Fade": the viewport of the effect's render target covered with a colour whose
// opacity rises over the effect's life (or falls, reversed).
#pragma once

#include "effects/Effect.h"
#include "script/ScriptArgument.h"

class FadeEffect final : public Effect {
public:
    // Argument 0: the colour (alpha byte normally 0); 1: reverse (nonzero).
    explicit FadeEffect(const ScriptArgumentList& arguments);
    void draw(const RenderContext& context, std::int32_t localTime) override;

    // The vertex colour at a local time: alpha = a * 255 / (end - start), with a the
    // local time, or the time left when reversed, OR-ed with the colour.
    std::uint32_t vertexColour(std::int32_t localTime) const;

    std::uint32_t colour;
    bool reverse;
};
