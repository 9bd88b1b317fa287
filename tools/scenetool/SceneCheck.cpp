// Loading what is about to be written with the player's scene and geometry readers.
#include "SceneCheck.h"

#include "archive/FileTable.h"
#include "render/RenderScratch.h"
#include "render/ScenePose.h"
#include "scene/SceneLibrary.h"

#include <cstdlib>

namespace {

// The player's scene texts give a record as "(id N)" at their end.
int recordInText(const std::string& text)
{
    const std::size_t at = text.rfind("(id ");
    if (at == std::string::npos)
        return -1;
    return std::atoi(text.c_str() + at + 4);
}

// The source name of an object record: the text's own, or the line of the object
// list an import writes beside the scene ("INDEX KIND PARENT NAME").
std::string objectName(const SceneProject& project, const std::string& scene, int record)
{
    for (const SceneProjectScene& s : project.scenes) {
        if (s.entry.name != scene)
            continue;
        if (record < int(s.objectNames.size()))
            return s.objectNames[std::size_t(record)];
    }
    const std::string stem = scene.size() > 4 ? scene.substr(0, scene.size() - 4) : scene;
    const auto list = project.extraFiles.find(stem + "_objects.txt");
    if (list == project.extraFiles.end())
        return {};
    const std::string text(list->second.begin(), list->second.end());
    const std::string prefix = std::to_string(record) + " ";
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) {
            // INDEX KIND PARENT NAME: the name is the rest after the third space.
            std::size_t at = 0;
            for (int spaces = 0; spaces < 3 && at != std::string::npos; ++spaces)
                at = line.find(' ', at + 1);
            return at == std::string::npos ? std::string() : line.substr(at + 1);
        }
        start = end + 1;
    }
    return {};
}

std::string failure(const SceneProject& project, SceneLoadPlace place, const std::string& text)
{
    // Ids of the format checks are not records.
    if (place.record < 0 && place.file == place.scene && text.find("file format") == std::string::npos)
        place.record = recordInText(text);
    std::string message = placedSceneFailure(place, nullptr, text);
    if (place.record >= 0) {
        const std::string name = objectName(project, place.scene, place.record);
        if (!name.empty())
            message += " (object \"" + name + "\")";
    }
    return "the player would refuse it: " + message;
}

} // namespace

std::string checkSceneFiles(const SceneProject& project, const SceneProjectFiles& files)
{
    FileTable::Entries entries;
    for (const auto& [name, bytes] : files)
        entries.emplace(name, FileData(bytes.data(), bytes.size()));
    FileTable table(std::move(entries));
    SceneLibrary library;
    SceneLoadPlace place;
    SceneLoadContext context;
    context.files = &table;
    context.place = &place;
    try {
        library.loadAll(context);
        RenderScratch scratch;
        for (auto& [name, scene] : library.scenes) {
            place = SceneLoadPlace { name, name, -1 };
            poseScene(*scene, 0, scratch);
        }
    } catch (const char* text) {
        return failure(project, place, text);
    } catch (const std::string& text) {
        return failure(project, place, text);
    }
    return {};
}
