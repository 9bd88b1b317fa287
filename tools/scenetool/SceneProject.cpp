// Writing a scenetool project into its output folder.
#include "SceneProject.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Truncates or creates the file and writes the bytes in one go. Success is judged only after
// close, which flushes the buffer, so an error that surfaces late is still reported with the path
// and the system's reason.
bool writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        error = "cannot write " + path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// File names come from models and hand-written text; they must stay inside the
// output folder.
bool safeName(const std::string& name)
{
    // Both separators are refused on every platform, so a name is accepted or refused alike
    // everywhere. "." and ".." hold no separator and need their own tests, while "a..b" passes. A
    // zero character is refused because a std::string can hold one but the system call would end
    // the name there.
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos
        && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

std::string hexColour(D3DCOLOR c)
{
    // Ten characters and the terminator fit: 255 becomes 0x000000FF.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", c);
    return text;
}

// Wraps the text in double quotes and puts a backslash before each quote or backslash inside it,
// so that a quote within a name does not end it: a\b"c becomes "a\\b\"c". Other characters go
// through unchanged, and an empty text becomes "".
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

} // namespace

// Keeps the list free of duplicates and of empty names while preserving first-use order: adding a,
// b, a leaves a, b. The search is linear and compares names exactly, so names differing in case
// are separate entries.
void SceneProject::addTexture(const std::string& name)
{
    if (!name.empty() && std::find(textures.begin(), textures.end(), name) == textures.end())
        textures.push_back(name);
}

// Each scene gives one scene line followed by its override lines: materials, then projectors, then
// particles. Override lines carry no scene name, so their position after the scene line is what
// ties them to it. No entries give an empty text.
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
            // Keys count from 1 while the array counts from 0, so textureNames[2] is written as
            // texture3. Empty slots are left out, and the key's number still tells which slot a
            // name belongs to.
            for (int t = 0; t < 3; ++t)
                if (!o.textureNames[t].empty())
                    text += " texture" + std::to_string(t + 1) + "=" + quoted(o.textureNames[t]);
            for (int t = 0; t < 2; ++t)
                if (!o.extraNames[t].empty())
                    text += " extra" + std::to_string(t + 1) + "=" + quoted(o.extraNames[t]);
            // Nine significant digits are enough for a 32-bit float to read back as the same
            // value; 0.1f is written as 0.100000001. The buffer is shared by all the override
            // loops, so its text must be appended before the next snprintf.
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

// Files are checked, serialised and written one after another, so a failure part way leaves the
// earlier ones in the folder. The lists come last: scenes.bin and then the text files are written
// only once every file before them has succeeded.
bool writeSceneProject(const SceneProject& project, const std::string& directory, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An existing folder is no error, and missing parent folders are created too. The error_code
    // form reports failure through ec instead of throwing.
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return false;
    }
    const fs::path dir(directory);
    std::vector<SceneListEntry> entries;
    try {
        for (const SceneProjectScene& scene : project.scenes) {
            if (!safeName(scene.entry.name)) {
                error = "scene file name \"" + scene.entry.name + "\" must be a plain file name";
                return false;
            }
            // The argument is evaluated before writeBytes opens the file, so when the serialiser
            // throws its text, an existing file of this name has not yet been truncated.
            if (!writeBytes(dir / scene.entry.name, scenefile::writeSceneFile(scene.file), error))
                return false;
            // Entries keep the order of project.scenes, and both scenes.bin and scenes.txt are
            // made from this one vector, so the two list the same scenes in the same order.
            entries.push_back(scene.entry);
        }
        for (const auto& [name, geometry] : project.geometries) {
            if (!safeName(name)) {
                error = "geometry file name \"" + name + "\" must be a plain file name";
                return false;
            }
            if (!writeBytes(dir / name, scenefile::writeGeometryFile(geometry), error))
                return false;
        }
        for (const auto& [name, bytes] : project.extraFiles) {
            if (!safeName(name)) {
                error = "file name \"" + name + "\" must be a plain file name";
                return false;
            }
            if (!writeBytes(dir / name, bytes, error))
                return false;
        }
        if (!writeBytes(dir / "scenes.bin", scenefile::writeSceneList(entries), error))
            return false;
    } catch (const std::string& text) {
        error = text;
        return false;
    }
    std::string list = sceneListText(entries);
    std::string textures;
    for (const std::string& name : project.textures)
        textures += "texture " + quoted(name) + "\n";
    return writeBytes(dir / "scenes.txt", std::vector<std::uint8_t>(list.begin(), list.end()), error)
        && writeBytes(dir / "textures.txt", std::vector<std::uint8_t>(textures.begin(), textures.end()), error);
}
