// Recording and applying materials.
#include "render/Materials.h"

#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "scene/Material.h"
#include "scene/SceneObjects.h"

#include <algorithm>
#include <cmath>

namespace {

// Unpacks a colour stored as alpha, red, green, blue from the top byte down: 0x80FF0000 gives red
// 1, green and blue 0, and alpha 128 / 255, about 0.502.
D3DCOLORVALUE colourValue(D3DCOLOR colour)
{
    return D3DCOLORVALUE { float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
        float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f };
}

// The test on the specular colour masks out alpha, so 0xFF000000 counts as black and gets power 0.
D3DMATERIAL8 deviceMaterial(const Material& material)
{
    D3DMATERIAL8 result {};
    result.Diffuse = colourValue(material.diffuse);
    result.Ambient = colourValue(material.ambient);
    result.Specular = colourValue(material.specular);
    result.Emissive = colourValue(material.emissive);
    // Without a specular colour the power would only cost the device work.
    result.Power = (material.specular & 0x00FFFFFF) != 0 ? material.power : 0.0f;
    return result;
}

// Mode 1 adds the source to the target and mode 2 mixes the two; a nonzero alphaSource weights by
// alpha, otherwise by colour. For other modes nothing is recorded, so the block leaves the
// device's blend factors as they are.
void recordBlendFactors(IDirect3DDevice8& device, const Material& material)
{
    const DWORD source = material.alphaSource != 0 ? D3DBLEND_SRCALPHA : D3DBLEND_SRCCOLOR;
    const DWORD inverse = material.alphaSource != 0 ? D3DBLEND_INVSRCALPHA : D3DBLEND_INVSRCCOLOR;
    if (material.blendMode == 1) {
        device.SetRenderState(D3DRS_SRCBLEND, source);
        device.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    } else if (material.blendMode == 2) {
        device.SetRenderState(D3DRS_SRCBLEND, source);
        device.SetRenderState(D3DRS_DESTBLEND, inverse);
    }
}

// The textures of the three names, each null when the table does not know it.
struct MaterialTextures {
    Texture* first;
    Texture* second;
    Texture* third;
};

MaterialTextures findTextures(const Material& material, const TextureTable& textures)
{
    return { textures.find(material.textureNames[0]), textures.find(material.textureNames[1]),
        textures.find(material.textureNames[2]) };
}

// Clearing matters as much as binding: a stage left alone would keep the previous material's
// texture.
void bindOrClear(IDirect3DDevice8& device, const Texture* texture, DWORD stage)
{
    if (texture)
        TextureTable::applyToStage(device, *texture, stage);
    else
        device.SetTexture(stage, nullptr);
}

// Stage 1 of the bump techniques takes the second texture only when it holds du/dv.
const Texture* bumpMap(const Texture* texture)
{
    return texture && texture->formatKind == 2 ? texture : nullptr;
}

// Needs found.first to be non-null, which applyMaterial checks before calling. Each case sets all
// three stages, so nothing of the previous material remains on them.
void bindCameraTextures(IDirect3DDevice8& device, const Material& material, const MaterialTextures& found)
{
    switch (material.technique) {
    case 3:
        TextureTable::applyToStage(device, *found.first, 0);
        bindOrClear(device, found.second, 1);
        device.SetTexture(2, nullptr);
        break;
    case 4:
        // The normal map goes first: DOT3 against the light vector, then the base.
        if (found.second) {
            TextureTable::applyToStage(device, *found.second, 0);
            TextureTable::applyToStage(device, *found.first, 1);
        } else {
            // The technique dates from the recording but the textures are looked up afresh, so the
            // second one can be absent here even though technique 4 was chosen with it present.
            device.SetTexture(0, nullptr);
            device.SetTexture(1, nullptr);
        }
        device.SetTexture(2, nullptr);
        break;
    case 5:
        TextureTable::applyToStage(device, *found.first, 0);
        bindOrClear(device, bumpMap(found.second), 1);
        device.SetTexture(2, nullptr);
        break;
    case 6:
        TextureTable::applyToStage(device, *found.first, 0);
        bindOrClear(device, bumpMap(found.second), 1);
        bindOrClear(device, found.third, 2);
        break;
    default:
        TextureTable::applyToStage(device, *found.first, 0);
        device.SetTexture(1, nullptr);
        device.SetTexture(2, nullptr);
        break;
    }
}

// The opacity's alpha byte: the low 8 bits of opacity x 255 truncated toward zero.
DWORD opacityAlpha(float opacity)
{
    // The clamp comes before the conversion because converting an out-of-range value to an integer
    // is undefined. NaN passes through std::clamp and is caught on the next line. Opacity 0.5
    // gives 127.5 and so 127; opacity 2 gives 510, whose low byte is 254, so values above 1 wrap
    // rather than saturate.
    const double scaled = std::clamp(double(opacity) * 255.0, -2147483648.0, 2147483647.0);
    const std::int64_t truncated = std::isnan(scaled) ? 0 : std::int64_t(scaled);
    return DWORD(truncated & 0xFF);
}

// Maps -1 to 1 onto 0 to 255, truncating: -1 gives 0, 0 gives 127 and 1 gives 255. NaN gets the
// byte of 0.
BYTE factorByte(float component)
{
    const float scaled = (component + 1.0f) * 127.5f;
    return std::isnan(scaled) ? 127 : BYTE(std::clamp(scaled, 0.0f, 255.0f));
}

} // namespace

