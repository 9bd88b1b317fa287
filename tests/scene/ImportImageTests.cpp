// Imported models drawn headless as the player draws them, through the camera the
// importer gave them: the model lies inside the frame, covers a fair part of it, and is
// lit (not black against the black background).
#include "ImportTestModel.h"
#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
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
#include "scene/SceneLibrary.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Loads an imported project onto a headless device, draws one frame and measures what differs from
// black. The importer's project is turned into in-memory files, which feed the texture table and
// the scene library just as the renderer expects them. The pixels read back are reduced to a
// bounding box, a count and a mean brightness, and the test judges only those, so it needs no
// reference images. The scene library and state block registry are shared instances, so one drawn
// model must be torn down before the next is built.
constexpr UINT width = 160, height = 120;

// One imported model's files loaded onto a headless device, drawn once at a time.
class DrawnModel {
public:
    // Each early return leaves the scene pointer null, which is how callers learn that no device
    // could be made.
    explicit DrawnModel(const SceneProject& project)
    {
        gl::setHeadless(true);
        direct3d_.attach(Direct3DCreate8(D3D_SDK_VERSION));
        if (!direct3d_)
            return;
        D3DCAPS8 caps {};
        direct3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile_ = DeviceProfile(caps);
        profile_.presentParameters = windowedPresentParameters(width, height);
        // CreateDevice takes a pointer to modifiable parameters and may write to them, so it gets
        // a copy and the profile keeps the requested values.
        D3DPRESENT_PARAMETERS parameters = profile_.presentParameters;
        if (FAILED(direct3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device_.addressOf())))
            return;
        load(project);
    }

    // The two shared instances outlive this object, so they are emptied by hand while the device
    // still exists. The rest goes in reverse order of construction, users before what they use,
    // with the device last.
    ~DrawnModel()
    {
        StateBlockRegistry::instance().releaseAll();
        SceneLibrary::destroyInstance();
        context_.reset();
        textures_.reset();
        reservations_.reset();
        pool_.reset();
        targets_.reset();
        files_.reset();
        device_.reset();
    }

    bool ready() const { return scene_ != nullptr; }

    // The back buffer after drawing the scene at a time: RGBA bytes, rows from the top.
    std::vector<std::uint8_t> draw(std::int32_t time)
    {
        // The target table starts its frame before the scene begins, and the pixels are read after
        // EndScene with no Present in between.
        targets_->beginFrame();
        device_->BeginScene();
        drawScene(*scene_, 0, 0, time, *context_);
        device_->EndScene();
        std::vector<std::uint8_t> rgba;
        UINT w = 0, h = 0;
        EXPECT_TRUE(gl::readBackBuffer(device_.get(), rgba, w, h));
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        return rgba;
    }

private:
    // The order matters: the entries must be complete before they are moved into the file table,
    // the pool needs the size code from the targets, and the textures need both files and targets.
    // Scenes load once these exist, and the lookup by name comes last.
    void load(const SceneProject& project)
    {
        FileTable::Entries entries;
        for (auto& [name, bytes] : sceneProjectFiles(project))
            entries[FileTable::fileBlockName(name)] = FileData(bytes.data(), bytes.size());
        // The compiled targets go straight to their table, while the texture list becomes a file
        // entry of its own.
        const auto targets = compileTargetsText("shadow 256\n");
        const auto textures = compileTexturesText(sceneTextureListText(project));
        entries[FileTable::fileBlockName("textures.bin")] = FileData(textures.data(), textures.size());
        const DeviceContext deviceContext { *device_, profile_ };
        files_.emplace(std::move(entries));
        targets_.emplace(deviceContext, std::span<const std::uint8_t>(targets.data(), targets.size()));
        pool_.emplace(deviceContext, targets_->shadowSizeCode());
        reservations_.emplace(*pool_);
        textures_.emplace(deviceContext, *files_, &*targets_);
        SceneLoadContext sceneLoad;
        sceneLoad.files = &*files_;
        sceneLoad.limits = SceneDeviceLimits::of(profile_);
        sceneLoad.device = device_.get();
        sceneLoad.shadowMaps = &*reservations_;
        SceneLibrary::instance().loadAll(sceneLoad);
        context_.emplace(RenderContext { deviceContext, *targets_, *textures_, &*pool_, random_, scratch_ });
        scene_ = SceneLibrary::instance().find(project.scenes.at(0).entry.name.c_str());
    }

    ComPtr<IDirect3D8> direct3d_;
    ComPtr<IDirect3DDevice8> device_;
    DeviceProfile profile_;
    std::optional<FileTable> files_;
    std::optional<TargetTable> targets_;
    std::optional<ShadowMapPool> pool_;
    std::optional<ShadowMapReservations> reservations_;
    std::optional<TextureTable> textures_;
    RandomState random_ { 1 };
    RenderScratch scratch_;
    std::optional<RenderContext> context_;
    // Not owned: it points into the scene library and is valid until the destructor destroys that
    // instance.
    Scene* scene_ = nullptr;
};

struct Silhouette {
    std::size_t pixels = 0;
    // The box starts inverted so that the first covered pixel sets all four sides. Right and
    // bottom are inclusive.
    UINT left = width, top = height, right = 0, bottom = 0;
    double brightness = 0; // mean of each covered pixel's brightest channel, 0..255
};

// Pixels that differ from the black background.
Silhouette silhouetteOf(const std::vector<std::uint8_t>& rgba)
{
    Silhouette s;
    double sum = 0;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Four bytes per pixel, row by row: x = 2, y = 1 starts at byte (160 + 2) * 4 = 648.
            // Alpha is ignored.
            const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
            const int brightest = std::max({ p[0], p[1], p[2] });
            if (brightest <= 4)
                continue;
            ++s.pixels;
            sum += brightest;
            s.left = std::min(s.left, x);
            s.right = std::max(s.right, x);
            s.top = std::min(s.top, y);
            s.bottom = std::max(s.bottom, y);
        }
    // An empty frame has brightness 0 instead of a division by zero.
    s.brightness = s.pixels ? sum / double(s.pixels) : 0;
    return s;
}

} // namespace

TEST(ImportImages, ModelsThroughTheirCamerasAreFramedAndLit)
{
    for (const char* file : { "khronos/CesiumMan.glb", "crate/crate.obj", "two_rigs.gltf" }) {
        SCOPED_TRACE(file);
        SceneProject project;
        std::string error;
        ASSERT_TRUE(importModel(fixtureModel(file), ImportOptions {}, project, error)) << error;
        DrawnModel drawn(project);
        // Skipping leaves the whole test, including the models still to come.
        if (!drawn.ready())
            GTEST_SKIP() << "no headless OpenGL device here";
        const Silhouette s = silhouetteOf(drawn.draw(0));
        // At least 481 of the 19,200 pixels must be covered. This also catches an empty frame,
        // whose inverted box would pass the four edge checks below.
        EXPECT_GT(s.pixels, width * height / 40) << "the model covers too little of the frame";
        // A silhouette touching the outermost row or column may continue outside the frame, so a
        // border of one background pixel is required on every side.
        EXPECT_GT(s.left, 0u);
        EXPECT_GT(s.top, 0u);
        EXPECT_LT(s.right, width - 1);
        EXPECT_LT(s.bottom, height - 1);
        EXPECT_GT(s.brightness, 60.0) << "the model is dark";
    }
}
