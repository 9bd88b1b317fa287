// Materials as scene files hold them: colours, opacity and one colour texture.
#include "ImportMaterials.h"

#include <assimp/material.h>

#include <algorithm>
#include <cmath>

namespace {

// Types that share a name are reported as one feature, and the set of owners then lists a material
// once even if it has several of them. The colour types are filtered out by the caller and don't
// reach the default.
const char* mapFeature(aiTextureType type)
{
    switch (type) {
    case aiTextureType_NORMALS:
    case aiTextureType_NORMAL_CAMERA:
        return "normal map";
    case aiTextureType_HEIGHT:
    case aiTextureType_DISPLACEMENT:
        return "bump map";
    case aiTextureType_EMISSIVE:
    case aiTextureType_EMISSION_COLOR:
        return "emissive map";
    case aiTextureType_LIGHTMAP:
    case aiTextureType_AMBIENT_OCCLUSION:
        return "occlusion";
    case aiTextureType_METALNESS:
    case aiTextureType_DIFFUSE_ROUGHNESS:
    case aiTextureType_UNKNOWN:
        return "metal-roughness";
    case aiTextureType_SPECULAR:
    case aiTextureType_SHININESS:
        return "specular map";
    case aiTextureType_OPACITY:
        return "opacity map";
    case aiTextureType_REFLECTION:
        return "reflection map";
    case aiTextureType_AMBIENT:
        return "ambient map";
    default:
        return "sheen, clearcoat or transmission map";
    }
}

// The material's colour texture as written to the output, or empty; every other
// map is reported as dropped.
std::string colourTexture(const aiMaterial& m, const std::string& owner, TextureCollector& textures,
    DroppedFeatures& dropped, std::vector<std::string>& warnings)
{
    aiString path;
    bool found = false;
    // Base colour is tried first and wins when both types are present. The diffuse texture is then
    // passed over without a report, since the loop below leaves out both types.
    for (aiTextureType type : { aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE }) {
        if (!found && m.GetTextureCount(type) > 0 && m.GetTexture(type, 0, &path) == AI_SUCCESS) {
            found = true;
            if (m.GetTextureCount(type) > 1)
                dropped.add("second colour texture", owner);
        }
    }
    for (int type = aiTextureType_NONE + 1; type <= AI_TEXTURE_TYPE_MAX; ++type)
        if (type != aiTextureType_BASE_COLOR && type != aiTextureType_DIFFUSE
            && m.GetTextureCount(aiTextureType(type)) > 0)
            dropped.add(mapFeature(aiTextureType(type)), owner);
    // Without a colour texture the collector isn't called at all.
    if (!found)
        return "";
    return textures.resolve(path.C_Str(), warnings);
}

} // namespace

void DroppedFeatures::report(std::vector<std::string>& warnings) const
{
    // Map and set are both sorted, so warnings come out by feature name and owners by their own
    // name, whatever order they were added in.
    for (const auto& [feature, owners] : owners_) {
        std::string list;
        for (const std::string& owner : owners)
            list += (list.empty() ? "" : ", ") + owner;
        warnings.push_back(feature + " dropped (scene files cannot hold it): " + list);
    }
}

scenefile::MaterialRecord importMaterial(const aiMaterial& m, TextureCollector& textures,
    DroppedFeatures& dropped, std::vector<std::string>& warnings)
{
    scenefile::MaterialRecord record;
    aiString materialName;
    if (m.Get(AI_MATKEY_NAME, materialName) == AI_SUCCESS)
        record.name = materialName.C_Str();
    // The limit counts bytes, not characters.
    if (record.name.size() > 255) {
        warnings.push_back("material name \"" + record.name.substr(0, 40) + "...\" shortened to 255 bytes");
        record.name.resize(255);
    }
    // Built after the shortening, so remarks name the material as the scene file will.
    const std::string owner = "material \"" + record.name + "\"";
    // White and opaque stand when the material gives neither a base nor a diffuse colour.
    aiColor4D diffuse(1, 1, 1, 1), ambient(1, 1, 1, 1), colour(0, 0, 0, 1);
    if (m.Get(AI_MATKEY_BASE_COLOR, diffuse) != AI_SUCCESS)
        m.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
    // A black ambient counts as not set and takes the diffuse colour, just like a missing one.
    if (m.Get(AI_MATKEY_COLOR_AMBIENT, ambient) != AI_SUCCESS
        || (ambient.r == 0 && ambient.g == 0 && ambient.b == 0))
        ambient = diffuse;
    // Clamping first keeps the cast within a byte: 1.7 becomes 255 and 0.5 becomes 128. Alpha
    // isn't written here; it goes into the opacity below.
    auto toBytes = [](const aiColor4D& c, std::uint8_t out[3]) {
        const float v[3] = { c.r, c.g, c.b };
        for (int k = 0; k < 3; ++k)
            out[k] = std::uint8_t(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255.0f));
    };
    toBytes(diffuse, record.diffuse);
    toBytes(ambient, record.ambient);
    // The smaller of the two values wins, so alpha 0.8 with opacity 0.5 gives 0.5. They aren't
    // multiplied, because a material that states the same value in both places would then be faded
    // twice.
    float opacity = diffuse.a, explicitOpacity = 1.0f;
    if (m.Get(AI_MATKEY_OPACITY, explicitOpacity) == AI_SUCCESS)
        opacity = std::min(opacity, explicitOpacity);
    // Opacity this close to 1 counts as opaque and leaves the track without keys; anything lower
    // becomes a single key at time 0.
    if (opacity < 0.999f) {
        record.opacity.keys = { scenefile::Key1 { 0, 0, opacity, 0, 0 } };
        warnings.push_back(owner
            + " is translucent: the scene file keeps its opacity, but blending needs a material "
              "override with a blend mode in scenes.bin");
    }
    // Black adds nothing to the lighting, so only a colour with some part above zero is reported
    // as lost. `colour` is shared with the emissive check, and each reads it only after its own
    // successful Get.
    if (m.Get(AI_MATKEY_COLOR_SPECULAR, colour) == AI_SUCCESS
        && (colour.r > 0 || colour.g > 0 || colour.b > 0))
        dropped.add("specular colour", owner);
    if (m.Get(AI_MATKEY_COLOR_EMISSIVE, colour) == AI_SUCCESS
        && (colour.r > 0 || colour.g > 0 || colour.b > 0))
        dropped.add("emissive colour", owner);
    record.texture = colourTexture(m, owner, textures, dropped, warnings);
    return record;
}
