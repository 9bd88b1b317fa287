// demopack: packs a folder of demo data into the scrambled RAR archive that the player
// reads from its own program file (or from a data file), and lists or extracts such
// archives again.
#include "archive/ArchiveStream.h"
#include "archive/DataPack.h"
#include "archive/FileTable.h"
#include "platform/ExecutablePath.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace {

// Turns a command word into calls on the archive code: build packs a folder, list prints names and
// sizes, extract writes the files out. main strips the word and passes the rest to one function
// per command, whose result becomes the exit code. list and extract share one path, from
// openAnyArchive into a FileTable. Showing the usage gives 2, and anything thrown below main is
// printed and gives 1.
int usage()
{
    std::fprintf(stderr,
        "usage: demopack build DIR -o OUT [--player BIN] [--data-only] [--solid] [--store]\n"
        "       demopack list FILE\n"
        "       demopack extract FILE -o DIR\n"
        "\n"
        "build    packs every file under DIR (names relative to DIR) and writes the player\n"
        "         program followed by the scrambled archive (default player: the moonquarry\n"
        "         beside demopack); --data-only writes the scrambled archive alone, for the\n"
        "         player's --data option. Files are compressed unless --store is given;\n"
        "         --solid compresses them as one stream.\n"
        "list     prints the files of a packed program, a data file or a plain RAR archive\n"
        "extract  writes those files under DIR (never outside it)\n");
    return 2;
}

int build(const std::vector<std::string>& args)
{
    std::string dir, out, player;
    PackOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that lacks its value falls through every branch to the usage, since the folder
        // branch refuses a leading dash. A second folder ends there too.
        if (a == "-o" && i + 1 < args.size())
            out = args[++i];
        else if (a == "--player" && i + 1 < args.size())
            player = args[++i];
        else if (a == "--data-only")
            options.dataOnly = true;
        else if (a == "--solid")
            options.solid = true;
        else if (a == "--store")
            options.store = true;
        else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else
            return usage();
    }
    if (dir.empty() || out.empty())
        return usage();
    // With --data-only the player path stays empty, even when --player was given.
    if (!options.dataOnly)
        options.player = player.empty() ? executableDirectory() + "/moonquarry" : player;
    const PackSummary summary = packDirectory(dir, out, options);
    std::printf("%s: %zu files, %llu bytes packed into %llu (archive %llu bytes)\n", out.c_str(), summary.files,
        static_cast<unsigned long long>(summary.unpackedBytes), static_cast<unsigned long long>(summary.outputBytes),
        static_cast<unsigned long long>(summary.archiveBytes));
    return 0;
}

int list(const std::string& file)
{
    // Declared before the table built from it, so the stream is destroyed after the table.
    auto stream = openAnyArchive(file);
    FileTable table(*stream);
    for (const auto& [name, data] : table.entries())
        std::printf("%12zu  %s\n", data.size(), name.c_str());
    return 0;
}

int extract(const std::vector<std::string>& args)
{
    std::string file, dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            dir = args[++i];
        else if (file.empty())
            file = args[i];
        else
            return usage();
    }
    if (file.empty() || dir.empty())
        return usage();
    auto stream = openAnyArchive(file);
    FileTable table(*stream);
    // The archive is closed before any file is written; extractTable gets just the table and the
    // folder.
    stream->close();
    const ExtractSummary summary = extractTable(table, dir);
    // Refused names are reported one by one and make the exit code 1, while the count of files
    // written is still printed.
    for (const std::string& name : summary.refused)
        std::fprintf(stderr, "demopack: refused to write %s outside %s\n", name.c_str(), dir.c_str());
    std::printf("%zu files written to %s\n", summary.written, dir.c_str());
    return summary.refused.empty() ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // The empty test comes first because args[0] needs at least one argument.
    if (args.empty() || args[0] == "--help" || args[0] == "-h")
        return usage();
    const std::string command = args[0];
    args.erase(args.begin());
    try {
        if (command == "build")
            return build(args);
        // list takes exactly one file; any other count falls through to the usage below.
        if (command == "list" && args.size() == 1)
            return list(args[0]);
        if (command == "extract")
            return extract(args);
        // Reached by an unknown command as well as by list with the wrong count.
        return usage();
    } catch (const char* text) {
        // Three kinds of exception are caught: C strings, std::string and std::exception. Each
        // handler prints its text and runs on to the shared return of 1.
        std::fprintf(stderr, "demopack: %s\n", text);
    } catch (const std::string& text) {
        std::fprintf(stderr, "demopack: %s\n", text.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "demopack: %s\n", e.what());
    }
    return 1;
}