// Technique 6 steps down to 5 when two textures are found; the other multi-texture techniques fall
// straight to 0, so 4 with one texture becomes 0, not 2. Numbers outside 0 to 6 also give 0.
int textureReducedTechnique(int technique, int texturesFound)
{
    switch (technique) {
    case 0:
    case 1:
        return technique;
    case 2:
        return texturesFound >= 1 ? 2 : 0;
    case 3:
    case 4:
    case 5:
        return texturesFound >= 2 ? technique : 0;
    case 6:
        return texturesFound >= 3 ? 6 : texturesFound == 2 ? 5 : 0;
    default:
        return 0;
    }
}

void recordMaterialStateBlock(Material& material, const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    // The colours and blend factors set between begin and end form the block that applyMaterial
    // replays in the camera pass.
    material.stateBlock.begin(device);
    const D3DMATERIAL8 colours = deviceMaterial(material);
    device.SetMaterial(&colours);
    recordBlendFactors(device, material);
    material.stateBlock.end();

    const MaterialTextures found = findTextures(material, context.textures);
    material.firstTexture = found.first;
    // Counting stops at the first gap: with the first and third textures found but not the second,
    // the result is 1.
    const int texturesFound = !found.first ? 0 : !found.second ? 1 : !found.third ? 2 : 3;
    // The device's limits are applied before the textures'. The result goes to technique and
    // shading stays untouched, so recording again starts from the material's own choice.
    material.technique
        = textureReducedTechnique(context.profile.techniques.reduce(material.shading), texturesFound);
}

void applyMaterial(Material& material, MaterialPass pass, const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    const bool camera = pass == MaterialPass::camera;
    if (camera)
        material.stateBlock.apply();
    const MaterialTextures found = findTextures(material, context.textures);
    // Refreshed on each use because buildDrawList groups objects by this texture's id.
    material.firstTexture = found.first;
    if (!found.first) {
        device.SetTexture(0, nullptr);
        if (camera) {
            device.SetTexture(1, nullptr);
            device.SetTexture(2, nullptr);
        }
    } else if (!camera) {
        // The light pass leaves stages 1 and 2 to the projector passes.
        TextureTable::applyToStage(device, *found.first, 0);
    } else {
        bindCameraTextures(device, material, found);
    }
    // The stage states follow the technique, in both passes. The opacity override below has to
    // come after them, or they could replace its alpha argument.
    materialStageStateBlocks(pass).apply(context, std::size_t(material.technique));
    if (material.alphaSource == 2) {
        // The opacity controller drives the transparency through the texture factor.
        device.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        // The opacity fills the top byte and the colour bytes become 0: opacity 0.5 gives
        // 0x7F000000.
        device.SetRenderState(D3DRS_TEXTUREFACTOR, opacityAlpha(material.currentOpacity) << 24);
    }
}

// Called for each object just before it is drawn, since the factor depends on the object's
// position and not on the material alone. It tests shading, not the reduced technique.
void setDot3Factor(IDirect3DDevice8& device, const VisualObject& object, const D3DXVECTOR3& lightPosition,
    const D3DXMATRIX& view)
{
    if (!object.material || object.material->shading != 4)
        return;
    const D3DXVECTOR3 offset(object.world._41 - lightPosition.x, object.world._42 - lightPosition.y,
        object.world._43 - lightPosition.z);
    D3DXVECTOR4 v;
    D3DXVec3Transform(&v, &offset, &view);
    D3DXVECTOR3 direction(-v.x, v.y, 0.0f);
    // An object straight in front of the light has no direction in the screen plane:
    // it gets the factor of light falling straight onto it.
    if (direction.x == 0.0f && direction.y == 0.0f)
        direction = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    else
        D3DXVec3Normalize(&direction, &direction);
    // Red, green and blue carry x, y and z, and alpha is 0. The fallback direction (0, 0, 1) packs
    // to 0x007F7FFF; in the other cases z is 0 and blue is 127.
    device.SetRenderState(D3DRS_TEXTUREFACTOR,
        DWORD(factorByte(direction.x)) << 16 | DWORD(factorByte(direction.y)) << 8 | factorByte(direction.z));
}
