// The sample demo's sources: they compile, last as long as the music, and tour
// everything the 2D timeline can do (every effect kind, render targets and their
// pseudo-textures, target clears, layer hiding, retargeting, the letterbox) and
// every scene, through the cameras the scenes have, on the screen and in a target.
#include "gpu/ResourceText.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks the sample demo's text sources against each other and against the music built for it. The
// timeline is compiled and its bytes are split back into records, while the scene list is scanned
// as plain text for cameras and pictures. The tests then compare what the timeline uses with what
// the sources declare. Script times are in milliseconds, so the timeline's 120000 matches the 120
// seconds expected of the music.
const fs::path sample = fs::path(MOONQUARRY_SOURCE_DIR) / "demo" / "sample";

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// One argument of a record. When isText is set only text is filled; otherwise integer holds the
// four bytes as stored.
struct Argument {
    bool isText = false;
    std::string text;
    std::int32_t integer = 0;
};

struct Record {
    int type = 0;
    std::int32_t time = 0;
    std::vector<Argument> args;
};

// Reads demo_script.bin records back (the layout the player reads).
std::vector<Record> records(const std::vector<std::uint8_t>& bytes)
{
    std::vector<Record> out;
    std::size_t at = 0;
    // Copies the bytes because the numbers in a record need not be aligned.
    auto u32 = [&](std::size_t p) {
        std::uint32_t v;
        std::memcpy(&v, &bytes[p], 4);
        return v;
    };
    while (at + 4 <= bytes.size()) {
        // The length counts the bytes after itself: one for the type, four for the time, then the
        // arguments. A length of 10 at offset 0 ends the record at 14, leaving bytes 9 to 13 for
        // one tagged integer.
        const std::size_t length = u32(at);
        const std::size_t end = at + 4 + length;
        Record r;
        r.type = std::int8_t(bytes[at + 4]);
        r.time = std::int32_t(u32(at + 5));
        for (std::size_t p = at + 9; p < end;) {
            const std::uint8_t tag = bytes[p++];
            Argument a;
            // Tags 254 and 255 mark four-byte numbers. A smaller tag is itself the length of the
            // text that follows, so a text has at most 253 bytes.
            if (tag >= 254) {
                a.integer = std::int32_t(u32(p)); // an integer, or a real's bits
                p += 4;
            } else {
                a.isText = true;
                a.text.assign(reinterpret_cast<const char*>(&bytes[p]), tag);
                p += tag;
            }
            r.args.push_back(a);
        }
        out.push_back(r);
        at = end;
    }
    return out;
}

// The scenes of scenes/scenes.txt by file name, with their number of cameras, and
// the pictures their materials name.
struct SceneSources {
    std::map<std::string, int> cameras;
    std::set<std::string> pictures;
};

SceneSources sceneSources()
{
    SceneSources sources;
    std::istringstream text(read(sample / "scenes" / "scenes.txt"));
    std::string line, scene;
    while (std::getline(text, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        words >> word;
        if (word == "scene") {
            // Quoted reading lets a scene name contain spaces. The name stays set for the
            // following lines, so their cameras are counted for this scene.
            words >> std::quoted(scene);
            sources.cameras[scene] = 0;
        }
        // The word is cleared before each read because a read at the end of the line leaves the
        // old one in place, and the loop would not end.
        for (; !word.empty(); word.clear(), words >> word) {
            if (word == "kind=camera")
                ++sources.cameras[scene];
            // The equals sign is part of each key, so "texture=" does not also match "texture1=".
            for (const char* key : { "texture=", "texture1=", "texture2=", "texture3=" })
                if (word.rfind(key, 0) == 0)
                    sources.pictures.insert(word.substr(std::strlen(key)));
        }
    }
    return sources;
}

} // namespace

