// A scene file: loaded on the recording device with overrides for its first
// projectors and particle systems, posed at a few times (every controller along the
// hierarchy), and listed by `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "render/RenderScratch.h"
#include "render/ScenePose.h"
#include "scene/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<ParticleOverride> particles(2);
    static const std::vector<ProjectorOverride> projectors(2);
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    {
        GeometryTable geometries;
        SceneLoadContext context = target.sceneContext(nullptr);
        context.geometries = &geometries;
        RenderScratch scratch;
        Scene scene;
        scene.name = "fuzz.scn";
        fuzz::expectingErrors([&] {
            scene.loadFrom(data, size, nullptr, &projectors, &particles, context);
            for (std::int32_t time : { -1000, 0, 17, 500, 123456 })
                poseScene(scene, time, scratch);
        });
    }
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::Scene, listing);
    target.reset();
    return 0;
}
