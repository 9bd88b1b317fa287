// The demo maker's loop, in one run:
//  - saves: from writing a changed file to the first frame presented that shows the new
//    build, with the project watched and played at 1:00.200 as the player does with
//    --watch (the folder watch, the compiling, the loading of what changed, the
//    catch-up to 1:00.200 and the frame). Four kinds of save: a picture, a timeline
//    line, an object of a scene and a material. Two projects: the sample demo's, and
//    the same with the walking figure (CesiumMan, imported by scenetool) in its data.
//    Median of N saves of each kind, against the baseline of the same project loaded
//    from nothing (median of 3) in the same run. Target: each save at most 10 % of
//    it (and, absolutely, at most 100 ms);
//  - a start: the packed sample demo started with --start 60000 until its first frame
//    is written (--screenshot), against a start at 0 (target: at most 1.5 times it);
//    runs alternate, medians of 5 each.
// Usage: live_bench [--saves N] [--starts N]
#include "BenchClock.h"

#include "app/DemoTimeline.h"
#include "app/LiveSession.h"
#include "app/MainLoop.h"
#include "app/project/LiveProject.h"
#include "audio/AudioOutput.h"
#include "effects/ActiveEffectList.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/StateBlock.h"
#include "music/MusicPlayer.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"
#include "scene/SceneProject.h"
#include "scene/SceneText.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path source = fs::path(MOONQUARRY_SOURCE_DIR) / "demo" / "sample";
const fs::path figureModel
    = fs::path(MOONQUARRY_SOURCE_DIR) / "tests" / "fixtures" / "models" / "khronos" / "CesiumMan.glb";
const fs::path generated = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample";
const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

constexpr std::int32_t playedAt = 60200;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at == std::string::npos)
        throw "\"" + from + "\" is not in the sample project";
    return text.substr(0, at) + to + text.substr(at + from.size());
}

void run(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw "failed: " + command;
}

// No messages; the waits are short sleeps, as a window's loop makes them.
class IdlePump final : public MessagePump {
public:
    bool peek(MSG&) override { return false; }
    void dispatch(const MSG&) override { }
    void postQuit() override { }
    void waitMessage() override { usleep(1000); }
    void sleep(DWORD milliseconds) override { usleep(milliseconds * 1000); }
};

// A headless device of 1280 x 720.
struct Device {
    Device()
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(1280, 720);
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            throw std::string("no headless device");
    }
    ~Device() { StateBlockRegistry::instance().releaseAll(); }
    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
};

// One kind of save: the file and its text for the n-th save (each differs from the one before).
struct Save {
    std::string what;
    std::function<void(int n)> write;
};

// A copy of the sample project to edit, with the generated pictures beside it.
struct Project {
    std::string name;
    fs::path folder;
    fs::path art;
    std::vector<Save> saves;
    std::size_t geometryFiles = 0;
};

// A picture of the project rewritten with its colours shifted by n.
Save pictureSave(const fs::path& picture)
{
    return { "picture \"" + picture.filename().string() + "\"", [picture](int n) {
                int w = 0, h = 0, c = 0;
                stbi_uc* pixels = stbi_load(picture.c_str(), &w, &h, &c, 4);
                if (!pixels)
                    throw "cannot read " + picture.string();
                for (int i = 0; i < w * h; ++i)
                    pixels[i * 4] = stbi_uc(pixels[i * 4] ^ (n % 2 ? 0x30 : 0x50));
                stbi_write_png(picture.c_str(), w, h, 4, pixels, w * 4);
                stbi_image_free(pixels);
            } };
}

Save timelineSave(const fs::path& folder)
{
    const fs::path path = folder / "timeline.txt";
    const std::string timeline = readText(path);
    const std::string flash = "1:00.000  start Fade  lead=0 duration=0:00.500 target=0 slot=0 0xFFFFFF on";
    replaced(timeline, flash, flash);
    return { "timeline line", [=](int n) {
                writeText(path,
                    replaced(timeline, flash, replaced(flash, "0xFFFFFF", n % 2 ? "0xFF8040" : "0x40FF80")));
            } };
}

