// Modules carried as bytes: loaded from memory, not from a file, once; what fails is
// named with the module, and a module that failed never stands in for another.
#include "platform/EmbeddedModule.h"
#include "platform/Module.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::filesystem::path fixture
    = std::filesystem::path(MOONQUARRY_BINARY_DIR) / "lib" / "libmoonquarry-embedded-fixture.so";

std::vector<unsigned char> fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::vector<unsigned char> textBytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

} // namespace

TEST(EmbeddedModule, LoadsFromMemoryOnceAndNoOtherModuleTakesItsPlace)
{
    const std::vector<unsigned char> bytes = fileBytes(fixture);
    ASSERT_FALSE(bytes.empty()) << fixture;
    EmbeddedModule module("libfixture.so", bytes);
    std::string why;
    HMODULE loaded = module.load(why);
    ASSERT_NE(loaded, nullptr) << why;
    EXPECT_EQ(module.load(why), loaded);

    auto* value = reinterpret_cast<int (*)()>(GetProcAddress(loaded, "moonquarryEmbeddedFixture"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 4242);
    Dl_info info {};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(value), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname).rfind("/proc/self/fd/", 0), 0u) << info.dli_fname;
    // Not unloaded by a FreeLibrary, so that its handle stays good.
    FreeLibrary(loaded);
    EXPECT_EQ(module.load(why), loaded);

    // Bytes that are no module, loaded after it, fail rather than find it again.
    const std::vector<unsigned char> notAModule = textBytes(std::string(200, 'x'));
    EmbeddedModule other("libother.so", notAModule);
    EXPECT_EQ(other.load(why), nullptr);
}

TEST(EmbeddedModule, FailuresNameTheModuleAndWhatFailed)
{
    const struct {
        std::vector<unsigned char> bytes;
        std::string said;
    } cases[] = {
        { {}, "libdialog.so is not built into this program" },
        { textBytes(std::string(200, 'x')), "libdialog.so, carried in the program: invalid ELF header" },
        { textBytes("\177ELF"), "libdialog.so, carried in the program: file too short" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EmbeddedModule module("libdialog.so", c.bytes);
        std::string why;
        EXPECT_EQ(module.load(why), nullptr);
        EXPECT_EQ(why, c.said);
        // A failure is not remembered as a success.
        why.clear();
        EXPECT_EQ(module.load(why), nullptr);
        EXPECT_EQ(why, c.said);
    }
}
