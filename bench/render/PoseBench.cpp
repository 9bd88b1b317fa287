// Posing a scene and building its draw lists, once warm, must allocate nothing: the
// matrix stack, the walk, the lists and the group tables keep their storage from
// frame to frame. Each run poses the sample demo's scenes (or a large synthetic one)
// at advancing times and builds the camera's two lists; the counters report the
// allocations per frame after the first frames, and the time per frame against a
// baseline that only evaluates the same controllers without the hierarchy walk.
#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "render/DrawLists.h"
#include "render/RenderScratch.h"
#include "render/ScenePose.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneLoadContext.h"
#include "scene/SceneWriter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace {
std::atomic<std::uint64_t> allocations { 0 };
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replacement pair allocates with malloc, so it frees with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace scenefile;

// The sample demo's scene files (build/demo/sample/scenes), or none before they are built.
FileTable::Entries sampleScenes()
{
    namespace fs = std::filesystem;
    FileTable::Entries entries;
    const fs::path dir = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample" / "scenes";
    if (!fs::exists(dir / "scenes.bin"))
        return entries;
    for (const auto& file : fs::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        const std::vector<char> bytes { std::istreambuf_iterator<char>(in),
            std::istreambuf_iterator<char>() };
        entries[file.path().filename().string()] = FileData(std::string_view(bytes.data(), bytes.size()));
    }
    return entries;
}

// One scene of 400 animated billboards under 20 animated dummies, for scale.
FileTable::Entries syntheticScene()
{
    SceneFile file;
    file.materials.resize(8);
    ObjectRecord target;
    ObjectRecord camera;
    camera.kind = std::uint8_t(ObjectKind::Camera);
    camera.target = 0;
    camera.base.position = { 0, 5, -40 };
    file.objects = { target, camera };
    for (int d = 0; d < 20; ++d) {
        ObjectRecord dummy;
        dummy.tm.rotation.keys = { Key3 { 0, 0, { 0, 0, 0 } }, Key3 { 10000, 0, { 0, 6.28f, 0 } } };
        file.objects.push_back(dummy);
        const std::uint16_t parent = std::uint16_t(file.objects.size() - 1);
        for (int b = 0; b < 20; ++b) {
            ObjectRecord board;
            board.kind = std::uint8_t(ObjectKind::Billboard);
            board.parent = parent;
            board.material = std::uint16_t((d + b) % 8);
            board.base.position = { float(b - 10), float(d - 10), 0 };
            board.tm.position.keys = { Key3 { 0, 0, board.base.position }, Key3 { 5000, 0, { 0, 0, 0 } } };
            file.objects.push_back(board);
        }
    }
    FileTable::Entries entries;
    const auto scene = writeSceneFile(file);
    SceneListEntry entry;
    entry.name = "big.scn";
    const auto list = writeSceneList({ entry });
    entries["big.scn"] = FileData(scene.data(), scene.size());
    entries["scenes.bin"] = FileData(list.data(), list.size());
    return entries;
}

struct Loaded {
    explicit Loaded(FileTable::Entries entries)
    {
        auto direct3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS p = windowedPresentParameters(640, 480, D3DFMT_UNKNOWN);
        direct3d->CreateDevice(
            0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, device.addressOf());
        FileTable files(std::move(entries));
        SceneLoadContext context;
        context.files = &files;
        context.device = device.get();
        library.loadAll(context);
    }
    ComPtr<IDirect3DDevice8> device;
    SceneLibrary library;
};

// Poses every scene at the frame's time and builds its camera's two lists.
void frame(SceneLibrary& library, std::int32_t time, RenderScratch& scratch)
{
    for (auto& [name, scene] : library.scenes) {
        poseScene(*scene, time, scratch);
        Camera& camera = *scene->cameras.front();
        aim(camera.world, *camera.target, camera.roll, camera.fov, 16.0f / 9.0f, camera.far, camera.view,
            camera.projection);
        const DrawGroups groups { scene->materials.size(), 64 };
        buildDrawList(scratch.opaque, scene->opaqueObjects, camera.view, camera.projection, renderFlagSeen,
            groups, scratch);
        buildDrawList(scratch.blended, scene->blendedObjects, camera.view, camera.projection, renderFlagSeen,
            groups, scratch);
    }
}

void poseAndLists(benchmark::State& state, FileTable::Entries entries, const char* label)
{
    if (entries.empty()) {
        state.SkipWithError("build the sample-scenes target first");
        return;
    }
    Loaded loaded(std::move(entries));
    RenderScratch scratch;
    std::int32_t time = 0;
    const std::uint64_t cold = allocations.load();
    for (int warm = 0; warm < 10; ++warm)
        frame(loaded.library, time += 16, scratch);
    const std::uint64_t before = allocations.load();
    state.counters["allocations warming up"] = benchmark::Counter(double(before - cold));
    for (auto _ : state)
        frame(loaded.library, time += 16, scratch);
    state.counters["allocations per frame"]
        = benchmark::Counter(double(allocations.load() - before) / double(state.iterations()));
    state.SetLabel(label);
}

void posingTheSampleDemo(benchmark::State& state)
{
    poseAndLists(state, sampleScenes(), "sample demo's scenes");
}
BENCHMARK(posingTheSampleDemo)->Unit(benchmark::kMicrosecond);

void posingALargeScene(benchmark::State& state)
{
    poseAndLists(state, syntheticScene(), "420 objects");
}
BENCHMARK(posingALargeScene)->Unit(benchmark::kMicrosecond);

// The baseline: the same controllers evaluated once per object, nothing else.
void evaluatingTheControllersAlone(benchmark::State& state)
{
    Loaded loaded(syntheticScene());
    std::vector<SceneObject*> objects;
    for (auto& [name, scene] : loaded.library.scenes)
        for (auto& root : scene->roots) {
            objects.push_back(root.get());
            for (auto& child : root->children) {
                objects.push_back(child.get());
                for (auto& grandchild : child->children)
                    objects.push_back(grandchild.get());
            }
        }
    std::int32_t time = 0;
    for (auto _ : state) {
        time += 16;
        for (SceneObject* object : objects) {
            benchmark::DoNotOptimize(object->tm.position.evaluate(time));
            benchmark::DoNotOptimize(object->tm.rotation.evaluate(time));
        }
    }
    state.SetLabel("baseline: controllers of the 420 objects");
}
BENCHMARK(evaluatingTheControllersAlone)->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
