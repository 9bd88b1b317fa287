// Positioned reads of the data archive that travels at the end of the program file
// (or in a separate data file): finds it through the length trailer and returns its
// bytes unscrambled, reporting loading progress as it goes.
#pragma once

#include "platform/LoadingProgress.h"

#include <cstdint>
#include <string>

// The file read instead of the running program when set (the player's --data FILE);
// an empty path restores the default. Read by ArchiveStream's default constructor.
void setArchiveDataFile(std::string path);
const std::string& archiveDataFile();

class ArchiveStream {
public:
    enum class Layout {
        // Scrambled archive followed by the 4-byte length trailer, at the file's end.
        scrambled,
        // A plain archive that fills the whole file (tools read such archives too).
        plain,
    };

    // The data file if one was set, else the running program.
    ArchiveStream();
    explicit ArchiveStream(const std::string& path, Layout layout = Layout::scrambled);
    virtual ~ArchiveStream();
    ArchiveStream(const ArchiveStream&) = delete;
    ArchiveStream& operator=(const ArchiveStream&) = delete;

    // Absolute offsets in the file, not in the archive.
    virtual std::uint64_t tell();
    virtual void seek(std::uint64_t offset);
    // Reads exactly count bytes (unscrambled); anything less throws "Data file is corrupt".
    virtual void read(void* buffer, std::uint32_t count);

    void close();
    // Where reads report how far through the archive they are, in steps of 9 points.
    void setProgress(LoadingProgress progress) { progress_ = std::move(progress); }

    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return end_; }
    std::uint64_t position() const { return position_; }
    int lastReported() const { return lastReported_; }

private:
    void open(const std::string& path, Layout layout);

    int file_ = -1;
    bool scrambled_ = true;
    std::uint64_t start_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t position_ = 0;
    int lastReported_ = 0;
    LoadingProgress progress_;
};
