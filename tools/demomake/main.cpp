// demomake: turns a demo project folder into the packed player program and the
// music file beside it. It compiles the text sources with demoscript, gathers
// the data files, and packs everything with demopack.
#include "script/TextSource.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const usage = R"(usage: demomake PROJECT -o OUTPUT [options]

Builds the demo in the folder PROJECT into the program OUTPUT (the player with
the demo's data packed into it) and copies the music file beside OUTPUT.

The project folder (see demo/README.md):
  timeline.txt   the timeline, in demoscript's text form     -> demo_script.bin
  targets.txt    render targets and letterbox (optional)     -> targets.bin
  textures.txt   the pictures to load (optional)             -> textures.bin
  music.txt      the name of the music file (optional)       -> music.txt
  data/          pictures, text files, scenes: packed as they are, by their
                 paths relative to data/
  the music file named by music.txt (unless --music gives it)

Options:
  --music FILE    the music file to copy beside OUTPUT (default: the file that
                  music.txt names, in PROJECT)
  --extra DIR     more data files, packed like data/ (may be repeated)
  --player FILE   the player program to pack into (default: demopack's choice)
  --tools DIR     where demoscript and demopack are (default: beside demomake)
  --data-only     write the data file alone (for the player's --data option)
  --keep-stage DIR  gather the archive's files in DIR and keep them
)";

struct Options {
    fs::path project;
    fs::path output;
    fs::path music;
    std::vector<fs::path> extra;
    fs::path player;
    fs::path tools;
    fs::path keepStage;
    bool dataOnly = false;
};

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& text) { throw Failure { text }; }

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path.string());
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        fail("cannot write " + path.string());
}

// Runs a tool with its arguments, without a shell; fails with its name when it
// cannot start or does not succeed.
void runTool(const fs::path& program, const std::vector<std::string>& args)
{
    std::vector<std::string> all { program.string() };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + program.string());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            fail("lost " + program.string());
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program.filename().string() + " failed");
}

fs::path selfDirectory()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

// The archive's file names are compared without letter case (two files whose names
// differ only in case would overwrite each other), and a name in a folder may be
// written with either separator.
std::string folded(const std::string& name)
{
    std::string s = name;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return s;
}

void gatherData(const fs::path& from, const fs::path& stage, std::set<std::string>& names)
{
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        if (!entry.is_regular_file())
            continue;
        const fs::path relative = fs::relative(entry.path(), from);
        const std::string key = folded(relative.generic_string());
        if (!names.insert(key).second)
            fail("two data files are named " + relative.generic_string() + " (names ignore letter case)");
        fs::create_directories((stage / relative).parent_path());
        fs::copy_file(entry.path(), stage / relative, fs::copy_options::overwrite_existing);
    }
}

// The names that textures.txt lists (the second word of its "texture" lines, with
// the escapes of the text resolved, as demoscript reads them).
std::vector<std::string> textureNames(const std::string& text)
{
    std::vector<std::string> names;
    try {
        for (const TextLine& line : tokenizeTextSource(text))
            if (line.tokens.size() >= 2 && !line.tokens[0].quoted && line.tokens[0].text == "texture"
                && !line.tokens[1].hasKey())
                names.push_back(line.tokens[1].text);
    } catch (const TextSourceError& error) {
        fail("textures.txt: " + std::string(error.what()));
    }
    return names;
}

std::string trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

Options parse(int argc, char** argv)
{
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-o" || a == "--output")
            o.output = value(i);
        else if (a == "--music")
            o.music = value(i);
        else if (a == "--extra")
            o.extra.emplace_back(value(i));
        else if (a == "--player")
            o.player = value(i);
        else if (a == "--tools")
            o.tools = value(i);
        else if (a == "--keep-stage")
            o.keepStage = value(i);
        else if (a == "--data-only")
            o.dataOnly = true;
        else if (!a.empty() && a[0] != '-' && o.project.empty())
            o.project = a;
        else
            fail("unknown argument " + a);
    }
    if (o.project.empty() || o.output.empty())
        fail("a project folder and -o OUTPUT are needed");
    if (o.tools.empty())
        o.tools = selfDirectory();
    return o;
}

