// The importer on the walking figure (tests/fixtures/models/khronos/CesiumMan.glb, 4,672 skinned
// triangles on 19 bones), measured in one run:
// - import time, against Assimp reading the same file with the same steps (the part of
//   the import that is not ours);
// - frame time on the headless OpenGL device at 1280 x 720, the figure as imported now
//   (triangles packed into pieces of at most four bones) against the same figure split
//   as before (one piece per distinct bone set). Frames alternate in blocks of ten and
//   end with glFinish; the numbers are medians and their ratio.
// Usage: import_bench [--frames N] [--imports N]
#include "BenchClock.h"
#include "SceneImport.h"
#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDeviceOptions.h"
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifdef SCENETOOL_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>

namespace {

// The size goes both to the presentation parameters in open() and to the heading frameTime()
// prints, so the printed size is the one asked of the device.
constexpr UINT width = 1280, height = 720;
const std::string model = std::string(MOONQUARRY_SOURCE_DIR) + "/tests/fixtures/models/khronos/CesiumMan.glb";

// Each pass times two jobs one after the other: Assimp reading the file alone, then the whole
// import of the same file. Alternating them lets a slow spell of the machine fall on both, and the
// medians keep a single slow pass, such as a first read from disk, out of the result.
void importTime(int imports)
{
    std::vector<double> ours, assimp;
    for (int i = 0; i < imports; ++i) {
        double start = nowMs();
        {
            // The importer lives in its own block so that its destructor, which frees the scene it
            // read, runs before the clock is read and counts as part of Assimp's time.
            Assimp::Importer importer;
            importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
            importer.ReadFile(model,
                aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals
                    | aiProcess_LimitBoneWeights | aiProcess_SortByPType | aiProcess_ConvertToLeftHanded
                    | aiProcess_PopulateArmatureData | aiProcess_ValidateDataStructure);
        }
        assimp.push_back(nowMs() - start);
        start = nowMs();
        // A new project for each pass, since importModel adds to the project it is given. It is
        // destroyed after the time has been taken, so freeing it is not counted.
        SceneProject project;
        std::string error;
        importModel(model, ImportOptions {}, project, error);
        // The result is dropped; the call is here so that producing the output files counts in the
        // import time.
        sceneProjectFiles(project);
        ours.push_back(nowMs() - start);
    }
    const double a = median(assimp), o = median(ours);
    // The ratio is whole import over Assimp: 30 ms against 20 ms prints 1.50.
    std::printf("import (medians of %d): Assimp reading alone %.1f ms, whole import %.1f ms, ratio %.2f\n",
        imports, a, o, o / a);
}

// Both versions of the figure in one set of files: "packed.scn" and "split.scn".
std::optional<FileTable::Entries> figureFiles(std::size_t& packedPieces, std::size_t& splitPieces)
{
    // Both imports go into this one project, so the scenes share one file set and one texture
    // list.
    SceneProject project;
    std::string error;
    ImportOptions options;
    options.name = "packed";
    if (!importModel(model, options, project, error)) {
        std::fprintf(stderr, "import_bench: %s\n", error.c_str());
        return std::nullopt;
    }
    packedPieces = project.geometries.size();
    // Only the name and the grouping change between the two imports. The name has to differ
    // because open() and frameTime() look the scenes up as "packed.scn" and "split.scn".
    options.name = "split";
    options.boneGrouping = BoneGrouping::PerBoneSet;
    if (!importModel(model, options, project, error))
        return std::nullopt;
    // The project now holds the pieces of both imports, so the first count is taken off: 10 after
    // the first and 25 after the second give 10 packed and 15 split.
    splitPieces = project.geometries.size() - packedPieces;
    FileTable::Entries entries;
    for (auto& [name, bytes] : sceneProjectFiles(project))
        entries[FileTable::fileBlockName(name)] = FileData(bytes.data(), bytes.size());
    const auto targets = compileTargetsText("shadow 512\n");
    // The texture list is made after both imports and so covers both scenes.
    const auto textures = compileTexturesText(sceneTextureListText(project));
    entries[FileTable::fileBlockName("targets.bin")] = FileData(targets.data(), targets.size());
    entries[FileTable::fileBlockName("textures.bin")] = FileData(textures.data(), textures.size());
    return entries;
}

// The device and everything loaded as the player loads it.
struct Bench {
    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
    // These parts are optional because they need a device, which exists only once open() has
    // created it. Until then they are empty, and resetting an empty one does nothing.
    std::optional<FileTable> files;
    std::optional<TargetTable> targets;
    std::optional<ShadowMapPool> pool;
    std::optional<ShadowMapReservations> reservations;
    std::optional<TextureTable> textures;
    RandomState random { 1 };
    RenderScratch scratch;
    std::optional<RenderContext> context;

