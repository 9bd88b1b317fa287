// The block walk of a plain RAR archive: every file extracted into the file table
// (stored ones directly, compressed ones through the UnRAR library), or the archive
// refused with its text.
#include "FuzzSupport.h"
#include "MemoryFile.h"

#include "archive/ArchiveStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::MemoryFile file(data, size);
    fuzz::expectingErrors([&] {
        ArchiveStream stream(file.path(), ArchiveStream::Layout::plain);
        FileTable table(stream);
        FileData first;
        if (!table.entries().empty())
            table.take(table.entries().begin()->first, first);
    });
    return 0;
}
