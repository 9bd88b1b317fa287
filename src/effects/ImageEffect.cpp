// The Image effect.
#include "effects/ImageEffect.h"

#include "effects/ScreenEffect.h"
#include "gpu/Overlay.h"
#include "gpu/TextureTable.h"

ImageEffect::ImageEffect(const ScriptArgumentList& arguments)
    : textureName(arguments.empty() ? std::string() : arguments[0].textUpToZero())
{
}

void ImageEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    RECT rect = selectTargetViewport(context, target);
    // Looked up on every draw: a target's pseudo-texture changes after a device reset.
    IDirect3DBaseTexture8* texture = nullptr;
    if (Texture* found = context.textures.find(textureName))
        texture = found->texture.get();
    drawTexturedRect(context, rect, texture);
}
