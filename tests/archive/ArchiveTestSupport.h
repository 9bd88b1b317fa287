// Helpers of the data-archive tests: temporary folders, data files made from archive
// bytes, and the verdict of reading one.
#pragma once

#include "archive/ArchiveStream.h"
#include "archive/DataPack.h"
#include "archive/FileTable.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace archive_test {

using Bytes = std::vector<std::uint8_t>;

// Owns a fresh folder and removes it with all its content when it goes out of scope. Helpers take
// it by reference, because the destructor of a copy would delete the folder as well.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp replaces the six X in place, so it needs this writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "moonquarry-archive-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Creates missing parent folders and replaces an existing file, so a test may reuse one path.
inline void writeFile(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A file that cannot be opened reads as empty.
inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A data file (scrambled archive and trailer) after an optional program image.
inline std::string writeDataFile(const TempDir& dir, const Bytes& archive, const Bytes& program = {})
{
    // The program comes first, so the archive starts at program.size(). The file name is fixed: a
    // second call with the same folder overwrites the first file.
    Bytes out = program;
    appendScrambledArchive(out, archive);
    const std::string path = dir / "data.bin";
    writeFile(path, out);
    return path;
}

// "ok" or the text the table threw.
inline std::string verdictOf(const std::string& dataFile, FileTable::Entries* entries = nullptr)
{
    try {
        ArchiveStream stream(dataFile);
        FileTable table(stream);
        // The table ends with this function, so the caller's entries are built anew. They are
        // added to what the map already holds.
        if (entries)
            for (const auto& [name, data] : table.entries())
                (*entries)[name] = FileData(data.data(), data.size());
        return "ok";
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    }
}

// The folder is gone on return; just the verdict and the entries remain.
inline std::string verdictOf(const Bytes& archive, FileTable::Entries* entries = nullptr)
{
    TempDir dir;
    return verdictOf(writeDataFile(dir, archive), entries);
}

inline Bytes contentOf(const FileData& data) { return Bytes(data.begin(), data.end()); }

// Deterministic pseudo-random bytes.
inline Bytes noise(std::size_t size, std::uint32_t seed)
{
    // A linear congruential generator that relies on unsigned wrap-around. The top byte is used
    // because the low bits of such a generator repeat after short periods. Equal seeds give equal
    // bytes.
    Bytes out(size);
    for (auto& b : out) {
        seed = seed * 1664525u + 1013904223u;
        b = std::uint8_t(seed >> 24);
    }
    return out;
}

} // namespace archive_test
