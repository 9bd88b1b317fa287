// Drawing a scene on the recording device: the sequence of one drawing, the camera
// index fallback, the aspect of the target selected last, a scene without lights or
// blended objects, state blocks recorded again after a reset, and the Scene effect.
#include "SceneRig.h"

#include "effects/EffectRegistry.h"
#include "effects/SceneEffect.h"
#include "gpu/StateBlockRecorders.h"

#include <algorithm>

using namespace scenefile;

namespace {

std::vector<std::string> namesIn(RecordingSetup& setup, const std::vector<std::string>& wanted)
{
    std::vector<std::string> names;
    for (const std::string& name : setup.log().names())
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end())
            names.push_back(name);
    return names;
}

// The camera scene with a second camera at (0, 0, 20) and a blended billboard.
SceneFile twoCameras()
{
    SceneFile file = cameraScene({ 0, 0, -10 });
    ObjectRecord second = file.objects[1];
    second.base.position = { 0, 0, 20 };
    file.objects.push_back(second);
    return file;
}

D3DMATRIX viewOf(RecordingSetup& setup)
{
    return setup.device->state().transform(D3DTS_VIEW);
}

} // namespace

TEST(SceneRenderer, OneDrawingInOrder)
{
    SceneRig rig;
    SceneFile file = cameraScene();
    file.materials.push_back(MaterialRecord {});
    ObjectRecord board = objectOfKind(ObjectKind::Billboard);
    ObjectRecord light = objectOfKind(ObjectKind::PointLight);
    file.objects.push_back(board);
    file.objects.push_back(light);
    Scene& scene = rig.load(file);
    scene.backgroundColour = 0xFF204060;
    rig.draw(scene, 0); // the first drawing records the blocks
    // Recorded once: the scene's two blocks and the material's block.
    EXPECT_FALSE(scene.stateBlocksDirty);
    EXPECT_TRUE(scene.sceneStateBlock.valid && scene.lightsOffStateBlock.valid);
    EXPECT_TRUE(scene.materials[0].stateBlock.valid);

    rig.targets->beginFrame(); // the frame's own clear of the screen is not the drawing's
    rig.setup.log().clear();
    rig.draw(scene, 0);
    EXPECT_EQ(rig.setup.log().count("BeginStateBlock"), 0u);
    EXPECT_EQ(namesIn(rig.setup, { "SetRenderTarget", "Clear", "LightEnable", "DrawPrimitiveUP" }),
        (std::vector<std::string> { "SetRenderTarget", "Clear", "LightEnable", "DrawPrimitiveUP" }));
    EXPECT_EQ(rig.setup.calls("Clear"),
        (std::vector<std::string> { "Clear(1, {0, 0, 1024, 768}, 3, 0xFF204060, 1, 0)" }))
        << "colour on the first selection of the frame, depth always";
    // The last block applied restores the end-of-drawing defaults.
    const auto& blocks = scenePassStateBlocks().blocks();
    EXPECT_EQ(rig.setup.calls("ApplyStateBlock").back(),
        "ApplyStateBlock(" + std::to_string(blocks[2].handle) + ")");
    EXPECT_EQ(rig.setup.device->state().renderStates[D3DRS_LIGHTING], DWORD(TRUE));
    EXPECT_EQ(rig.setup.device->state().renderStates[D3DRS_FOGENABLE], DWORD(FALSE));

    // After an effect selected the target this frame, only depth is cleared.
    rig.targets->beginFrame();
    rig.targets->select(0, 0, false, false);
    rig.setup.log().clear();
    rig.draw(scene, 0);
    EXPECT_EQ(rig.setup.calls("Clear"),
        (std::vector<std::string> { "Clear(1, {0, 0, 1024, 768}, 2, 0xFF204060, 1, 0)" }));
}

TEST(SceneRenderer, ACameraIndexOutOfRangeDrawsThroughTheFirstCamera)
{
    SceneRig rig;
    Scene& scene = rig.load(twoCameras());
    rig.draw(scene, 0, 1);
    const D3DMATRIX second = viewOf(rig.setup);
    for (std::int32_t index : { -1, 2, 5, 0 }) {
        rig.draw(scene, std::int32_t(index) + 1000, index); // a new time for each drawing
        const D3DMATRIX view = viewOf(rig.setup);
        EXPECT_EQ(view.m[3][2], 10.0f) << "camera 0 ten units before its target, index " << index;
        EXPECT_NE(view.m[3][2], second.m[3][2]);
    }
}

