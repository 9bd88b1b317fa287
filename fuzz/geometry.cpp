// A geometry file: read and interleaved, placed into the scene library's shared
// buffers on the recording device beside a sample geometry, and listed by
// `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "scene/SceneLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::Files sample = fuzz::dataFiles("scenes/", { "crate.geo" });
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    fuzz::expectingErrors([&] { readGeometryFile("fuzz.geo", data, size); });
    {
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(sample, "fuzz.geo", fuzz::Bytes(data, data + size));
        SceneLibrary library;
        fuzz::expectingErrors([&] {
            library.registerGeometry("crate.geo");
            library.registerGeometry("fuzz.geo");
            library.loadGeometries(target.sceneContext(files.get()));
        });
    }
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::Geometry, listing);
    target.reset();
    return 0;
}
