// What compiling a project read and made, kept from one compile to the next: a compile
// after a save reads again only the files whose size, write time or file node changed,
// and compiles again only the texts whose bytes changed.
#pragma once

#include "script/ScriptText.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ProjectCache {
public:
    using Bytes = std::vector<std::uint8_t>;

    // What one text compiles to: the files it makes, and for the timeline its outline.
    struct Compiled {
        std::map<std::string, Bytes> files;
        ScriptTextOutline outline;
    };

    // The file's bytes; throws ProjectError when it cannot be read.
    const Bytes& read(const std::filesystem::path& path);
    // What `text`, the content of the source file `source`, compiles to: made by
    // `compile` unless the text is the one compiled last under that source.
    const Compiled& compiled(
        const std::string& source, const std::string& text, const std::function<Compiled()>& compile);

    // Forgets the files and texts not used since the last call (those that left the
    // project), so that the cache holds one project's worth.
    void sweep();
    // How many times a file was read from its folder, and a text compiled.
    std::size_t filesRead() const { return filesRead_; }
    std::size_t textsCompiled() const { return textsCompiled_; }

private:
    // What tells a file's content changed without reading it.
    struct Stamp {
        std::uintmax_t device = 0, node = 0, size = 0;
        std::int64_t modified = 0, changed = 0; // nanoseconds
        bool operator==(const Stamp&) const = default;
    };
    struct File {
        Stamp stamp;
        Bytes bytes;
        bool used = false;
    };
    struct Text {
        std::string text;
        Compiled out;
        bool made = false;
        bool used = false;
    };

    std::map<std::string, File> files_;
    std::map<std::string, Text> texts_;
    std::size_t filesRead_ = 0;
    std::size_t textsCompiled_ = 0;
};