// The sample's scene text with one line changed; `write` puts its outcome in the project.
Save sceneSave(const std::string& what, const std::string& line, const std::string& a, const std::string& b,
    const std::string& c, std::function<void(const std::string& text)> write)
{
    const std::string text = readText(source / "scenes" / "scenes.txt");
    replaced(text, line, line);
    return { what, [=](int n) { write(replaced(text, line, replaced(line, a, n % 2 ? b : c))); } };
}

// The scene text compiled, each file that differs from the one in the folder written.
void writeSceneFiles(const std::string& text, const fs::path& data)
{
    SceneProject project;
    std::string error;
    if (!parseSceneText(text, project, error))
        throw "the sample scenes: " + error;
    for (const auto& [name, bytes] : sceneProjectFiles(project)) {
        const fs::path path = data / name;
        const std::string content(bytes.begin(), bytes.end());
        if (name != "scenes.bin" && readText(path) != content)
            writeText(path, content);
    }
}

std::vector<Save> sceneSaves(std::function<void(const std::string&)> write)
{
    return {
        sceneSave("scene object",
            "object pillar1 kind=mesh geometry=pillar.geo material=Pillar draw=1 position=10,3.5,0",
            "position=10,3.5,0", "position=10,4.5,0", "position=10,5.5,0", write),
        sceneSave("material", "material Checker texture=checker.dds diffuse=235,235,235",
            "diffuse=235,235,235", "diffuse=235,200,235", "diffuse=200,235,235", write),
    };
}

Project sampleProject(const fs::path& root)
{
    Project project { "sample", root / "sample", root / "sample-art", {}, 0 };
    fs::copy(source, project.folder, fs::copy_options::recursive);
    fs::copy(generated / "art", project.art, fs::copy_options::recursive);
    project.saves = { pictureSave(project.art / "glow.png"), timelineSave(project.folder) };
    const fs::path scenes = project.folder / "scenes" / "scenes.txt";
    for (Save& save : sceneSaves([scenes](const std::string& text) { writeText(scenes, text); }))
        project.saves.push_back(std::move(save));
    return project;
}

// The sample project with its scenes built into data/ by scenetool, the walking figure
// imported beside them, listed in one scenes.bin, and shown at 1:00.
Project figureProject(const fs::path& root)
{
    Project project { "sample + walking figure", root / "figure", root / "figure-art", {}, 0 };
    fs::copy(source, project.folder, fs::copy_options::recursive);
    fs::copy(generated / "art", project.art, fs::copy_options::recursive);
    const fs::path data = project.folder / "data", built = root / "scenes-built",
                   imported = root / "imported";
    const std::string scenetool = "'" + (bin / "scenetool").string() + "'";
    run(scenetool + " build '" + (project.folder / "scenes" / "scenes.txt").string() + "' -o '"
        + built.string() + "'");
    run(scenetool + " import '" + figureModel.string() + "' -o '" + imported.string() + "'");
    fs::remove_all(project.folder / "scenes");
    for (const fs::path& from : { built, imported })
        for (const auto& entry : fs::directory_iterator(from)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".txt") || name == "scenes.bin")
                continue;
            fs::copy_file(entry.path(), data / name);
            project.geometryFiles += name.ends_with(".geo") && from == imported ? 1 : 0;
        }
    writeText(data / "scenes.bin", readText(built / "scenes.bin") + readText(imported / "scenes.bin"));
    writeText(project.folder / "textures.txt",
        readText(project.folder / "textures.txt") + readText(imported / "textures.txt"));
    const std::string fountain
        = "1:00.000  start Scene lead=0 duration=0:04.000 target=0 slot=6 \"fountain.scn\" 0\n";
    writeText(project.folder / "timeline.txt",
        replaced(readText(project.folder / "timeline.txt"), fountain,
            fountain
                + "1:00.000  start Scene lead=0 duration=0:04.000 target=0 slot=3 \"CesiumMan.scn\" 0\n"));
    project.saves = { pictureSave(project.art / "glow.png"), timelineSave(project.folder) };
    for (Save& save : sceneSaves([data](const std::string& text) { writeSceneFiles(text, data); }))
        project.saves.push_back(std::move(save));
    return project;
}

