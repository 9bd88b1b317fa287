// textures.bin: every record read and its picture loaded onto the recording device
// from a file table holding a few small pictures of each kind (fuzz/data), then bound
// to a stage; the target names bound to a table of targets.
#include "FuzzSupport.h"

#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz::Files pictures
        = fuzz::dataFiles("", { "a.png", "b.dds", "c.tga", "d.bmp", "e.jpg", "sub/f.png" });
    fuzz::RecordingTarget& target = fuzz::RecordingTarget::instance();
    {
        static const std::uint8_t targetsFile[] = { 0, 0, 1, 5 };
        TargetTable targets(target.context(), targetsFile);
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(pictures, "textures.bin", fuzz::Bytes(data, data + size));
        fuzz::expectingErrors([&] {
            TextureTable table(target.context(), *files, &targets);
            for (const auto& [name, texture] : table.files())
                if (texture->texture)
                    TextureTable::applyToStage(target.device(), *texture, 0);
        });
    }
    target.reset();
    return 0;
}
