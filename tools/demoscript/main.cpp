// demoscript: compiles the text form of a demo's timeline (and of its targets.bin and
// textures.bin) to the files the player reads, and decompiles such files back to text.
#include "gpu/ResourceText.h"
#include "script/ScriptText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {
// Converts one file per run between text and binary form, in the direction given by the first
// argument. main parses the arguments, settles which of the three kinds of file is meant, reads
// the whole input into memory, hands it to the matching converter and writes the result in one go.
// The conversions come from the two included headers, so the code here deals with arguments,
// input, output and error reports. The exit status is 0 for success or help, 1 for a failed read,
// conversion or write, and 2 for wrong usage.
const char* const usage = R"(usage: demoscript compile [--kind KIND] INPUT.txt OUTPUT.bin
       demoscript decompile [--kind KIND] INPUT.bin [OUTPUT.txt]
       demoscript --help

KIND is script (demo_script.bin), targets (targets.bin) or textures (textures.bin).
Without --kind it is taken from the binary file's name (targets*.bin, textures*.bin),
else script. A decompiled file compiles back to exactly the same bytes. "-" as a
file name means standard input or output.

Script text: one record per line, '#' starts a comment.
  TIME COMMAND ARGUMENTS...
TIME is milliseconds (1500) or minutes:seconds.milliseconds (0:01.500).
Arguments are typed by how they are written:
  integer  12  -3  0xFF000000  on (1)  off (0)  0:02.000 (a time in ms)
  real     1.5  -0.25  2e3  real(0x7FC00000) (by its bits)
  text     "logo.png"  (escapes \" \\ \n \r \t \0 \xHH; at most 253 bytes)
Commands:
  start NAME lead=MS duration=MS target=T slot=S ARGS...
                           start effect NAME in layer slot S (0..7, 0 on top),
                           drawing into render target T (0 = screen); ARGS are the
                           effect's own, e.g. start Fade ... 0x000000 on
  show SLOT | hide SLOT    show or hide a layer slot
  visible SLOT FLAG        the same, general form
  clear TARGET on|off      clear a render target at the start of each frame
  retarget SLOT TARGET     make the effect in SLOT draw into another target
  param SLOT A B           pass two integers to the effect in SLOT
  type N ARGS...           a record of any command type byte (-128..255)
A line "bar TIME" gives the length of a bar of the music, by which the player's
Left and Right keys move (default 2 s); it is not written to the file.
Any record may end with "raw HEX..." (body bytes after its arguments); "body HEX..."
is a whole record body (for records too short to hold a command) and "tail HEX..."
the bytes after the last whole record. Example:
  0:00.000  clear 1 on
  0:00.000  start Image lead=0 duration=0:05.000 target=0 slot=1 "logo.png"
  0:04.000  start Fade lead=0 duration=1000 target=0 slot=0 0x000000 off
  0:02.500  hide 1

targets.bin text:
  shadow 256|512|1024            shadow-map size (or: shadow code N)
  letterbox on|off               show the picture as a 16:9 band
  target 1..4 128|256|512|1024|screen|none   (or: target I type N)
  extra HEX...                   bytes after the sixth (ignored by the player)

textures.bin text, one texture per line, in id order:
  texture "NAME" [mip|nomip] [key=0xAARRGGBB] [alpharef=N] [format=dxt1|dxt3|v8u8|argb]
  (defaults: mip key=0 alpharef=0 format=argb; "tail HEX..." keeps a cut-short end)
)";

enum class Kind { script, targets, textures };

bool readFile(const std::string& path, std::string& contents)
{
    // Standard input is reported as read even when it holds nothing; contents is then empty.
    if (path == "-") {
        contents.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is the normal way out of the copy, so only bad(), a real read
    // error, counts as failure. An empty file succeeds.
    return !in.bad();
}

bool writeFile(const std::string& path, const void* data, std::size_t size)
{
    if (path == "-") {
        std::cout.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        // Flushing first makes the returned state cover buffered bytes too.
        return bool(std::cout.flush());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing writes out what is still buffered, so the state is tested only afterwards, when a
    // full disk shows up. A failed open also ends in false, because a stream in a failed state
    // ignores the write.
    out.close();
    return bool(out);
}

Kind kindFromName(const std::string& path)
{
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
    // taken. "out/targets_a.bin" gives "targets_a.bin", hence targets; "-" falls through to
    // script.
    std::string base = path.substr(path.find_last_of('/') + 1);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (base.rfind("targets", 0) == 0)
        return Kind::targets;
    if (base.rfind("textures", 0) == 0)
        return Kind::textures;
    return Kind::script;
}
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        std::fputs(usage, stdout);
        return 0;
    }
    std::string mode = args[0];
    bool kindGiven = false;
    Kind kind = Kind::script;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string value;
        if (args[i] == "--kind" && i + 1 < args.size())
            value = args[++i];
        else if (args[i].rfind("--kind=", 0) == 0)
            value = args[i].substr(7);
        else {
            // What is not a kind option counts as a file name, including "-". The number of names
            // is checked after the loop.
            files.push_back(args[i]);
            continue;
        }
        // Reached only with an option value in hand. If the option is repeated, the last one wins.
        kindGiven = true;
        if (value == "script")
            kind = Kind::script;
        else if (value == "targets")
            kind = Kind::targets;
        else if (value == "textures")
            kind = Kind::textures;
        else {
            std::fprintf(stderr, "demoscript: unknown kind \"%s\" (script, targets or textures)\n", value.c_str());
            return 2;
        }
    }
    bool compile = mode == "compile";
    if ((!compile && mode != "decompile") || files.empty() || files.size() > 2 || (compile && files.size() != 2)) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::string input = files[0];
    std::string output = files.size() > 1 ? files[1] : "-";
    if (!kindGiven)
        kind = kindFromName(compile ? output : input);

    std::string contents;
    if (!readFile(input, contents)) {
        std::fprintf(stderr, "demoscript: cannot read %s: %s\n", input.c_str(), std::strerror(errno));
        return 1;
    }
    // The output is opened only after the conversion has succeeded, so a text error leaves an
    // existing output file untouched.
    try {
        if (compile) {
            std::vector<std::uint8_t> bytes = kind == Kind::script ? compileScriptText(contents)
                : kind == Kind::targets                           ? compileTargetsText(contents)
                                                                  : compileTexturesText(contents);
            if (!writeFile(output, bytes.data(), bytes.size())) {
                std::fprintf(stderr, "demoscript: cannot write %s\n", output.c_str());
                return 1;
            }
        } else {
            // The span only views the bytes of contents, which must stay alive and unchanged until
            // the text has been made.
            std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
            std::string text = kind == Kind::script ? decompileScriptText(bytes)
                : kind == Kind::targets            ? decompileTargetsText(bytes)
                                                   : decompileTexturesText(bytes);
            if (!writeFile(output, text.data(), text.size())) {
                std::fprintf(stderr, "demoscript: cannot write %s\n", output.c_str());
                return 1;
            }
        }
    } catch (const TextSourceError& error) {
        // The "file:line: message" form is one that many editors can jump to.
        std::fprintf(stderr, "%s:%d: %s\n", input.c_str(), error.line(), error.message().c_str());
        return 1;
    }
    return 0;
}
