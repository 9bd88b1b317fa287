// scenetool's scene text: parsed into scenes, geometries and scenes.bin entries;
// every scene it accepts written as a scene file and loaded on the recording device,
// its geometries written and read, and its scenes.bin entries written and read back
// as the player reads them (a scenes.bin the tool writes that the player cannot read
// stops the run).
#include "FuzzSupport.h"

#include "scene/Scene.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneProject.h"
#include "scene/SceneReader.h"
#include "scene/SceneText.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    SceneProject project;
    std::string error;
    if (!parseSceneText(std::string(reinterpret_cast<const char*>(data), size), project, error))
        return 0;
    // What the writers cannot store (a name longer than its length byte) is thrown as
    // text; scenetool and the project compiler refuse the project with it.
    try {
        sceneProjectFiles(project);
    } catch (const std::string&) {
        return 0;
    }
    for (const SceneProjectScene& projectScene : project.scenes) {
        const fuzz::Bytes bytes = scenefile::writeSceneFile(projectScene.file);
        GeometryTable geometries;
        SceneLoadContext context = target.sceneContext(nullptr);
        context.geometries = &geometries;
        Scene scene;
        scene.name = projectScene.entry.name;
        fuzz::expectingErrors([&] {
            scene.loadFrom(bytes.data(), bytes.size(), &projectScene.entry.materialOverrides,
                &projectScene.entry.projectorOverrides, &projectScene.entry.particleOverrides, context);
        });
    }
    for (const auto& entry : project.geometries) {
        const fuzz::Bytes bytes = scenefile::writeGeometryFile(entry.second);
        fuzz::expectingErrors([&] { readGeometryFile(entry.first, bytes.data(), bytes.size()); });
    }
    std::vector<SceneListEntry> entries;
    for (const SceneProjectScene& projectScene : project.scenes)
        entries.push_back(projectScene.entry);
    const fuzz::Bytes list = scenefile::writeSceneList(entries);
    try {
        SceneReader reader(list.data(), list.size());
        for (const SceneListEntry& written : entries)
            if (readSceneListEntry(reader).name != written.name)
                std::abort();
        if (!reader.atEnd())
            std::abort();
    } catch (const char*) {
        std::abort();
    }
    target.reset();
    return 0;
}
