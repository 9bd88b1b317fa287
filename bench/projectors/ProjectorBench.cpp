// The cost of a scene with projectors on the headless OpenGL device at 1280 x 720: the
// sample demo's projector scene (a slide, a light with a colour shadow map, a light
// with a depth shadow map and a subtractive spot), frame by frame as the player draws
// it, against the sum of its passes' fill cost measured in the same run: one bare
// full-screen textured pass for the camera's picture and for each projected-light walk,
// and one bare full-map textured pass for each shadow map, with the same target clears.
// The scene is measured whole (target: at most 1.25) and, to show where the time goes,
// with its camera alone and with each projector alone. Frames alternate in blocks of
// ten; the numbers are ratios of the medians. Every frame ends with glFinish, so that
// the rendering, not only its submission, is timed. Usage: projectors_bench [--frames N]
#include "BenchClock.h"
#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/Overlay.h"
#include "gpu/ResourceText.h"
#include "gpu/ShadowMapPool.h"
#include "gpu/StateBlock.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "render/SceneRenderer.h"
#include "render/ShadowMapReservations.h"
#include "scene/RandomState.h"
#include "scene/Scene.h"
#include "scene/SceneLibrary.h"

#include <epoxy/gl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr UINT width = 1280, height = 720;
const char* const sceneName = "stage.scn";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The sample demo's files as its packed data holds them: the scenes and pictures the
// build made, and the target and texture lists compiled from their text.
std::optional<FileTable::Entries> sampleFiles()
{
    const fs::path built = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample";
    const fs::path source = fs::path(MOONQUARRY_SOURCE_DIR) / "demo" / "sample";
    if (!fs::exists(built / "scenes" / sceneName) || !fs::exists(built / "art" / "spot.png"))
        return std::nullopt;
    FileTable::Entries entries;
    for (const fs::path& dir : { built / "scenes", built / "art" })
        for (const auto& file : fs::directory_iterator(dir))
            entries[FileTable::fileBlockName(file.path().filename().string())]
                = FileData(readFile(file.path()));
    const auto targets = compileTargetsText(readFile(source / "targets.txt"));
    const auto textures = compileTexturesText(readFile(source / "textures.txt"));
    entries[FileTable::fileBlockName("targets.bin")] = FileData(targets.data(), targets.size());
    entries[FileTable::fileBlockName("textures.bin")] = FileData(textures.data(), textures.size());
    return entries;
}

// The device and everything loaded as the player loads it.
struct Bench {
    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
    std::optional<FileTable> files;
    std::optional<TargetTable> targets;
    std::optional<ShadowMapPool> pool;
    std::optional<ShadowMapReservations> reservations;
    std::optional<TextureTable> textures;
    RandomState random { 1 };
    RenderScratch scratch;
    std::optional<RenderContext> context;
    Scene* scene = nullptr;

    bool open(FileTable::Entries entries)
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        if (!direct3d)
            return false;
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(width, height);
        D3DDISPLAYMODE mode {};
        direct3d->GetAdapterDisplayMode(0, &mode);
        profile.probeFormats(*direct3d, 0, mode.Format);
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            return false;
        const DeviceContext deviceContext { *device, profile };
        files.emplace(std::move(entries));
        FileData bytes;
        files->take("targets.bin", bytes);
        targets.emplace(deviceContext, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        pool.emplace(deviceContext, targets->shadowSizeCode());
        reservations.emplace(*pool);
        textures.emplace(deviceContext, *files, &*targets);
        SceneLoadContext load;
        load.files = &*files;
        load.limits = SceneDeviceLimits::of(profile);
        load.device = device.get();
        load.shadowMaps = &*reservations;
        SceneLibrary::instance().loadAll(load);
        context.emplace(RenderContext { deviceContext, *targets, *textures, &*pool, random, scratch });
        scene = SceneLibrary::instance().find(sceneName);
        return scene != nullptr;
    }

    ~Bench()
    {
        if (scene)
            scene->releaseStateBlocks();
        StateBlockRegistry::instance().releaseAll();
        SceneLibrary::destroyInstance();
        context.reset();
        textures.reset();
        reservations.reset();
        pool.reset();
        targets.reset();
        files.reset();
        device.reset();
    }

    // One frame as the main loop draws it: the per-frame states, the drawing, finished
    // on the device.
    std::pair<double, double> frame(const std::function<void()>& draw)
    {
        const double start = nowMs(), startCpu = cpuMs();
        targets->beginFrame();
        device->BeginScene();
        device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
        for (DWORD stage = 0; stage < 3; ++stage)
            profile.setStageFiltering(*device, stage, true);
        draw();
        device->EndScene();
        glFinish();
        return { nowMs() - start, cpuMs() - startCpu };
    }
};

// What the scene's drawing does, pass by pass: how many full-screen and full-map
// passes a bare baseline must draw to fill as much.
struct PassCount {
    int screen = 1; // the camera's picture
    int maps = 0;
};

