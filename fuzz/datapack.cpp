// The data file as the player and demopack find it: a packed program, a data file
// or a plain archive, recognised, unscrambled through its length trailer and walked.
// An odd first byte reads the rest as an archive and packs it behind a small program
// first, so that changes to the archive's structure reach the walk through the
// scrambling.
#include "FuzzSupport.h"
#include "MemoryFile.h"

#include "archive/DataPack.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Bytes bytes;
    if (size > 0 && (data[0] & 1)) {
        bytes = { '#', '!', 'p', 'l', 'a', 'y', 'e', 'r', '\n' };
        appendScrambledArchive(bytes, fuzz::Bytes(data + 1, data + size));
    } else {
        bytes.assign(data, data + size);
    }
    fuzz::MemoryFile file(bytes.data(), bytes.size());
    fuzz::expectingErrors([&] {
        std::unique_ptr<ArchiveStream> stream = openAnyArchive(file.path());
        FileTable table(*stream);
    });
    return 0;
}
