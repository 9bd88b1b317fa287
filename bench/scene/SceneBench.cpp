// Scene data benchmarks. Controller evaluation at steadily increasing times must
// cost the same per call for 10 and for 10,000 keys (the cached segment); the
// ratio of the two is the number to watch, with jumps to random times as the
// uncached baseline. Loading: scenes.bin, scene files and geometries through the
// file table onto the recording device, against a plain copy of the same bytes,
// for a large synthetic set and for the sample demo's own scenes.
#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "scene/Controllers.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneLoadContext.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

using namespace scenefile;

namespace {

// Times controller evaluation and scene loading, each beside a baseline measured in the same run.
// The controller part builds a track, turns it into bytes, reads it back into a Controller3D and
// evaluates that at rising or random times. The loading part keeps its input in a LoadFixture:
// loadAllOnce builds a new FileTable from it for each iteration, while copyOnce copies the same
// bytes, and both report throughput over totalBytes. The fixtures are static, so they are built
// once, outside the timed loops.
constexpr std::int32_t keySpacing = 40; // ms between keys

// The controller is filled by its own read from the written bytes. Keys start at 0 ms, so 10 keys
// end at 360 ms and 10,000 at 399,960 ms.
Controller3D makeController(int keys)
{
    Track3 track;
    for (int k = 0; k < keys; ++k) {
        // Values repeat every seven keys, yet neighbours always differ: key 6 gives 6 and key 7
        // gives 0.
        const float v = float(k % 7);
        track.keys.push_back(
            Key3 { k * keySpacing, 0, { v, -v, v * 0.5f }, { v + 1, 0, 1 }, { v - 1, 2, 0 } });
    }
    const auto bytes = writeTrack3(track);
    SceneReader reader(bytes.data(), bytes.size());
    Controller3D controller;
    controller.read(reader, D3DXVECTOR3(0, 0, 0));
    return controller;
}

// Frame times of a 60 Hz demo sweeping the whole animation, then starting over.
void steadyTimes(benchmark::State& state)
{
    const int keys = int(state.range(0));
    Controller3D controller = makeController(keys);
    const std::int32_t end = (keys - 1) * keySpacing;
    std::int32_t time = 0;
    for (auto _ : state) {
        // DoNotOptimize makes the result count as used; without it the compiler could drop the
        // call being timed.
        benchmark::DoNotOptimize(controller.evaluate(time));
        // With keys 40 ms apart, a step of 16 ms puts two or three calls in each segment before
        // moving to the next.
        time += 16;
        // Ten keys wrap after 23 calls (0 to 352 ms), 10,000 keys after 24,998, so the jump back
        // to the start weighs more in the short run.
        if (time > end)
            time = 0;
    }
    state.SetLabel("ns per evaluation, monotonic times");
}
BENCHMARK(steadyTimes)->Arg(10)->Arg(10000);

// Random times: every call searches from the cached segment to somewhere else.
void randomTimes(benchmark::State& state)
{
    const int keys = int(state.range(0));
    Controller3D controller = makeController(keys);
    // The fixed seed gives the same sequence of times in every run, which keeps results
    // comparable.
    std::mt19937 random(7);
    // Drawn before the loop so that the generator's cost stays out of the timing. The modulus
    // keeps times below the last key, 0 to 359 ms for ten keys, and needs at least two keys to be
    // nonzero.
    std::vector<std::int32_t> times(4096);
    for (auto& t : times)
        t = std::int32_t(random() % std::uint32_t((keys - 1) * keySpacing));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.evaluate(times[i]));
        // The mask works as a modulus because the table holds 4096 entries, a power of two: after
        // 4095 comes 0.
        i = (i + 1) & 4095;
    }
    state.SetLabel("baseline: random times");
}
BENCHMARK(randomTimes)->Arg(10)->Arg(10000);

// Owns the file contents by name. totalBytes must equal the sum of their sizes, since copyOnce
// sizes its buffer by it.
struct LoadFixture {
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::size_t totalBytes = 0;

    // A tag that selects the constructor leaving the fixture blank, for files read from disk.
    struct Empty { };
    explicit LoadFixture(Empty) { }
    LoadFixture()
    {
        // 8 scenes of 40 objects, 24 geometries of about 500 vertices, animated transforms.
        std::vector<SceneListEntry> list;
        for (int g = 0; g < 24; ++g) {
            GeometryFile geometry;
            for (int v = 0; v < 500; ++v) {
                geometry.positions.push_back(D3DXVECTOR3(float(v % 17), float(v % 13), float(g)));
                geometry.normals.push_back(D3DXVECTOR3(0, 1, 0));
                geometry.uvs.insert(geometry.uvs.end(), { 0.1f * v, 0.2f });
                // Every fourth geometry carries weights. The choice of SkinnedMesh below uses the
                // same test on the geometry number, so the two must change together.
                if (g % 4 == 0)
                    geometry.weights.push_back(D3DXVECTOR3(0.5f, 0.5f, 0));
            }
            // 900 triangles over 500 vertices; the modulus keeps indices in range, as t = 499
            // gives 499, 0 and 6.
            for (int t = 0; t < 900; ++t)
                geometry.indices.insert(geometry.indices.end(),
                    { std::uint16_t(t % 500), std::uint16_t((t + 1) % 500), std::uint16_t((t + 7) % 500) });
            files["geo" + std::to_string(g) + ".geo"] = writeGeometryFile(geometry);
        }
        for (int s = 0; s < 8; ++s) {
            SceneFile scene;
            scene.materials.resize(4);
            ObjectRecord target;
            ObjectRecord camera;
            camera.kind = std::uint8_t(ObjectKind::Camera);
            // An index into scene.objects, where the target comes first; the meshes' parent refers
            // to the same object.
            camera.target = 0;
            scene.objects = { target, camera };
            for (int o = 0; o < 38; ++o) {
                ObjectRecord mesh;
                // The geometry number is (s * 38 + o) % 24: scene 1, mesh 2 gives 40 % 24 = 16, a
                // multiple of four, so it is skinned and names geo16.geo. With 38 meshes, each
                // scene names all 24 geometries, 14 of them twice.
                mesh.kind
                    = std::uint8_t((s * 38 + o) % 24 % 4 == 0 ? ObjectKind::SkinnedMesh : ObjectKind::Mesh);
                mesh.parent = 0;
                mesh.material = std::uint16_t(o % 4);
                mesh.geometry = "geo" + std::to_string((s * 38 + o) % 24) + ".geo";
                if (mesh.kind == std::uint8_t(ObjectKind::SkinnedMesh))
                    mesh.bones = { BoneRecord(0), BoneRecord(1) };
                for (int k = 0; k < 50; ++k)
                    mesh.tm.position.keys.push_back(Key3 { k * 100, 0, { float(k), 0, 0 } });
                scene.objects.push_back(mesh);
            }
            const std::string name = "scene" + std::to_string(s) + ".scn";
            files[name] = writeSceneFile(scene);
            list.emplace_back().name = name;
        }
        // Added before the summing loop so that the list's own bytes count too, making 33 files.
        files["scenes.bin"] = writeSceneList(list);
        for (const auto& [name, bytes] : files)
            totalBytes += bytes.size();
    }