TEST(SampleDemo, TimelineToursEveryTwoDimensionalFeature)
{
    const std::vector<Record> script = records(compileScriptText(read(sample / "timeline.txt")));
    ASSERT_FALSE(script.empty());

    std::int32_t end = 0, last = 0;
    std::set<std::string> effects, images;
    std::set<int> drawnTargets, fadeDirections;
    std::map<int, bool> hidden;
    bool clearOn = false, retargeted = false, hid = false;
    for (const Record& r : script) {
        EXPECT_GE(r.time, last) << "events must be in time order: the player never runs one before those above it";
        last = r.time;
        switch (r.type) {
        case 2: {
            ASSERT_GE(r.args.size(), 5u); // name, lead-in, duration, target, slot: Scanlines has no more
            const std::string name = r.args[0].text;
            effects.insert(name);
            // Effects may overlap, so the latest end is kept, not that of the last record: a start
            // at 118000 lasting 2000 ends at 120000.
            end = std::max(end, r.time + r.args[2].integer);
            drawnTargets.insert(r.args[3].integer);
            EXPECT_LT(r.args[4].integer, 8) << "slot of a start at " << r.time;
            if (name == "Image")
                images.insert(r.args[5].text);
            // Reduced to 0 or 1, so that finding both values in the set proves that both
            // directions occur.
            if (name == "Fade")
                fadeDirections.insert(r.args[6].integer != 0);
            break;
        }
        case 3:
            // A later event for the same slot overwrites this one, so after the loop the map holds
            // each slot's final state.
            hidden[r.args[0].integer] = r.args[1].integer == 0;
            hid |= r.args[1].integer == 0;
            break;
        case 4:
            clearOn |= r.args[1].integer != 0;
            break;
        case 7:
            retargeted = true;
            break;
        }
    }
    // 60 bars of the music.
    EXPECT_EQ(end, 120000);
    EXPECT_EQ(effects,
        (std::set<std::string> { "Image", "Frame", "Fade", "Scanlines", "DeformTarget", "Scroll", "Scene" }));
    EXPECT_TRUE(drawnTargets.count(0) && drawnTargets.count(1) && drawnTargets.count(2));
    EXPECT_TRUE(images.count("<Target 1>") && images.count("<Target 2>"));
    EXPECT_EQ(fadeDirections, (std::set<int> { 0, 1 }));
    EXPECT_TRUE(clearOn);
    EXPECT_TRUE(retargeted);
    EXPECT_TRUE(hid);
    for (const auto& [slot, isHidden] : hidden)
        EXPECT_FALSE(isHidden) << "slot " << slot << " is left hidden at the end";

    // Every picture the timeline shows is loaded, and every one loaded is shown, by
    // an Image effect or on a scene's materials and projectors; both PNG and DDS
    // pictures are among them.
    const std::string textures = read(sample / "textures.txt");
    EXPECT_NO_THROW(compileTexturesText(textures));
    std::set<std::string> listed;
    // The 9 skips the keyword, the space and the opening quote: texture "bars.png" gives bars.png.
    for (std::size_t p = textures.find("texture \""); p != std::string::npos; p = textures.find("texture \"", p + 1))
        listed.insert(textures.substr(p + 9, textures.find('"', p + 9) - p - 9));
    std::set<std::string> shownFiles = sceneSources().pictures;
    // Names starting with '<' are render targets shown as images, not files, so they are not
    // expected in the list.
    for (const std::string& image : images)
        if (image[0] != '<')
            shownFiles.insert(image);
    const std::string scenes = read(sample / "scenes" / "scenes.txt");
    for (const std::string_view key : { " texture=", " texture1=" })
        for (std::size_t p = scenes.find(key); p != std::string::npos; p = scenes.find(key, p + 1)) {
            const std::size_t start = p + key.size();
            shownFiles.insert(scenes.substr(start, scenes.find_first_of(" \n", start) - start));
        }
    // Equality checks both ways: a picture shown but not listed fails, and so does one listed but
    // not shown.
    EXPECT_EQ(shownFiles, listed);
    EXPECT_TRUE(listed.count("bars.png") && listed.count("checker.dds") && listed.count("grid.dds"));

    // Letterboxed, with a square and a screen-sized target.
    const std::vector<std::uint8_t> targets = compileTargetsText(read(sample / "targets.txt"));
    ASSERT_GE(targets.size(), 4u);
    EXPECT_EQ(targets[1], 1);
    EXPECT_EQ(targets[2], 3); // 512 x 512
    EXPECT_EQ(targets[3], 5); // the screen's size
}

