// demomake: turns a demo project folder into the packed player program and the
// music file beside it. It compiles the project as the player's --project does and
// packs what that makes with demopack.
#include "app/project/ProjectCompiler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Compiles a project into named files in memory, lays them out in a stage folder, runs demopack on
// that folder and puts the music beside the result. parse turns the command line into an Options,
// and make carries out the steps in that order. Errors found here travel as Failure exceptions to
// main, which prints them, like the compiler's and the filesystem's own, and returns 1. The stage
// lies beside the output unless the user names one, and a temporary stage is removed however make
// ends, exceptions included.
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
  scenes/scenes.txt  scenes in scenetool's text (optional)   -> scenes.bin, .scn, .geo
  music.txt      the name of the music file (optional)       -> music.txt
  data/          pictures, text files, scenes: packed as they are, by their
                 paths relative to data/
  the music file named by music.txt (unless --music gives it)

Options:
  --music FILE    the music file to copy beside OUTPUT (default: the file that
                  music.txt names, in PROJECT)
  --extra DIR     more data files, packed like data/ (may be repeated)
  --player FILE   the player program to pack into (default: demopack's choice)
  --tools DIR     where demopack is (default: beside demomake)
  --data-only     write the data file alone (for the player's --data option)
  --keep-stage DIR  gather the archive's files in DIR and keep them
)";

// An empty path means that the option was not given. parse fills in tools itself; make acts on an
// empty player or keepStage.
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

// Has no base class, so a handler for std::exception does not take it; main needs the separate
// catch.
struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& text)
{
    throw Failure { text };
}

// Runs a tool with its arguments, without a shell; fails with its name when it
// cannot start or does not succeed.
void runTool(const fs::path& program, const std::vector<std::string>& args)
{
    // argv points into these strings, so the list must be complete before the pointers are taken
    // and must live until the spawn.
    std::vector<std::string> all { program.string() };
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all)
        argv.push_back(a.data());
    // The spawned program finds the end of its arguments by this null.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Takes the program as a path, without searching PATH, and returns an error number instead of
    // setting errno.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        fail("cannot run " + program.string());
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR only means waiting
    // again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            fail("lost " + program.string());
    }
    // A child ended by a signal counts as failed too; the exit status has a meaning only after
    // WIFEXITED.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(program.filename().string() + " failed");
}

// Follows Linux's link to the running program, and falls back on the current folder when that
// cannot be read.
fs::path selfDirectory()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

// Where an archive file goes in the stage: a name that would lead out of it (absolute,
// or with a ".." part) is refused, so that nothing is written beyond the stage.
fs::path stagePath(const fs::path& stage, const std::string& name)
{
    const fs::path relative(name);
    // Judges the name part by part: "scenes/a.scn" passes, while "/a", "../a", "scenes/../a" and
    // the empty name fail.
    bool inside = !name.empty() && relative.is_relative();
    for (const fs::path& part : relative)
        inside = inside && part != ".." && part != ".";
    if (!inside)
        fail("the archive name \"" + name + "\" would be written outside the stage folder");
    return stage / relative;
}

// Writes a new file; an existing file or link in its place is an error, never followed.
void writeNewFile(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    // O_EXCL makes the open fail when the name exists, so two archive files with one name end the
    // build instead of the second replacing the first. O_CLOEXEC keeps the descriptor out of
    // started programs.
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        fail("cannot create " + path.string() + " (" + std::strerror(errno) + ")");
    std::size_t done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes, so the loop goes on from done until all are
        // written.
        const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved first because close may change it. A write of 0 bytes sets no errno
            // and is reported as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            ::close(file);
            fail("cannot write " + path.string() + " (" + std::strerror(error) + ")");
        }
        done += std::size_t(n);
    }
    // Some filesystems report a failed write only on close.
    if (::close(file) != 0)
        fail("cannot write " + path.string() + " (" + std::strerror(errno) + ")");
}

void writeStaged(const fs::path& stage, const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const fs::path path = stagePath(stage, name);
    // Archive names may hold folders: "scenes/a.scn" needs scenes made first.
    fs::create_directories(path.parent_path());
    writeNewFile(path, bytes);
}

