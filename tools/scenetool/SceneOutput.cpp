// Writing a scenetool project into its output folder.
#include "SceneOutput.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

// Writes the bytes to path, replacing whatever the file held. The stream is closed before the test
// because buffered data may reach the disk only then, so a full disk can still show up as a
// failure here. An empty vector yields an empty file.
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

std::vector<std::uint8_t> bytesOf(const std::string& text) { return { text.begin(), text.end() }; }

} // namespace

bool writeSceneProject(const SceneProject& project, const std::string& directory, std::string& error)
{
    namespace fs = std::filesystem;
    // All file contents are built in memory before the folder is touched, so a text thrown while
    // building them leaves the disk unchanged. Exceptions of other types pass through to the
    // caller.
    SceneProjectFiles files;
    try {
        files = sceneProjectFiles(project);
    } catch (const std::string& text) {
        error = text;
        return false;
    }
    std::error_code ec;
    fs::create_directories(directory, ec);
    if (ec) {
        error = "cannot create " + directory + ": " + ec.message();
        return false;
    }
    const fs::path dir(directory);
    // Stops at the first failed write; files written before it stay in the folder.
    for (const auto& [name, bytes] : files)
        if (!writeBytes(dir / name, bytes, error))
            return false;
    std::vector<SceneListEntry> entries;
    for (const SceneProjectScene& scene : project.scenes)
        entries.push_back(scene.entry);
    return writeBytes(dir / "scenes.txt", bytesOf(sceneListText(entries)), error)
        && writeBytes(dir / "textures.txt", bytesOf(sceneTextureListText(project)), error);
}