TEST(SampleDemo, TimelineShowsEveryScene)
{
    const SceneSources scenes = sceneSources();
    ASSERT_FALSE(scenes.cameras.empty());
    // The stretch of time an effect runs, and a target number, where 0 is the screen. For an Image
    // of a target it is the target being shown, not the one drawn into.
    struct Shown {
        std::int32_t from, to, target;
    };
    std::map<std::string, std::vector<Shown>> shown;
    std::vector<Shown> targetImages;
    for (const Record& r : records(compileScriptText(read(sample / "timeline.txt")))) {
        if (r.type != 2)
            continue;
        const Shown span { r.time, r.time + r.args[2].integer, r.args[3].integer };
        if (r.args[0].text == "Scene") {
            ASSERT_GE(r.args.size(), 7u);
            const std::string name = r.args[5].text;
            ASSERT_TRUE(scenes.cameras.count(name))
                << "a Scene of \"" << name << "\", which scenes.txt lacks";
            // An index out of range would draw through camera 0 without a word.
            EXPECT_GE(r.args[6].integer, 0) << name;
            EXPECT_LT(r.args[6].integer, scenes.cameras.at(name)) << name << "'s camera at " << r.time;
            shown[name].push_back(span);
        } else if (r.args[0].text == "Image" && r.args[5].text.rfind("<Target ", 0) == 0) {
            // The 8 skips "<Target ", and the conversion stops at the closing bracket, so "<Target
            // 2>" gives 2.
            targetImages.push_back({ span.from, span.to, std::stoi(r.args[5].text.substr(8)) });
        }
    }
    // Two spans overlap when each starts before the other ends. A scene from 1000 to 3000 and an
    // image from 2000 to 4000 do; spans that only touch do not.
    bool onScreen = false, throughTarget = false;
    for (const auto& [name, cameras] : scenes.cameras) {
        EXPECT_TRUE(shown.count(name)) << name << " is never shown";
        // Looking up a scene that was not shown adds an empty list, so this loop does nothing for
        // it. The check above must therefore come first.
        for (const Shown& scene : shown[name]) {
            onScreen |= scene.target == 0;
            for (const Shown& image : targetImages)
                throughTarget |= scene.target != 0 && image.target == scene.target && image.from < scene.to
                    && scene.from < image.to;
        }
    }
    EXPECT_TRUE(onScreen) << "a scene drawn straight onto the screen";
    EXPECT_TRUE(throughTarget) << "a scene drawn into a target while an Image shows that target";
}

TEST(SampleDemo, MusicLastsAsLongAsTheTimeline)
{
    // music.txt names the file demosynth writes at build time.
    std::string name = read(sample / "music.txt");
    // Strips the line ending, in either style, so that the name can be used as a path.
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
        name.pop_back();
    EXPECT_EQ(name, "sample-music.ogg");
    const fs::path music = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample" / name;
    if (!fs::exists(music))
        GTEST_SKIP() << music << " is built with the sample-demo-assets target";
    // libsndfile wants the format field zeroed before a file is opened for reading.
    SF_INFO info {};
    SNDFILE* f = sf_open(music.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.channels, 2);
    // A frame holds one sample for each channel, so dividing by the rate gives seconds whatever
    // the channel count: 5292000 frames at 44100 Hz last 120 s.
    EXPECT_NEAR(double(info.frames) / info.samplerate, 120.0, 0.05);
}