    // Entries are made from pointers into this fixture's vectors, so files must not change while a
    // table made from them is in use.
    FileTable::Entries entries() const
    {
        FileTable::Entries out;
        for (const auto& [name, bytes] : files)
            out[name] = FileData(bytes.data(), bytes.size());
        return out;
    }
};

// Loads the files onto a recording device once per iteration: scenes.bin, every
// scene file and every geometry, from a file table made outside the timing.
void loadAllOnce(benchmark::State& state, const LoadFixture& fixture)
{
    auto direct3d = recording::createRecordingDirect3D();
    D3DPRESENT_PARAMETERS p = windowedPresentParameters(640, 480, D3DFMT_UNKNOWN);
    ComPtr<IDirect3DDevice8> device;
    direct3d->CreateDevice(
        0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, device.addressOf());
    for (auto _ : state) {
        // Building the table and emptying the log stay untimed; clearing also stops recorded calls
        // piling up over the iterations.
        state.PauseTiming();
        auto table = std::make_unique<FileTable>(fixture.entries());
        SceneLoadContext context;
        context.files = table.get();
        context.device = device.get();
        direct3d->log().clear();
        state.ResumeTiming();
        SceneLibrary::instance().loadAll(context);
        // Destroying the library is timed along with the load, and happens while the table and
        // device still exist. The next iteration then starts with a new library.
        SceneLibrary::destroyInstance();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fixture.totalBytes));
}

void copyOnce(benchmark::State& state, const LoadFixture& fixture)
{
    // Allocated once before the loop, so only the copying is timed. The files are laid end to end,
    // and the offset finishes at totalBytes.
    std::vector<std::uint8_t> target(fixture.totalBytes);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const auto& [name, bytes] : fixture.files) {
            std::memcpy(target.data() + at, bytes.data(), bytes.size());
            at += bytes.size();
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fixture.totalBytes));
}

void loadScenesAndGeometries(benchmark::State& state)
{
    // The benchmark library may call this function several times while settling the iteration
    // count; the static keeps the fixture across those calls.
    static const LoadFixture fixture;
    loadAllOnce(state, fixture);
    state.SetLabel("8 scenes, 24 geometries");
}
BENCHMARK(loadScenesAndGeometries)->Unit(benchmark::kMillisecond);

// The baseline: copying the same bytes once.
void copyTheSameBytes(benchmark::State& state)
{
    static const LoadFixture fixture;
    copyOnce(state, fixture);
    state.SetLabel("baseline: memcpy");
}
BENCHMARK(copyTheSameBytes)->Unit(benchmark::kMillisecond);

// The sample demo's scenes as its build makes them (build/demo/sample/scenes).
const LoadFixture* sampleDemoScenes()
{
    // The lambda runs once per process, so a null result is remembered as well, and both sample
    // benchmarks share one fixture.
    static const std::unique_ptr<LoadFixture> fixture = [] {
        namespace fs = std::filesystem;
        const fs::path dir = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample" / "scenes";
        std::unique_ptr<LoadFixture> f;
        if (!fs::exists(dir / "scenes.bin"))
            return f;
        f = std::make_unique<LoadFixture>(LoadFixture::Empty {});
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            // Keyed by bare file name, without the folder.
            auto& bytes = f->files[entry.path().filename().string()];
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            f->totalBytes += bytes.size();
        }
        return f;
    }();
    return fixture.get();
}

void loadSampleDemoScenes(benchmark::State& state)
{
    const LoadFixture* fixture = sampleDemoScenes();
    // Without the built scenes there is nothing to measure, so the benchmark reports an error and
    // returns before its timed loop.
    if (!fixture) {
        state.SkipWithError("build the sample-scenes target first");
        return;
    }
    loadAllOnce(state, *fixture);
    state.SetLabel("sample demo: " + std::to_string(fixture->files.size()) + " files");
}
BENCHMARK(loadSampleDemoScenes)->Unit(benchmark::kMicrosecond);

void copySampleDemoScenes(benchmark::State& state)
{
    const LoadFixture* fixture = sampleDemoScenes();
    if (!fixture) {
        state.SkipWithError("build the sample-scenes target first");
        return;
    }
    copyOnce(state, *fixture);
    state.SetLabel("baseline: memcpy of the sample demo's files");
}
BENCHMARK(copySampleDemoScenes)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