PassCount passesOf(const Scene& scene, const ShadowMapPool& pool)
{
    PassCount count;
    for (const Projector* projector : scene.projectors) {
        const int index = projector->shadowMapIndex;
        if (index != -1)
            ++count.maps;
        // A colour map lights the casters with the image and the receivers with the map.
        count.screen += index != -1 && pool.depthBits(index) == 0 ? 2 : 1;
    }
    return count;
}

// The scene drawn with some of its projectors against the bare passes of the same
// drawing: one row of the table.
void measure(Bench& bench, const char* name, const std::vector<Projector*>& projectors, int frames)
{
    const std::vector<Projector*> all = bench.scene->projectors;
    bench.scene->projectors = projectors;
    std::int32_t time = 0;
    auto drawScene = [&] {
        time = (time + 16) % 16000;
        ::drawScene(*bench.scene, 0, 0, time, *bench.context);
    };
    bench.frame(drawScene);
    const PassCount passes = passesOf(*bench.scene, *bench.pool);
    // A colour map of the pool to fill, and a picture to fill with.
    int mapEntry = -1;
    for (std::size_t i = 0; i < bench.pool->entries().size(); ++i)
        if (bench.pool->depthBits(int(i)) == 0)
            mapEntry = int(i);
    const Texture* picture = bench.textures->find("grid.dds");
    const LONG side = LONG(bench.pool->size());
    auto bare = [&] {
        for (int i = 0; i < passes.maps && mapEntry != -1; ++i) {
            bench.pool->bind(mapEntry);
            drawTexturedRect(*bench.context, RECT { 0, 0, side, side }, picture->texture.get());
        }
        bench.targets->select(0, bench.scene->backgroundColour, true, false);
        for (int i = 0; i < passes.screen; ++i)
            drawTexturedRect(
                *bench.context, RECT { 0, 0, LONG(width), LONG(height) }, picture->texture.get());
    };
    for (int warm = 0; warm < 5; ++warm) {
        bench.frame(bare);
        bench.frame(drawScene);
    }
    std::vector<double> bareWall, bareCpu, sceneWall, sceneCpu;
    for (int done = 0; done < frames; done += 10) {
        for (int i = 0; i < 10; ++i) {
            const auto [wall, cpu] = bench.frame(bare);
            bareWall.push_back(wall);
            bareCpu.push_back(cpu);
        }
        for (int i = 0; i < 10; ++i) {
            const auto [wall, cpu] = bench.frame(drawScene);
            sceneWall.push_back(wall);
            sceneCpu.push_back(cpu);
        }
    }
    const double bw = median(bareWall), bc = median(bareCpu), sw = median(sceneWall), sc = median(sceneCpu);
    const std::string passText = std::to_string(passes.screen) + " + " + std::to_string(passes.maps);
    std::printf("  %-30s %7s %9.3f %9.3f %7.3f %9.3f %9.3f %7.3f\n", name, passText.c_str(), bw, sw, sw / bw,
        bc, sc, sc / bc);
    bench.scene->projectors = all;
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 100;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            frames = std::max(10, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: projectors_bench [--frames N]\n");
            return 2;
        }
    }
    std::optional<FileTable::Entries> entries = sampleFiles();
    if (!entries) {
        std::fprintf(stderr, "projectors_bench: build the sample demo first (the sample-demo target)\n");
        return 1;
    }
    Bench bench;
    if (!bench.open(std::move(*entries))) {
        std::fprintf(stderr, "projectors_bench: no headless OpenGL device, or %s did not load\n", sceneName);
        return 1;
    }
    const Texture* picture = bench.textures->find("grid.dds");
    if (!picture || !picture->texture) {
        std::fprintf(stderr, "projectors_bench: grid.dds is missing\n");
        return 1;
    }
    const std::vector<Projector*> projectors = bench.scene->projectors;
    std::printf("%s at %u x %u: %zu projectors, shadow maps of %u pixels\n", sceneName, width, height,
        projectors.size(), bench.pool->size());
    std::printf("baseline: bare textured passes, full-screen + full-map, as many as the drawing's passes\n");
    std::printf("(medians of %d frames each; wall time, and processor time of all threads)\n", frames);
    std::printf("  %-30s %7s %9s %9s %7s %9s %9s %7s\n", "drawing", "passes", "bare", "scene", "ratio",
        "bare cpu", "sc. cpu", "ratio");
    measure(bench, "the camera's picture alone", {}, frames);
    const char* const names[] = { "with the slide", "with the colour-shadow light",
        "with the depth-shadow light", "with the subtractive spot" };
    for (std::size_t i = 0; i < projectors.size(); ++i)
        measure(bench, i < 4 ? names[i] : "with one projector", { projectors[i] }, frames);
    measure(bench, "the whole scene (target 1.25)", projectors, frames);
    return 0;
}
