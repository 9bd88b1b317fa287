// "Scanlines": selects its render target and draws nothing. Selecting makes the target
// current and performs its once-per-frame clear, when that is due, at this effect's
// place in the drawing order.
#pragma once

#include "effects/Effect.h"
#include "script/ScriptArgument.h"

class ScanlinesEffect final : public Effect {
public:
    // No arguments.
    explicit ScanlinesEffect(const ScriptArgumentList&) { }
    void draw(const RenderContext& context, std::int32_t localTime) override;
};
