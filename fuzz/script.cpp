// The binary timeline (demo_script.bin): every record parsed into its event, the
// events run in file order, and the slots they fill drawn on the recording device
// at the times of the events.
#include "FuzzSupport.h"

#include "effects/ActiveEffectList.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "script/ScriptLoader.h"

#include <span>

namespace {

struct Program {
    Program()
    {
        fuzz::RecordingDisplay::instance();
        // Targets 1 to 4 of every size kind, and an empty texture list: the effects
        // find what a timeline may name.
        const fuzz::Bytes targetsFile = { 0, 1, 1, 2, 3, 5 };
        targets = std::make_unique<TargetTable>(targetsFile);
        files = fuzz::fileTable({}, "textures.bin", {});
        textures = std::make_unique<TextureTable>();
    }
    std::unique_ptr<TargetTable> targets;
    std::unique_ptr<FileTable> files;
    std::unique_ptr<TextureTable> textures;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Program program;
    ScriptEventList events;
    ActiveEffectList& slots = theActiveEffectList();
    slots.reset();
    fuzz::expectingErrors([&] {
        parseScript(std::span<const std::uint8_t>(data, size), events);
        IDirect3DDevice8* device = theDevice();
        for (std::size_t i = 0; i < events.size(); ++i) {
            events[i].execute();
            program.targets->beginFrame();
            device->BeginScene();
            slots.drawSlots(events[i].time);
            device->EndScene();
        }
    });
    slots.reset();
    events.clear();
    fuzz::RecordingDisplay::instance().reset();
    return 0;
}