void make(const Options& o)
{
    if (!fs::is_directory(o.project))
        fail(o.project.string() + " is not a folder");
    if (!fs::is_regular_file(o.project / "timeline.txt"))
        fail(o.project.string() + " has no timeline.txt");
    const fs::path demoscript = o.tools / "demoscript";
    const fs::path demopack = o.tools / "demopack";

    // The stage: the folder whose files become the archive.
    const fs::path parent = fs::absolute(o.output).parent_path();
    fs::create_directories(parent);
    fs::path stage = o.keepStage;
    bool temporary = false;
    if (stage.empty()) {
        std::string pattern = (parent / ".demomake-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("cannot create a folder beside " + o.output.string());
        stage = pattern;
        temporary = true;
    } else {
        fs::create_directories(stage);
        if (!fs::is_empty(stage))
            fail("the stage folder " + stage.string() + " must be empty");
    }
    struct StageCleanup {
        fs::path path;
        bool active;
        ~StageCleanup()
        {
            std::error_code ignored;
            if (active)
                fs::remove_all(path, ignored);
        }
    } cleanup { stage, temporary };

    std::set<std::string> names;
    if (fs::is_directory(o.project / "data"))
        gatherData(o.project / "data", stage, names);
    for (const fs::path& extra : o.extra) {
        if (!fs::is_directory(extra))
            fail(extra.string() + " is not a folder");
        gatherData(extra, stage, names);
    }

    struct Source {
        const char* text;
        const char* binary;
        const char* kind;
        bool required;
    };
    for (const Source& s : { Source { "timeline.txt", "demo_script.bin", "script", true },
             Source { "targets.txt", "targets.bin", "targets", false },
             Source { "textures.txt", "textures.bin", "textures", false } }) {
        if (!fs::exists(o.project / s.text))
            continue;
        if (!names.insert(s.binary).second)
            fail(std::string("data/ holds a ") + s.binary + ", which " + s.text + " makes");
        runTool(demoscript, { "compile", "--kind", s.kind, (o.project / s.text).string(), (stage / s.binary).string() });
    }

    if (fs::exists(o.project / "textures.txt")) {
        for (const std::string& name : textureNames(readText(o.project / "textures.txt")))
            if (!names.count(folded(name)))
                fail("textures.txt names \"" + name + "\", which is not among the data files");
    }

    // music.txt: the name is written without the line end an editor leaves,
    // since the player opens exactly the name the file holds.
    fs::path musicFrom;
    std::string musicName;
    if (fs::exists(o.project / "music.txt")) {
        musicName = trimmed(readText(o.project / "music.txt"));
        if (musicName.empty() || musicName.find('/') != std::string::npos || musicName.find('\\') != std::string::npos
            || musicName == "." || musicName == "..")
            fail("music.txt must hold a plain file name (the music file lies beside the program)");
        writeText(stage / "music.txt", musicName);
        musicFrom = o.music.empty() ? o.project / musicName : o.music;
        if (!fs::is_regular_file(musicFrom))
            fail("the music file " + musicFrom.string() + " does not exist");
    } else if (!o.music.empty()) {
        fail("--music given, but the project has no music.txt naming it");
    }

    std::vector<std::string> pack { "build", stage.string(), "-o", o.output.string() };
    if (!o.player.empty())
        pack.insert(pack.end(), { "--player", o.player.string() });
    if (o.dataOnly)
        pack.push_back("--data-only");
    runTool(demopack, pack);

    if (!musicName.empty()) {
        const fs::path musicTo = fs::absolute(o.output).parent_path() / musicName;
        std::error_code error;
        if (!fs::exists(musicTo) || !fs::equivalent(musicFrom, musicTo, error))
            fs::copy_file(musicFrom, musicTo, fs::copy_options::overwrite_existing);
    }
    std::printf("demomake: %s%s%s\n", o.output.c_str(), musicName.empty() ? "" : " with ",
        musicName.empty() ? "" : (fs::absolute(o.output).parent_path() / musicName).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        make(parse(argc, argv));
    } catch (const Failure& f) {
        std::fprintf(stderr, "demomake: %s\n", f.text.c_str());
        if (argc < 2)
            std::fputs(usage, stderr);
        return 1;
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "demomake: %s\n", e.what());
        return 1;
    }
    return 0;
}
