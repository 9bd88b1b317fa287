// What a scene project makes: its files in memory, and its scenes.bin entries as text.
#include "scene/SceneProject.h"

#include <algorithm>
#include <cstdio>

namespace {

// File names come from models and hand-written text; they must be plain names, so
// that a folder they are written to holds them all.
bool safeName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

std::string hexColour(D3DCOLOR c)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", c);
    return text;
}

std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void addFile(SceneProjectFiles& files, const std::string& kind, const std::string& name,
    std::vector<std::uint8_t> bytes)
{
    if (!safeName(name))
        throw kind + " name \"" + name + "\" must be a plain file name";
    if (!files.emplace(name, std::move(bytes)).second)
        throw "two files are named \"" + name + "\"";
}

} // namespace

void SceneProject::addTexture(const std::string& name)
{
    if (!name.empty() && std::find(textures.begin(), textures.end(), name) == textures.end())
        textures.push_back(name);
}

SceneProjectFiles sceneProjectFiles(const SceneProject& project)
{
    SceneProjectFiles files;
    std::vector<SceneListEntry> entries;
    for (const SceneProjectScene& scene : project.scenes) {
        addFile(files, "scene file", scene.entry.name, scenefile::writeSceneFile(scene.file));
        entries.push_back(scene.entry);
    }
    for (const auto& [name, geometry] : project.geometries)
        addFile(files, "geometry file", name, scenefile::writeGeometryFile(geometry));
    for (const auto& [name, bytes] : project.extraFiles)
        addFile(files, "file", name, bytes);
    addFile(files, "file", "scenes.bin", scenefile::writeSceneList(entries));
    return files;
}

std::string sceneTextureListText(const SceneProject& project)
{
    std::string text;
    for (const std::string& name : project.textures)
        text += "texture " + quoted(name) + "\n";
    return text;
}

std::string sceneListText(const std::vector<SceneListEntry>& entries)
{
    std::string text;
    char number[256];
    for (const SceneListEntry& e : entries) {
        text += "scene " + quoted(e.name) + " fog=" + std::to_string(e.fogStartPercent)
            + " background=" + hexColour(e.backgroundColour) + " fogcolour=" + hexColour(e.fogColour)
            + " ambient=" + hexColour(e.ambientColour) + "\n";
        for (const MaterialOverride& o : e.materialOverrides) {
            text += "override material " + quoted(o.name);
            for (int t = 0; t < 3; ++t)
                if (!o.textureNames[t].empty())
                    text += " texture" + std::to_string(t + 1) + "=" + quoted(o.textureNames[t]);
            for (int t = 0; t < 2; ++t)
                if (!o.extraNames[t].empty())
                    text += " extra" + std::to_string(t + 1) + "=" + quoted(o.extraNames[t]);
            std::snprintf(number, sizeof number, "%.9g", o.power);
            text += " shading=" + std::to_string(o.shading) + " blend=" + std::to_string(o.blendMode)
                + " alpha=" + std::to_string(o.alphaSource) + " ambient=" + hexColour(o.ambient)
                + " diffuse=" + hexColour(o.diffuse) + " specular=" + hexColour(o.specular)
                + " emissive=" + hexColour(o.emissive) + " power=" + number + "\n";
        }
        for (const ProjectorOverride& o : e.projectorOverrides) {
            std::snprintf(number, sizeof number, "%.9g", o.coneAngle);
            text += "override projector texture=" + quoted(o.textureName) + " cone=" + number
                + " shadow=" + std::to_string(o.shadowMode) + " blend=" + std::to_string(o.blendMode) + "\n";
        }
        for (const ParticleOverride& o : e.particleOverrides) {
            std::snprintf(number, sizeof number,
                "size=%.9g max=%d rate=%d spread=%.9g life=%d,%d jitter=%.9g force=%.9g,%.9g", o.particleSize,
                o.maxParticles, o.emissionRate, o.spreadAngle, o.minLifeMs, o.maxLifeMs, o.jitter, o.minForceScale,
                o.maxForceScale);
            text += std::string("override particles ") + number + "\n";
        }
    }
    return text;
}
