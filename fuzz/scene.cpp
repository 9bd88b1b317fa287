// A scene file: loaded on the recording device with the sample demo's overrides,
// its hierarchy posed at a few times (every controller evaluated), and listed by
// `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "scene/Scene.h"
#include "scene/SceneLibrary.h"

#include <vector>

namespace {

// Every object's transform at time t, walked without recursion as the hierarchy may
// be a chain as long as the file has records.
void pose(Scene& scene, std::int32_t time, ID3DXMatrixStack* stack)
{
    std::vector<std::pair<SceneObject*, bool>> pending;
    for (auto root = scene.roots.rbegin(); root != scene.roots.rend(); ++root)
        pending.emplace_back(root->get(), false);
    stack->LoadIdentity();
    while (!pending.empty()) {
        auto [object, done] = pending.back();
        pending.pop_back();
        if (done) {
            stack->Pop();
            continue;
        }
        stack->Push();
        object->update(time, stack);
        pending.emplace_back(object, true);
        for (auto child = object->children.rbegin(); child != object->children.rend(); ++child)
            pending.emplace_back(child->get(), false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::RecordingDisplay& display = fuzz::RecordingDisplay::instance();
    static ID3DXMatrixStack* stack = [] {
        ID3DXMatrixStack* created = nullptr;
        D3DXCreateMatrixStack(0, &created);
        return created;
    }();
    static const std::vector<ParticleOverride> particles(2);
    static const std::vector<ProjectorOverride> projectors(2);
    {
        Scene scene;
        scene.name = "fuzz.scn";
        fuzz::expectingErrors([&] {
            scene.loadFrom(data, size, nullptr, &projectors, &particles);
            for (std::int32_t time : { -1000, 0, 17, 500, 123456 })
                pose(scene, time, stack);
            for (Camera* camera : scene.cameras)
                camera->fovController.evaluate(250);
        });
    }
    // Loading registers the meshes' geometry names with the library.
    SceneLibrary::destroyInstance();
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::Scene, listing);
    display.reset();
    return 0;
}
