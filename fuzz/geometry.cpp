// A geometry file: read and interleaved, placed into the scene library's shared
// buffers on the recording device beside a sample geometry, and listed by
// `scenetool dump`.
#include "FuzzSupport.h"

#include "../tools/scenetool/SceneDump.h"
#include "scene/SceneLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::pair<std::string, fuzz::Bytes>> sample
        = { { "crate.geo", fuzz::readFile(fuzz::dataPath("scenes/crate.geo")) } };
    fuzz::RecordingDisplay& display = fuzz::RecordingDisplay::instance();
    fuzz::expectingErrors([&] { readGeometryFile("fuzz.geo", data, size); });
    {
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(sample, "fuzz.geo", fuzz::Bytes(data, data + size));
        fuzz::expectingErrors([&] {
            SceneLibrary& library = SceneLibrary::instance();
            library.registerGeometry("crate.geo");
            library.registerGeometry("fuzz.geo");
            library.loadGeometries();
        });
        SceneLibrary::destroyInstance();
    }
    std::string listing;
    dumpFile(fuzz::Bytes(data, data + size), DumpKind::Geometry, listing);
    display.reset();
    return 0;
}
