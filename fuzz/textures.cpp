// textures.bin: every record read and its picture loaded onto the recording device
// from a file table holding a few small pictures of each kind (fuzz/data).
#include "FuzzSupport.h"

#include "gpu/TextureTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<std::pair<std::string, fuzz::Bytes>> pictures = [] {
        std::vector<std::pair<std::string, fuzz::Bytes>> files;
        for (const char* name : { "a.png", "b.dds", "c.tga", "d.bmp", "e.jpg", "sub/f.png" })
            files.emplace_back(name, fuzz::readFile(fuzz::dataPath(name)));
        return files;
    }();
    fuzz::RecordingDisplay& display = fuzz::RecordingDisplay::instance();
    {
        std::unique_ptr<FileTable> files
            = fuzz::fileTable(pictures, "textures.bin", fuzz::Bytes(data, data + size));
        fuzz::expectingErrors([&] {
            TextureTable table;
            for (const auto& [name, texture] : table.files())
                if (texture->texture)
                    TextureTable::applyToStage(*texture, 0);
        });
    }
    display.reset();
    return 0;
}
