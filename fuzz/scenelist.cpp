// scenes.bin: every entry read with its overrides, the scenes it names loaded from
// the sample demo's scene and geometry files (fuzz/data/scenes), then their
// geometries; and the file listed by `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "scene/SceneLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::pair<std::string, fuzz::Bytes>> sample = [] {
        std::vector<std::pair<std::string, fuzz::Bytes>> files;
        for (const char* name : { "fountain.scn", "hierarchy.scn", "orbit.scn", "arm.geo", "ball.geo",
                 "crate.geo", "floor.geo", "ground.geo", "moon.geo", "planet.geo", "sun.geo" })
            files.emplace_back(name, fuzz::readFile(fuzz::dataPath(std::string("scenes/") + name)));
        return files;
    }();
    fuzz::RecordingDisplay& display = fuzz::RecordingDisplay::instance();
    {
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(sample, "scenes.bin", fuzz::Bytes(data, data + size));
        fuzz::expectingErrors([&] { SceneLibrary::instance().loadAll(); });
        SceneLibrary::destroyInstance();
    }
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::SceneList, listing);
    display.reset();
    return 0;
}