    // Builds the parts in order of need, each from those before it. It returns false if there is
    // no Direct3D object, no device, or one of the two scenes is missing afterwards; the
    // destructor then clears whatever was built.
    bool open(FileTable::Entries entries)
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        if (!direct3d)
            return false;
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        // Set after the assignment above, which replaces the whole profile and would wipe it.
        profile.presentParameters = windowedPresentParameters(width, height);
        D3DDISPLAYMODE mode {};
        direct3d->GetAdapterDisplayMode(0, &mode);
        profile.probeFormats(*direct3d, 0, mode.Format);
        // CreateDevice takes a writable pointer and may change the structure, so it gets a copy
        // and the profile keeps what was asked for.
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            return false;
        const DeviceContext deviceContext { *device, profile };
        files.emplace(std::move(entries));
        FileData bytes;
        files->take("targets.bin", bytes);
        targets.emplace(deviceContext, std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        // The pool's size comes from the target table, here the "shadow 512" line compiled in
        // figureFiles(), so the targets must exist first.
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
        // These lookups decide whether loading succeeded. frameTime() dereferences both scenes
        // without a test, so it may run only after open() has returned true.
        return SceneLibrary::instance().find("packed.scn") && SceneLibrary::instance().find("split.scn");
    }

    // Takes things down in the reverse of the order in open(): what the scenes hold first, then
    // the tables, the device last. The Direct3D object goes after this body, as the first member
    // declared.
    ~Bench()
    {
        // A scene can be missing here when open() stopped early, hence the test.
        for (const char* name : { "packed.scn", "split.scn" })
            if (Scene* scene = SceneLibrary::instance().find(name))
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

    // Draws one frame and returns its wall time and processor time. Nothing is presented.
    std::pair<double, double> frame(Scene& scene, std::int32_t time)
    {
        const double start = nowMs(), startCpu = cpuMs();
        targets->beginFrame();
        device->BeginScene();
        for (DWORD stage = 0; stage < 3; ++stage)
            profile.setStageFiltering(*device, stage, true);
        drawScene(scene, 0, 0, time, *context);
        device->EndScene();
        // Waits until OpenGL has completed the commands, so the wall time covers the drawing and
        // not just handing it over.
        glFinish();
        return { nowMs() - start, cpuMs() - startCpu };
    }
};

void frameTime(Bench& bench, int frames, std::size_t packedPieces, std::size_t splitPieces)
{
    Scene& packed = *SceneLibrary::instance().find("packed.scn");
    Scene& split = *SceneLibrary::instance().find("split.scn");
    std::vector<double> packedWall, packedCpu, splitWall, splitCpu;
    std::int32_t time = 0;
    // Five untimed frames of each figure, so that work done only on first drawing stays out of the
    // medians.
    for (int warm = 0; warm < 5; ++warm) {
        bench.frame(packed, time);
        bench.frame(split, time);
    }
    // Counts frames per figure in whole blocks, so the number is rounded up to a multiple of ten:
    // 25 gives 30 of each.
    for (int done = 0; done < frames; done += 10) {
        // The animation time runs on from block to block in steps of 16 and wraps from 1984 to 0,
        // which makes a cycle of 125 frames.
        for (int i = 0; i < 10; ++i, time = (time + 16) % 2000) {
            const auto [wall, cpu] = bench.frame(split, time);
            splitWall.push_back(wall);
            splitCpu.push_back(cpu);
        }
        for (int i = 0; i < 10; ++i, time = (time + 16) % 2000) {
            const auto [wall, cpu] = bench.frame(packed, time);
            packedWall.push_back(wall);
            packedCpu.push_back(cpu);
        }
    }
    std::printf("frames at %u x %u (medians of %d each; wall time, and processor time of all threads)\n",
        width, height, frames);
    std::printf("  %-40s %7s %9s %9s\n", "figure", "pieces", "wall ms", "cpu ms");
    std::printf("  %-40s %7zu %9.3f %9.3f\n", "split per bone set (baseline)", splitPieces, median(splitWall),
        median(splitCpu));
    std::printf("  %-40s %7zu %9.3f %9.3f\n", "packed into groups of four bones", packedPieces,
        median(packedWall), median(packedCpu));
    // Below 1 the packed figure is faster: 1.5 ms against 2.0 ms prints 0.750.
    std::printf("  ratio packed / split: wall %.3f, cpu %.3f\n", median(packedWall) / median(splitWall),
        median(packedCpu) / median(splitCpu));
}

} // namespace

int main(int argc, char** argv)
{
    int frames = 100, imports = 5;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails the second test and ends in the usage
        // message with exit code 2.
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which the lower bound turns into 10, one
            // full block. The bound of 1 for imports likewise leaves the medians at least one
            // value.
            frames = std::max(10, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--imports") && i + 1 < argc) {
            imports = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: import_bench [--frames N] [--imports N]\n");
            return 2;
        }
    }
    importTime(imports);
    std::size_t packedPieces = 0, splitPieces = 0;
    std::optional<FileTable::Entries> entries = figureFiles(packedPieces, splitPieces);
    if (!entries)
        return 1;
    // Destroyed on both ways out of main, after a failed open() as well as after the measurement.
    Bench bench;
    if (!bench.open(std::move(*entries))) {
        std::fprintf(stderr, "import_bench: no headless OpenGL device, or the figure did not load\n");
        return 1;
    }
    frameTime(bench, frames, packedPieces, splitPieces);
    return 0;
}

#else

// Without Assimp there is nothing to measure, so the program says so and exits with 1, which a
// calling script sees as a failure.
int main()
{
    std::fprintf(stderr, "import_bench: built without Assimp, so without the importer\n");
    return 1;
}

#endif