struct SaveTimes {
    std::string what;
    std::vector<double> toFrameMs; // from the save to the frame that shows it
    std::vector<double> reloadMs; // the reload alone, as the player reports it
    std::string said;
};

struct Figures {
    double fullLoadMs = 0;
    double frameMs = 0; // a frame at the time played, drawn again with nothing changed
    std::vector<SaveTimes> saves;
};

// Loads of the whole project from nothing, each on a fresh build.
double fullLoadMs(const Project& project, const DeviceContext& context)
{
    std::vector<double> times;
    for (int i = 0; i < 3; ++i) {
        RandomState random(1);
        RenderScratch scratch;
        DemoTimeline demo;
        LiveProject live({ project.folder, { project.art }, generated / "sample-music.ogg" },
            DemoSurroundings { context, random, scratch, theActiveEffectList(), TimelineCatchUp {} }, demo);
        const double started = nowMs();
        if (live.update() != LiveProject::Update::replaced)
            throw "the " + project.name + " project does not build: " + live.error();
        times.push_back(nowMs() - started);
    }
    return median(times);
}

Figures measure(const Project& project, int saves)
{
    Device display;
    const DeviceContext context { *display.device, display.profile };
    Figures figures;
    figures.fullLoadMs = fullLoadMs(project, context);

    RandomState random(1);
    RenderScratch scratch;
    // The script's start commands fill the program's slots, which the timeline draws.
    ActiveEffectList& slots = theActiveEffectList();
    DemoTimeline demo;
    LiveProject live({ project.folder, { project.art }, generated / "sample-music.ogg" },
        DemoSurroundings { context, random, scratch, slots, TimelineCatchUp {} }, demo);
    if (live.update() != LiveProject::Update::replaced)
        throw "the " + project.name + " project does not build: " + live.error();
    audio::useSilentAudioDriver();
    MusicPlayer music;
    LiveSession session(LiveSession::Setup { context, demo, music, &live, false, true });
    bool presented = false;
    FrameHooks hooks;
    hooks.beginFrame = [&demo] { demo.beginFrame(); };
    hooks.framePresented = [&](std::int32_t) { presented = true; };
    session.addHooks(hooks);
    // The clock stands at the time played, as when paused there.
    DemoClock clock(
        DemoClock::Counter { [] { return std::int64_t(playedAt); }, [] { return std::int64_t(1000); } });
    clock.start();
    IdlePump pump;
    bool forceRedraw = false;
    MainLoop loop(
        clock, pump, demo, display.device.get(), display.profile.presentParameters, forceRedraw, hooks);
    session.attach(loop);
    loop.jumpTo(playedAt);
    loop.iterate();
    std::vector<double> frames;
    for (int i = 0; i < 5; ++i) {
        const double begun = nowMs();
        loop.redraw();
        loop.iterate();
        gl::finishDrawing(display.device.get());
        frames.push_back(nowMs() - begun);
    }
    figures.frameMs = median(frames);

    for (const Save& save : project.saves) {
        SaveTimes times { save.what, {}, {}, {} };
        for (int n = 0; n < saves; ++n) {
            // The settling of the previous save's notifications.
            for (int i = 0; i < 50; ++i)
                loop.iterate();
            const DemoContent* before = &demo.content();
            const double saved = nowMs();
            save.write(n);
            presented = false;
            while (!presented || &demo.content() == before) {
                presented = false;
                loop.iterate();
                if (nowMs() - saved > 10000)
                    throw project.name + ": no frame shows the " + save.what
                        + " saved after 10 s: " + live.error();
            }
            times.toFrameMs.push_back(nowMs() - saved);
            times.reloadMs.push_back(session.lastReloadMs());
        }
        times.said = session.lastReload();
        figures.saves.push_back(std::move(times));
    }
    demo.content().timeline().leaveSlots();
    return figures;
}

