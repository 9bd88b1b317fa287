// What demopack does, as functions the tests can call too: collect a folder, write
// the archive, scramble it behind a player program or into a data file, and read
// any of these back (or a plain RAR archive), extracting only inside a folder.
#pragma once

#include "archive/ArchiveStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class FileTable;

struct PackFile {
    std::string name; // relative, backslash separators
    std::vector<std::uint8_t> data;
    std::uint32_t dosTime = 0x21000000u;
};

struct PackOptions {
    bool solid = false;
    bool store = false;
    bool dataOnly = false;
    std::string player; // program written in front of the archive unless dataOnly
};

struct PackSummary {
    std::size_t files = 0;
    std::uint64_t unpackedBytes = 0;
    std::uint64_t archiveBytes = 0;
    std::uint64_t outputBytes = 0;
};

// Every regular file under dir, sorted by name.
std::vector<PackFile> collectFiles(const std::string& dir);
std::vector<std::uint8_t> buildArchive(const std::vector<PackFile>& files, bool solid, bool store);
// Appends the scrambled archive and its length trailer.
void appendScrambledArchive(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& archive);
// Writes out (atomically; executable unless dataOnly).
PackSummary packDirectory(const std::string& dir, const std::string& out, const PackOptions& options);

// A packed program, a data file, or a plain RAR archive (recognised by its marker).
std::unique_ptr<ArchiveStream> openAnyArchive(const std::string& path);

struct ExtractSummary {
    std::size_t written = 0;
    std::vector<std::string> refused; // names that would leave the folder
};
// Writes every file of the table under dir. Names are split at both separators;
// names with ".." parts or drive letters are refused, and no symbolic link inside
// dir is followed.
ExtractSummary extractTable(const FileTable& table, const std::string& dir);
