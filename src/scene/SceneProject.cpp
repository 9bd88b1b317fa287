// What a scene project makes: its files in memory, and its scenes.bin entries as text.
#include "scene/SceneProject.h"

#include <algorithm>
#include <cstdio>

namespace {

// File names come from models and hand-written text; they must be plain names, so
// that a folder they are written to holds them all.
bool safeName(const std::string& name)
{
    // "." and ".." are refused because they name folders, while "a.b" passes. The zero-byte test
    // stops names that a C-string call would cut short.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

std::string hexColour(D3DCOLOR c)
{
    // Two characters of prefix, eight digits and the terminator fit in 16; the value 255 gives
    // 0x000000FF.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", c);
    return text;
}

// Puts a backslash before quotes and backslashes so that neither can end the string early: a"b\c
// becomes "a\"b\\c".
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

// Both failures throw a std::string, so a handler for std::exception does not catch them.
void addFile(SceneProjectFiles& files, const std::string& kind, const std::string& name,
    std::vector<std::uint8_t> bytes)
{
    if (!safeName(name))
        throw kind + " name \"" + name + "\" must be a plain file name";
    // emplace inserts nothing when the name is taken. Scenes, geometries and extra files share
    // this one table, so a geometry named like a written scene file fails here too.
    if (!files.emplace(name, std::move(bytes)).second)
        throw "two files are named \"" + name + "\"";
}

} // namespace

void SceneProject::addTexture(const std::string& name)
{
    // The linear search keeps the textures in order of first use, which is the order
    // sceneTextureListText writes them in.
    if (!name.empty() && std::find(textures.begin(), textures.end(), name) == textures.end())
        textures.push_back(name);
}

SceneProjectFiles sceneProjectFiles(const SceneProject& project)
{
    SceneProjectFiles files;
    std::vector<SceneListEntry> entries;
    for (const SceneProjectScene& scene : project.scenes) {
        // An imported scene gets no file here, but its entry still goes into scenes.bin.
        if (scene.importedFrom.empty())
            addFile(files, "scene file", scene.entry.name, scenefile::writeSceneFile(scene.file));
        entries.push_back(scene.entry);
    }
    for (const auto& [name, geometry] : project.geometries)
        addFile(files, "geometry file", name, scenefile::writeGeometryFile(geometry));
    for (const auto& [name, bytes] : project.extraFiles)
        addFile(files, "file", name, bytes);
    // Comes last because it needs the entries of all scenes; a scene, geometry or extra file
    // already named scenes.bin makes it fail as a duplicate.
    addFile(files, "file", "scenes.bin", scenefile::writeSceneList(entries));
    return files;
}

std::map<std::string, SceneOrigin> sceneOrigins(const SceneProject& project)
{
    std::map<std::string, SceneOrigin> origins;
    for (const auto& [name, line] : project.geometryLines)
        origins[name] = SceneOrigin { line, {} };
    // Scenes are stored after geometries, so a scene replaces a geometry's origin under the same
    // name.
    for (const SceneProjectScene& scene : project.scenes)
        origins[scene.entry.name] = SceneOrigin { scene.line, scene.importedFrom };
    return origins;
}

const SceneOrigin* originOf(const std::map<std::string, SceneOrigin>& origins, const SceneLoadPlace& place)
{
    // The data file is tried first as the closer place; a file with no origin of its own falls
    // back to the scene. The result points into `origins`, so the map must outlive it.
    for (const std::string* name : { &place.file, &place.scene }) {
        const auto found = origins.find(*name);
        if (!name->empty() && found != origins.end())
            return &found->second;
    }
    return nullptr;
}

// Puts the known parts of the place before the text: scene "intro", file "cube" and record 3 give
// `scene "intro", data file "cube", object record 3: ` and then the text. A null origin leaves out
// the import note.
std::string placedSceneFailure(
    const SceneLoadPlace& place, const SceneOrigin* origin, const std::string& text)
{
    std::string where;
    if (!place.scene.empty())
        where = "scene " + quoted(place.scene);
    if (!place.file.empty())
        where += (where.empty() ? "" : ", ") + std::string("data file ") + quoted(place.file);
    if (place.record >= 0)
        where += ", object record " + std::to_string(place.record);
    if (origin && !origin->model.empty())
        where += " (imported from " + quoted(origin->model) + ")";
    // The player's texts may break their line; a message reads as one.
    std::string flat = text;
    // Searching from the start again still ends, since the replacement holds no line break;
    // "Error\r\nNo file" becomes "Error: No file".
    for (std::size_t at; (at = flat.find("\r\n")) != std::string::npos;)
        flat.replace(at, 2, ": ");
    return where.empty() ? flat : where + ": " + flat;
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
    // An entry does not say where its scene was imported from, so the empty second argument leaves
    // out `imported=`.
    for (const SceneListEntry& e : entries)
        text += sceneEntryText(e, {});
    return text;
}

// Writes the scene line first and its overrides below it. Override lines do not name their scene,
// so their position alone ties them to it.
std::string sceneEntryText(const SceneListEntry& e, const std::string& importedFrom)
{
    std::string text;
    char number[256];
    text += "scene " + quoted(e.name) + (importedFrom.empty() ? "" : " imported=" + quoted(importedFrom))
        + " fog=" + std::to_string(e.fogStartPercent) + " background=" + hexColour(e.backgroundColour)
        + " fogcolour=" + hexColour(e.fogColour) + " ambient=" + hexColour(e.ambientColour) + "\n";
    for (const MaterialOverride& o : e.materialOverrides) {
        text += "override material " + quoted(o.name);
        // Slots are numbered from 1 and empty ones skipped without renumbering: names in slots 0
        // and 2 give texture1 and texture3.
        for (int t = 0; t < 3; ++t)
            if (!o.textureNames[t].empty())
                text += " texture" + std::to_string(t + 1) + "=" + quoted(o.textureNames[t]);
        for (int t = 0; t < 2; ++t)
            if (!o.extraNames[t].empty())
                text += " extra" + std::to_string(t + 1) + "=" + quoted(o.extraNames[t]);
        // Nine significant digits are enough to read the same float back; 0.1f is written as
        // 0.100000001.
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
        // Five floats of at most 16 characters, four integers of at most 11 and the labels stay
        // below 200, so the buffer holds the longest line. Lifetimes and force scales are written
        // as minimum, then maximum.
        std::snprintf(number, sizeof number,
            "size=%.9g max=%d rate=%d spread=%.9g life=%d,%d jitter=%.9g force=%.9g,%.9g", o.particleSize,
            o.maxParticles, o.emissionRate, o.spreadAngle, o.minLifeMs, o.maxLifeMs, o.jitter,
            o.minForceScale, o.maxForceScale);
        text += std::string("override particles ") + number + "\n";
    }
    return text;
}