TEST(SceneRenderer, TheProjectionTakesTheAspectOfTheTargetSelectedLast)
{
    SceneRig rig({ 0, 0, 3 }); // target 1: 512 x 512
    Scene& scene = rig.load(cameraScene());
    const Camera& camera = *scene.cameras[0];
    rig.targets->select(1, 0, false, false);
    rig.draw(scene, 0, 0, 0); // into the 4:3 back buffer, after a square target
    EXPECT_FLOAT_EQ(camera.projection._11, camera.projection._22) << "aspect 1 from target 1";
    rig.draw(scene, 1, 0, 1); // target 0 was selected last now
    EXPECT_FLOAT_EQ(camera.projection._11 * 1024.0f / 768.0f, camera.projection._22);
}

TEST(SceneRenderer, WithoutLightsOrBlendedObjects)
{
    SceneFile file = cameraScene();
    file.materials.push_back(MaterialRecord {});
    file.objects.push_back(objectOfKind(ObjectKind::Billboard));
    auto blendedBlockApplies = [](RecordingSetup& setup) {
        const auto applied = setup.calls("ApplyStateBlock");
        const std::string block
            = "ApplyStateBlock(" + std::to_string(scenePassStateBlocks().blocks()[0].handle) + ")";
        return std::count(applied.begin(), applied.end(), block);
    };
    {
        SceneRig rig;
        Scene& scene = rig.load(file);
        rig.setup.log().clear();
        rig.draw(scene, 0);
        EXPECT_EQ(rig.setup.calls("LightEnable").front(), "LightEnable(0, 0)");
        EXPECT_EQ(blendedBlockApplies(rig.setup), 0);
    }
    // With a blended object, its block is applied once, before the blended list.
    SceneRig rig;
    Scene& scene = rig.load(file);
    scene.materials[0].blendMode = 1;
    scene.blendedObjects.swap(scene.opaqueObjects);
    rig.setup.log().clear();
    rig.draw(scene, 0);
    EXPECT_EQ(blendedBlockApplies(rig.setup), 1);
    EXPECT_EQ(rig.setup.log().count("DrawPrimitiveUP"), 1u);
}

TEST(SceneRenderer, StateBlocksAreRecordedAgainAfterAReset)
{
    SceneRig rig;
    SceneFile file = cameraScene();
    file.materials.push_back(MaterialRecord {});
    file.objects.push_back(objectOfKind(ObjectKind::Billboard));
    Scene& scene = rig.load(file);
    rig.draw(scene, 0);
    const std::size_t blocks = rig.setup.device->stateBlockCount();
    // A reset: the effect releases the scene's blocks, the registry every recorder's.
    scene.releaseStateBlocks();
    StateBlockRegistry::instance().releaseAll();
    EXPECT_EQ(rig.setup.device->stateBlockCount(), 0u);
    EXPECT_TRUE(scene.stateBlocksDirty);
    rig.setup.log().clear();
    rig.draw(scene, 0); // the same time: nothing is posed, but everything is recorded
    EXPECT_EQ(rig.setup.device->stateBlockCount(), blocks);
    EXPECT_FALSE(scene.stateBlocksDirty);
    EXPECT_EQ(rig.setup.log().count("DrawPrimitiveUP"), 1u);
}

TEST(SceneEffect, FindsItsSceneByItsExactNameAndDrawsAtItsLocalTime)
{
    SceneRig rig;
    SceneFile file = twoCameras();
    file.objects[0].tm.position.keys = { Key3 { 0, 0, { 0, 0, 0 } }, Key3 { 2000, 0, { 0, 0, 0 } } };
    Scene& scene = rig.load(file);
    const EffectLoadContext load { &SceneLibrary::instance(), nullptr, nullptr, nullptr };
    auto make = [&](const std::string& name, std::int32_t camera, std::int32_t start) {
        auto effect = EffectRegistry::instance().createEffect("Scene", start, start + 10000, 0,
            { ScriptArgument::fromText(name), ScriptArgument::fromInteger(camera) }, load);
        EffectRegistry::instance().forget(effect.get());
        return effect;
    };
    for (const char* wrong : { "S.scn", "s.scn ", "" }) {
        try {
            make(wrong, 0, 0);
            ADD_FAILURE() << "found " << wrong;
        } catch (const std::string& message) {
            EXPECT_EQ(message, std::string("Scene \"") + wrong + "\" not found");
        }
    }
    // Two effects on one scene with lead-ins 0 and 1000 draw it at two times.
    auto first = make("s.scn", 5, 0);
    auto second = make("s.scn", 1, -1000);
    first->draw(rig.context(), 500);
    EXPECT_EQ(scene.lastTime, 500);
    EXPECT_EQ(viewOf(rig.setup).m[3][2], 10.0f) << "camera 5 of 2: camera 0";
    second->draw(rig.context(), 1500);
    EXPECT_EQ(scene.lastTime, 1500);
    first->releaseResources();
    EXPECT_TRUE(scene.stateBlocksDirty);
}
