// scenetool: makes the scene data of a demo (scene files, geometry files and
// scenes.bin) from models or from a text description, and lists such files.
#include "ProjectImport.h"
#include "SceneCheck.h"
#include "SceneDump.h"
#include "SceneImport.h"
#include "SceneOutput.h"
#include "scene/SceneText.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const usage = R"(usage: scenetool import MODEL -o DIR|--into PROJECT [--name NAME]
                              [--animation NAME] [--no-default-light]
       scenetool build SOURCE.txt -o DIR
       scenetool dump FILE [--kind scene|geometry|list]
       scenetool --help

import  reads a model (glTF 2.0, FBX, OBJ, Collada, 3DS, ... through Assimp) and writes
        NAME.scn, its geometry files NAME_*.geo, scenes.bin with one entry for the
        scene, scenes.txt (that entry as build text), textures.txt (texture lines
        for demoscript's textures.bin text) and NAME_objects.txt (each object record:
        index, kind, parent, source name). Whatever the files cannot hold is listed
        as a warning. NAME defaults to the model's file name without extension. A model
        without lights gets a key light unless --no-default-light is given. --animation
        picks one of the model's animations by name (or #N, N from 0); without it a model
        with several plays the first, and the others are listed.
        With --into, the scene goes into a demo project folder instead: NAME.scn, its
        geometry and its textures into PROJECT/data, its entry into
        PROJECT/scenes/scenes.txt and its texture lines into PROJECT/textures.txt; other
        entries and lines are kept. Importing again replaces the scene's own files and
        entry (and removes files of the earlier import that the new one lacks).
        Either way nothing is written when the player would refuse the scene.
build   writes the same files from a text description (see below).
dump    prints a scene file, a geometry file or scenes.bin; on a damaged file the last
        line names the field and offset where it breaks (exit status 1).
)";

// Binary mode keeps line ends and other bytes as they are on disk, and the stream buffer iterators
// do not skip white space. An empty file counts as read and gives an empty vector, so callers have
// to cope with zero bytes.
bool readFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Returns the exit status as well as printing, so that callers can write return fail(...) for any
// error.
int fail(const std::string& message)
{
    std::fprintf(stderr, "scenetool: %s\n", message.c_str());
    return 1;
}

// One set of arguments serves all the commands; each command checks for itself which ones it
// needs. An empty string means the option was not given, so --name "" has the same effect as
// leaving --name out.
struct Arguments {
    std::vector<std::string> positional;
    std::string output;
    std::string into;
    std::string name;
    std::string animation;
    std::string kind;
    bool noDefaultLight = false;
};

// Starts at 2 because argv[0] is the program and argv[1] the command. Options and positional
// arguments may be mixed in any order, and when an option is repeated the last value wins.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error)
{
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // see it again. The value is taken even when it starts with a dash: in "-o --name" the
        // output becomes "--name". Only an option at the very end lacks a value.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (a == "-o" || a == "--output") {
            if (!value(args.output))
                return false;
        } else if (a == "--into") {
            if (!value(args.into))
                return false;
        } else if (a == "--name") {
            if (!value(args.name))
                return false;
        } else if (a == "--animation") {
            if (!value(args.animation))
                return false;
        } else if (a == "--kind") {
            if (!value(args.kind))
                return false;
        } else if (a == "--no-default-light") {
            // A lone "-" also ends up in the next branch as an unknown option, while an empty
            // argument counts as positional.
            args.noDefaultLight = true;
        } else if (!a.empty() && a[0] == '-') {
            error = "unknown option " + a;
            return false;
        } else {
            args.positional.push_back(a);
        }
    }
    return true;
}

void printWarnings(const std::vector<std::string>& warnings)
{
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "scenetool: warning: %s\n", warning.c_str());
}

// A model of several animations plays the first unless told otherwise: which one, and
// the names that --animation takes for the others.
void sayWhichAnimation(const std::string& model)
{
    std::vector<std::string> names;
    // This is only a notice after a successful import, so a failure to list the names is dropped
    // rather than reported. With fewer than two animations there is nothing to choose.
    std::string error;
    if (!listAnimations(model, names, error) || names.size() < 2)
        return;
    std::string others;
    // Starts at 1 because the first name is the one imported. Names walk, run, idle give "run",
    // "idle", with the comma placed before every name but the first of the others.
    for (std::size_t i = 1; i < names.size(); ++i)
        others += (i > 1 ? ", \"" : "\"") + names[i] + "\"";
    std::printf("%s has %zu animations: \"%s\" is imported; the others (choose one with --animation): %s\n",
        model.c_str(), names.size(), names.front().c_str(), others.c_str());
}

// What the player would say of the imported scene; empty when it loads.
std::string refusal(const SceneProject& project)
{
    // The project is turned into its output files in memory and the check runs on those, so
    // nothing is written. A text thrown while making the files counts as a refusal just like one
    // returned by the check.
    try {
        return checkSceneFiles(project, sceneProjectFiles(project));
    } catch (const std::string& text) {
        return text;
    }
}

