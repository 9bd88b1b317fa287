// Every file of the data archive, extracted into memory at start-up and taken out by
// the loaders by name (lower case, backslash separators).
#pragma once

#include "archive/FileData.h"

#include <map>
#include <string>
#include <string_view>

class ArchiveStream;

class FileTable {
public:
    using Entries = std::map<std::string, FileData>;

    // Extracts the archive of the data file, or of the running program.
    FileTable();
    // Extracts the archive the stream reads; the caller closes the stream.
    explicit FileTable(ArchiveStream& stream);
    // A table of given files, named as a file block would name them (for tools and
    // for tests of the loaders).
    explicit FileTable(Entries entries);
    ~FileTable();
    FileTable(const FileTable&) = delete;
    FileTable& operator=(const FileTable&) = delete;

    // Moves the bytes of the named file (any letter case, '/' or '\' between folders)
    // into out.
    // A file's content can be taken once; a second take yields no bytes.
    bool take(std::string_view name, FileData& out);

    const Entries& entries() const { return entries_; }

    // How a file block's name is stored: A-Z lower-cased, '/' turned into '\'.
    static std::string fileBlockName(std::string_view name);

private:
    void extract(ArchiveStream& stream);
    void registerSelf();

    Entries entries_;
    FileTable* previous_ = nullptr;
};

// The table while one exists (the latest one built), else null. Loaders take their
// files from it.
FileTable* theFileTable();
