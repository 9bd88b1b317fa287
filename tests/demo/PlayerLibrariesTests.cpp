// What a viewer's machine must have to run a packed demo: the libraries the player
// needs (its dynamic section and, in turn, what those need) are the ones the list
// in scripts/player-libraries.txt allows, beyond the C runtime. A new dependency
// fails here with its name and who brings it in, so that it is a decision.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";
const fs::path allowedList = fs::path(MOONQUARRY_SOURCE_DIR) / "scripts" / "player-libraries.txt";

// The C runtime: part of every Linux system, not counted and not followed.
const std::set<std::string> cRuntime { "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0",
    "librt.so.1", "ld-linux-x86-64.so.2" };

std::string run(const std::string& command)
{
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("LC_ALL=C " + command).c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

// The NEEDED entries of an ELF file's dynamic section.
std::vector<std::string> needed(const fs::path& file)
{
    std::vector<std::string> names;
    std::istringstream lines(run("readelf -d '" + file.string() + "' 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") == std::string::npos)
            continue;
        const auto open = line.find('['), close = line.find(']');
        if (open != std::string::npos && close != std::string::npos && close > open)
            names.push_back(line.substr(open + 1, close - open - 1));
    }
    return names;
}

// Where the dynamic loader finds each soname, from its cache.
std::map<std::string, fs::path> loaderCache()
{
    std::map<std::string, fs::path> found;
    std::istringstream lines(run("/sbin/ldconfig -p"));
    for (std::string line; std::getline(lines, line);) {
        const auto arrow = line.find(" => ");
        if (arrow == std::string::npos || line.find("x86-64") == std::string::npos)
            continue;
        std::istringstream name(line);
        std::string soname;
        name >> soname;
        found.emplace(soname, line.substr(arrow + 4));
    }
    return found;
}

// Every library the program needs beyond the C runtime, each with the first file
// found to need it.
std::map<std::string, std::string> neededClosure(const fs::path& program)
{
    const auto cache = loaderCache();
    std::map<std::string, std::string> seen;
    std::vector<std::pair<std::string, fs::path>> pending { { program.filename().string(), program } };
    while (!pending.empty()) {
        const auto [name, path] = pending.back();
        pending.pop_back();
        for (const std::string& library : needed(path)) {
            if (cRuntime.count(library) || seen.count(library))
                continue;
            seen.emplace(library, name);
            const auto where = cache.find(library);
            if (where != cache.end())
                pending.emplace_back(library, where->second);
        }
    }
    return seen;
}

std::set<std::string> readAllowed()
{
    std::set<std::string> allowed;
    std::ifstream in(allowedList);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string name;
        if (words >> name)
            allowed.insert(name);
    }
    return allowed;
}

class PlayerLibraries : public ::testing::TestWithParam<const char*> { };

} // namespace

TEST(PlayerLibraries, AllowedListStaysShort)
{
    const auto allowed = readAllowed();
    EXPECT_FALSE(allowed.empty()) << allowedList;
    EXPECT_LE(allowed.size(), 20u) << "a packed demo may need at most 20 libraries beyond the C runtime";
}

TEST_P(PlayerLibraries, NeedsOnlyTheAllowedLibraries)
{
    const fs::path program = bin / GetParam();
    ASSERT_TRUE(fs::exists(program)) << program;
    ASSERT_FALSE(needed(program).empty()) << "readelf found no dynamic section in " << program;
    const auto closure = neededClosure(program);
    const auto allowed = readAllowed();
    for (const auto& [library, neededBy] : closure)
        EXPECT_TRUE(allowed.count(library)) << GetParam() << " needs " << library << " (through " << neededBy
                                            << "), which " << allowedList.filename() << " does not allow";
    for (const std::string& library : allowed)
        EXPECT_TRUE(closure.count(library))
            << library << " is allowed but no longer needed by " << GetParam() << ": take it off the list";
}

INSTANTIATE_TEST_SUITE_P(
    ViewerPrograms, PlayerLibraries, ::testing::Values("sample-demo", "moonquarry"), [](const auto& info) {
        return std::string(info.param) == "moonquarry" ? std::string("BarePlayer")
                                                       : std::string("PackedSampleDemo");
    });