void report(const Project& project, const Figures& figures, int saves)
{
    const std::string figure = project.geometryFiles
        ? " (the figure imported as " + std::to_string(project.geometryFiles) + " geometry files)"
        : "";
    std::printf(
        "%s project%s: loaded from nothing in %.1f ms (median of 3); a frame at 1:00.200 takes %.1f ms\n",
        project.name.c_str(), figure.c_str(), figures.fullLoadMs, figures.frameMs);
    for (const SaveTimes& save : figures.saves) {
        const double ms = median(save.toFrameMs), reload = median(save.reloadMs);
        const double ratio = ms / figures.fullLoadMs;
        std::printf(
            "  save of a %-16s to its frame: median %6.1f ms of %d (min %.1f, max %.1f)   ratio %.3f   "
            "target at most 0.10: %s   at most 100 ms: %s\n",
            save.what.c_str(), ms, saves, *std::min_element(save.toFrameMs.begin(), save.toFrameMs.end()),
            *std::max_element(save.toFrameMs.begin(), save.toFrameMs.end()), ratio,
            ratio <= 0.10 ? "met" : "NOT met", ms <= 100 ? "met" : "NOT met");
        std::printf("      the reload alone: median %6.1f ms   ratio %.3f   (%s)\n", reload,
            reload / figures.fullLoadMs, save.said.c_str());
    }
}

// The wall time of the packed sample demo started at `start` until its first frame
// is written.
double startMs(std::int32_t start)
{
    const fs::path shot = fs::temp_directory_path() / ("live_bench_" + std::to_string(getpid()) + ".png");
    const std::string command = "cd '" + bin.string()
        + "' && SDL_AUDIODRIVER=dummy ./sample-demo --headless --no-dialog --size 1280x720 --screenshot '"
        + shot.string() + "' --start " + std::to_string(start) + " >/dev/null 2>&1";
    const double begun = nowMs();
    if (std::system(command.c_str()) != 0)
        throw "the sample demo failed to start at " + std::to_string(start) + " ms";
    const double ms = nowMs() - begun;
    fs::remove(shot);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int saves = 7, starts = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--saves"))
            saves = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--starts"))
            starts = std::max(0, std::atoi(argv[i + 1]));
    }
    if (!fs::exists(bin / "sample-demo") || !fs::exists(generated / "art")
        || !fs::exists(bin / "scenetool")) {
        std::fprintf(stderr,
            "live_bench: build the sample demo and scenetool first (cmake --build build --target sample-demo "
            "scenetool)\n");
        return 1;
    }
    const fs::path root = fs::temp_directory_path() / ("live_bench_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    try {
        for (const auto& make : { sampleProject, figureProject }) {
            const Project project = make(root);
            report(project, measure(project, saves), saves);
        }
        if (starts > 0) {
            std::vector<double> late, early;
            for (int i = 0; i < starts; ++i) {
                early.push_back(startMs(0));
                late.push_back(startMs(60000));
            }
            const double lateMs = median(late), earlyMs = median(early);
            std::printf("first frame of --start 60000       median %8.1f ms of %d runs\n", lateMs, starts);
            std::printf(
                "  baseline: --start 0                %8.1f ms   ratio %.3f   target: at most 1.5: %s\n",
                earlyMs, lateMs / earlyMs, lateMs <= 1.5 * earlyMs ? "met" : "NOT met");
        }
    } catch (const std::string& failure) {
        std::fprintf(stderr, "live_bench: %s\n", failure.c_str());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
