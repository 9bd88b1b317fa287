// "Image": a texture stretched over the viewport of the effect's render target.
#pragma once

#include "effects/Effect.h"
#include "script/ScriptArgument.h"

#include <string>

class ImageEffect final : public Effect {
public:
    // Argument 0: the texture's name (a "<Target n>" name shows a render target).
    explicit ImageEffect(const ScriptArgumentList& arguments);
    void draw(const RenderContext& context, std::int32_t localTime) override;

    std::string textureName;
};