int finishProject(const SceneProject& project, const std::string& output)
{
    // Printed before writing, so the warnings are seen even when the write then fails.
    printWarnings(project.warnings);
    std::string error;
    if (!writeSceneProject(project, output, error))
        return fail(error);
    for (const auto& scene : project.scenes)
        std::printf("%s: %zu materials, %zu objects\n", scene.entry.name.c_str(), scene.file.materials.size(),
            scene.file.objects.size());
    std::printf("%zu geometry files, %zu textures written to %s\n", project.geometries.size(), project.textures.size(),
        output.c_str());
    return 0;
}

// Counterpart of finishProject for --into. The result is filled in by writeIntoProject and
// supplies the file count, whether the entry was replaced, and the names removed, so it is read
// only after that call.
int finishInto(const SceneProject& project, const std::string& folder, const std::string& model)
{
    ProjectImportResult result;
    std::string error;
    // The outcome is kept until both sets of warnings are out, so those gathered during a failed
    // write are shown ahead of the error.
    const bool written = writeIntoProject(project, folder, model, result, error);
    printWarnings(project.warnings);
    printWarnings(result.warnings);
    if (!written)
        return fail(error);
    // Needs at least one scene in the project; front() on an empty vector is undefined. Only the
    // import command comes here, after importModel has succeeded.
    const SceneProjectScene& scene = project.scenes.front();
    std::printf("%s: %zu materials, %zu objects; %zu files written to %s/data; its entry %s in "
                "scenes/scenes.txt\n",
        scene.entry.name.c_str(), scene.file.materials.size(), scene.file.objects.size(),
        result.written.size(), folder.c_str(), result.entryReplaced ? "replaced" : "added");
    for (const std::string& name : result.removed)
        std::printf("removed %s/data/%s (the earlier import's)\n", folder.c_str(), name.c_str());
    std::printf("play it with a timeline line such as:  0 start Scene lead=0 duration=10000 target=0 slot=5 "
                "\"%s\" 0\n",
        scene.entry.name.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The count is tested first, so argv[1] is not read when it is absent. Running without
    // arguments is a usage error: the help goes to stderr and the status is 2. Asked-for help goes
    // to stdout with status 0. Help is recognised only in first place; "import --help" fails as an
    // unknown option.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        std::fputs(usage, argc < 2 ? stderr : stdout);
        std::fputs("\n", argc < 2 ? stderr : stdout);
        std::fputs(sceneTextHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    const std::string command = argv[1];
    Arguments args;
    std::string error;
    // Options are parsed before the command is looked at, so a bad option is reported ahead of an
    // unknown command.
    if (!parseArguments(argc, argv, args, error))
        return fail(error);

    if (command == "dump") {
        if (args.positional.size() != 1)
            return fail("dump needs one file");
        std::vector<std::uint8_t> bytes;
        if (!readFile(args.positional[0], bytes))
            return fail("cannot read " + args.positional[0]);
        // The guess from the contents is only the default; a --kind value replaces it, and an
        // unknown value is an error rather than a fall back to the guess.
        DumpKind kind = guessDumpKind(bytes);
        if (args.kind == "scene")
            kind = DumpKind::Scene;
        else if (args.kind == "geometry")
            kind = DumpKind::Geometry;
        else if (args.kind == "list")
            kind = DumpKind::SceneList;
        else if (!args.kind.empty())
            return fail("--kind is scene, geometry or list");
        std::string out;
        // The text is printed whether or not the dump succeeded, so a damaged file still shows
        // what was gathered from it; only the exit status differs.
        const bool ok = dumpFile(bytes, kind, out);
        std::fputs(out.c_str(), stdout);
        return ok ? 0 : 1;
    }
    if (command == "build") {
        if (args.positional.size() != 1 || args.output.empty())
            return fail("build needs SOURCE and -o DIR");
        std::vector<std::uint8_t> bytes;
        if (!readFile(args.positional[0], bytes))
            return fail("cannot read " + args.positional[0]);
        SceneProject project;
        if (!parseSceneText(std::string(bytes.begin(), bytes.end()), project, error, args.positional[0]))
            return fail(args.positional[0] + ": " + error);
        return finishProject(project, args.output);
    }
    if (command == "import") {
        // The two tests are equal when both folders are given or when neither is, so this demands
        // exactly one of -o and --into.
        if (args.positional.size() != 1 || args.output.empty() == args.into.empty())
            return fail("import needs MODEL and either -o DIR or --into PROJECT");
        const std::string& model = args.positional[0];
        SceneProject project;
        // Only the fields with a command line option are set; the rotation step, triangle limit
        // and bone grouping keep their defaults from ImportOptions.
        ImportOptions options;
        options.name = args.name;
        options.defaultLight = !args.noDefaultLight;
        options.animation = args.animation;
        if (!importModel(model, options, project, error))
            return fail(error);
        if (args.animation.empty())
            sayWhichAnimation(model);
        // Has to come before either finish function, since those write to disk. They also print
        // the project's warnings, so on a refusal the warnings are printed here instead.
        const std::string refused = refusal(project);
        if (!refused.empty()) {
            printWarnings(project.warnings);
            return fail(model + ": " + refused + "; nothing written");
        }
        // Exactly one folder is set by now, so looking at into alone decides where the scene goes.
        return args.into.empty() ? finishProject(project, args.output)
                                 : finishInto(project, args.into, model);
    }
    return fail("unknown command \"" + command + "\" (import, build, dump)");
}