// Copies the music beside the program through a new file renamed over the name: a link
// of that name is replaced, never written through to a file elsewhere.
void placeMusic(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // When the project lies in the output folder, source and target can be the same file, and
    // nothing needs copying.
    if (fs::exists(to, error) && fs::equivalent(from, to, error))
        return;
    // Lies in the target's own folder so that the rename stays within one filesystem and swaps the
    // file in a single step; the process id keeps parallel runs apart.
    const fs::path partial
        = to.parent_path() / ("." + to.filename().string() + ".demomake-" + std::to_string(getpid()));
    // copy_file refuses an existing target, so a leftover of that name is cleared first.
    fs::remove(partial, error);
    try {
        fs::copy_file(from, partial);
        fs::rename(partial, to);
    } catch (...) {
        // This form of remove reports through error and does not throw, so the exception passed on
        // is the one from the copy or the rename.
        fs::remove(partial, error);
        throw;
    }
}

Options parse(int argc, char** argv)
{
    Options o;
    // Moves the caller's index on to the value, so the loop does not read it again as an argument:
    // for "-o out" at i = 1 it returns argv[2] and leaves i at 2.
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
    // Checked after the loop because the arguments may come in any order.
    if (o.project.empty() || o.output.empty())
        fail("a project folder and -o OUTPUT are needed");
    if (o.tools.empty())
        o.tools = selfDirectory();
    return o;
}

void make(const Options& o)
{
    // Compiling comes first, so a faulty project is reported before the folders below are made.
    const CompiledProject project = compileProject(ProjectSources { o.project, o.extra, o.music });
    const fs::path demopack = o.tools / "demopack";

    // The stage: the folder whose files become the archive.
    const fs::path parent = fs::absolute(o.output).parent_path();
    // The path was made absolute because a bare name such as "demo" has an empty parent.
    fs::create_directories(parent);
    fs::path stage = o.keepStage;
    bool temporary = false;
    if (stage.empty()) {
        // mkdtemp replaces the six X characters in place, so it needs a buffer it can write to,
        // and pattern then holds the real name.
        std::string pattern = (parent / ".demomake-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            fail("cannot create a folder beside " + o.output.string());
        stage = pattern;
        temporary = true;
    } else {
        fs::create_directories(stage);
        // The whole folder gets packed, so stray files would end up in the archive, and old ones
        // would make writeNewFile fail.
        if (!fs::is_empty(stage))
            fail("the stage folder " + stage.string() + " must be empty");
    }
    // Removes the stage in its destructor, so that a failed write or a failed demopack cleans up
    // too. The error code keeps remove_all from throwing there, which would end the program. A
    // folder from --keep-stage has active false and stays.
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

    for (const auto& [name, bytes] : project.files)
        writeStaged(stage, name, bytes);

    std::vector<std::string> pack { "build", stage.string(), "-o", o.output.string() };
    if (!o.player.empty())
        pack.insert(pack.end(), { "--player", o.player.string() });
    if (o.dataOnly)
        pack.push_back("--data-only");
    runTool(demopack, pack);

    // The music follows the packing, so a failed demopack leaves music already in place untouched.
    if (!project.musicName.empty())
        placeMusic(project.musicPath, parent / project.musicName);
    std::printf("demomake: %s%s%s\n", o.output.c_str(), project.musicName.empty() ? "" : " with ",
        project.musicName.empty() ? "" : (parent / project.musicName).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Help that was asked for goes to stdout with code 0; after an error the usage goes to stderr.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    try {
        make(parse(argc, argv));
    } catch (const Failure& f) {
        std::fprintf(stderr, "demomake: %s\n", f.text.c_str());
        // The full usage follows the message only when there were no arguments, so that it does
        // not bury other errors.
        if (argc < 2)
            std::fputs(usage, stderr);
        return 1;
    } catch (const ProjectError& e) {
        std::fprintf(stderr, "demomake: %s\n", e.what());
        return 1;
    } catch (const fs::filesystem_error& e) {
        std::fprintf(stderr, "demomake: %s\n", e.what());
        return 1;
    }
    return 0;
}
