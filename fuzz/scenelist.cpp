// scenes.bin: every entry read with its overrides, the scenes it names loaded from
// the sample demo's scene and geometry files (fuzz/data/scenes), then their
// geometries; and the file listed by `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "scene/SceneLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::Files sample = fuzz::dataFiles("scenes/",
        { "fountain.scn", "hierarchy.scn", "orbit.scn", "arm.geo", "ball.geo", "crate.geo", "floor.geo",
            "ground.geo", "moon.geo", "planet.geo", "sun.geo" });
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    {
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(sample, "scenes.bin", fuzz::Bytes(data, data + size));
        SceneLibrary library;
        fuzz::expectingErrors([&] { library.loadAll(target.sceneContext(files.get())); });
    }
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::SceneList, listing);
    target.reset();
    return 0;
}
