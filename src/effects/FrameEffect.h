// "Frame": a one-pixel border around the viewport of the effect's render target.
#pragma once

#include "effects/Effect.h"
#include "script/ScriptArgument.h"

class FrameEffect final : public Effect {
public:
    // Argument 0: the colour (a D3DCOLOR).
    explicit FrameEffect(const ScriptArgumentList& arguments);
    void draw(const RenderContext& context, std::int32_t localTime) override;

    std::uint32_t colour;
};
