// Models written by real exporters, imported into one project, play in one demo: each
// one, through its own or the default camera, lies inside the frame and is lit.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Imports a set of model files one after another into a single temporary project and gives each a
// two-second slot on the timeline. The player then runs once per slot, headless, and saves a
// screenshot taken inside it. The picture goes through load and silhouetteOf, and the resulting
// box, pixel count and brightness decide the test. Imports must all be finished and the timeline
// written before the first player run, because each run reads the same folder.
const fs::path models = fs::path(MOONQUARRY_SOURCE_DIR) / "tests" / "fixtures" / "models";
const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

// The stream buffer iterators copy raw bytes, whitespace included. A file that cannot be opened
// gives an empty string.
std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Returns the exit status, or -1 when the shell did not exit normally, so a crash cannot pass for
// 0. Each run overwrites the log, which therefore holds only the latest command's output.
int run(const std::string& command, const fs::path& log)
{
    const int status = std::system((command + " >'" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const
    {
        // Three bytes per pixel, row by row: at width 320, pixel (2, 1) starts at (320 + 2) * 3 =
        // 966. Nothing checks the range, so x and y must lie inside a loaded picture.
        return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
};

Picture load(const fs::path& path)
{
    Picture p;
    int channels = 0;
    // The final 3 forces three channels whatever the file has, which the offsets in at() rely on.
    // If the file cannot be opened, the picture stays 0 by 0.
    if (unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3)) {
        p.rgb.assign(data, data + std::size_t(p.width) * std::size_t(p.height) * 3);
        stbi_image_free(data);
    }
    return p;
}

// What differs from the background (the top-left pixel's colour) by more than a
// rounding: its bounding box, its size and the mean of its brightest channel.
struct Silhouette {
    // The box starts inside out so that the first differing pixel sets all four sides. With no
    // such pixel the edge checks would still pass, and the pixel count is what fails.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long pixels = 0;
    double brightness = 0;
};

Silhouette silhouetteOf(const Picture& p)
{
    Silhouette s;
    const unsigned char* background = p.at(0, 0);
    double sum = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.at(x, y);
            int difference = 0;
            for (int i = 0; i < 3; ++i)
                difference = std::max(difference, std::abs(int(c[i]) - int(background[i])));
            // A largest channel difference of 8 is still background, 9 is not.
            if (difference <= 8)
                continue;
            s.left = std::min(s.left, x);
            s.right = std::max(s.right, x);
            s.top = std::min(s.top, y);
            s.bottom = std::max(s.bottom, y);
            ++s.pixels;
            // The brightest channel lets a saturated colour count as lit: (200, 0, 0) adds 200,
            // not its average of 67.
            sum += std::max({ c[0], c[1], c[2] });
        }
    s.brightness = s.pixels ? sum / double(s.pixels) : 0;
    return s;
}

} // namespace

TEST(ImportedModels, EachPlaysInOneDemoInsideTheFrameAndLit)
{
    if (!fs::exists(bin / "moonquarry") || !fs::exists(bin / "scenetool"))
        GTEST_SKIP() << "the player and scenetool are needed";
    const fs::path folder = fs::temp_directory_path() / ("mq-imported-models-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path log = folder.parent_path() / ("mq-imported-models-" + std::to_string(getpid()) + ".log");

    const std::vector<std::string> files = { "khronos/BoxTextured.glb", "khronos/BoxAnimated.glb",
        "khronos/RiggedSimple.glb", "blender/03_animated_cube.gltf", "blender/03_skinned_cylinder.gltf" };
    // Each scene two seconds in turn, through its camera 0.
    std::string timeline;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        ASSERT_EQ(run("'" + (bin / "scenetool").string() + "' import '" + (models / files[i]).string()
                          + "' --into '" + folder.string() + "'",
                      log),
            0)
            << read(log);
        // The third model, i = 2, starts at 4000 and plays RiggedSimple.scn, the name an import
        // without --name takes from the file's stem.
        timeline += std::to_string(i * 2000) + " start Scene lead=0 duration=2000 target=0 slot=5 \""
            + fs::path(files[i]).stem().string() + ".scn\" 0\n";
    }
    std::ofstream(folder / "timeline.txt") << timeline;

    const int width = 320, height = 240;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        const fs::path shot = folder.parent_path() / ("mq-imported-" + std::to_string(getpid()) + ".png");
        // The moment is the middle of the slot: 9000 for the last scene, which runs from 8000 to
        // 10000.
        ASSERT_EQ(run("'" + (bin / "moonquarry").string() + "' --project '" + folder.string()
                          + "' --headless --no-dialog --size " + std::to_string(width) + "x"
                          + std::to_string(height) + " --screenshot '" + shot.string() + "' --at "
                          + std::to_string(i * 2000 + 1000),
                      log),
            0)
            << read(log);
        const Picture picture = load(shot);
        // Removed at once, since the next run uses the same name and must not be judged by this
        // picture.
        fs::remove(shot);
        // Must stop the test here: silhouetteOf reads pixel (0, 0), which an empty picture does
        // not have.
        ASSERT_EQ(picture.width, width);
        const Silhouette s = silhouetteOf(picture);
        // Seen: a fair part of the frame, but not touching its edges.
        EXPECT_GT(s.pixels, long(width) * height / 100);
        EXPECT_GT(s.left, 0);
        EXPECT_GT(s.top, 0);
        EXPECT_LT(s.right, width - 1);
        EXPECT_LT(s.bottom, height - 1);
        // Lit: the model is not a dark shape.
        EXPECT_GT(s.brightness, 60.0);
    }
    fs::remove(log);
    fs::remove_all(folder);
}
