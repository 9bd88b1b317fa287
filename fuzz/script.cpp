// The binary timeline (demo_script.bin): every record parsed into its event, the
// events run in file order, and the slots they fill drawn on the recording device at
// the times of the events, with the sample demo's scenes for Scene effects.
#include "FuzzSupport.h"

#include "effects/ActiveEffectList.h"
#include "effects/EffectLoadContext.h"
#include "effects/ScriptLoader.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"
#include "scene/SceneLibrary.h"

#include <span>

namespace {

// What a timeline may name: targets 1 to 4 of every size kind, the sample scenes
// with their geometries, and an empty texture list.
struct Program {
    Program()
        : device(fuzz::RecordingTarget::instance().context())
        , targets(device, targetsFile)
        , files(fuzz::fileTable(
              fuzz::dataFiles("scenes/",
                  { "scenes.bin", "fountain.scn", "hierarchy.scn", "orbit.scn", "arm.geo", "ball.geo",
                      "crate.geo", "floor.geo", "ground.geo", "moon.geo", "planet.geo", "sun.geo" }),
              "textures.bin", {}))
        , textures(device, *files, &targets)
        , render { device, targets, textures, nullptr, random, scratch }
    {
        SceneLibrary::instance().loadAll(fuzz::RecordingTarget::instance().sceneContext(files.get()));
    }

    static constexpr std::uint8_t targetsFile[] = { 0, 1, 1, 2, 3, 5 };
    DeviceContext device;
    TargetTable targets;
    std::unique_ptr<FileTable> files;
    TextureTable textures;
    RandomState random { 1 };
    RenderScratch scratch;
    RenderContext render;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Program program;
    const EffectLoadContext load { &SceneLibrary::instance(), program.files.get(), &program.device.device,
        &program.device.profile };
    ScriptEventList events;
    ActiveEffectList& slots = theActiveEffectList();
    slots.reset();
    fuzz::expectingErrors([&] {
        parseScript(std::span<const std::uint8_t>(data, size), events, load);
        IDirect3DDevice8& device = program.device.device;
        for (std::size_t i = 0; i < events.size(); ++i) {
            events[i].execute();
            program.targets.beginFrame();
            device.BeginScene();
            slots.drawSlots(program.render, events[i].time);
            device.EndScene();
        }
    });
    slots.reset();
    events.clear();
    fuzz::RecordingTarget::instance().reset();
    return 0;
}
