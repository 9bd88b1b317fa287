// The state blocks a scene and its materials own: they start empty, each is deleted
// on the device exactly once (release, reload, moves, destruction), and releasing
// them marks the scene to be recorded again.
#include "SceneFixtures.h"

#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace scenefile;

namespace {

// Records a block holding one render state, as the renderer would.
void recordInto(IDirect3DDevice8* device, StateBlock& block, DWORD value)
{
    block.begin(*device);
    device->SetRenderState(D3DRS_AMBIENT, value);
    ASSERT_TRUE(block.end());
}

SceneFile sceneWithMaterials(int count)
{
    SceneFile file = minimalScene();
    file.materials.resize(std::size_t(count));
    return file;
}

} // namespace

TEST(SceneStateBlocks, StartEmptyAndAreReleasedOnceEach)
{
    RecordingDeviceScope scope;
    recording::RecordingDevice* device = scope.direct3d->lastDevice();
    ASSERT_NE(device, nullptr);
    TestDataFiles data;
    {
        Scene scene;
        EXPECT_EQ(scene.sceneStateBlock.handle, StateBlock::noHandle);
        EXPECT_FALSE(scene.lightsOffStateBlock.valid);
        scene.name = "x.scn";
        ASSERT_EQ(loadScene(scene, writeSceneFile(sceneWithMaterials(3))), "");
        ASSERT_EQ(scene.materials.size(), 3u);
        for (const Material& material : scene.materials) {
            EXPECT_EQ(material.stateBlock.handle, StateBlock::noHandle);
            EXPECT_FALSE(material.stateBlock.valid);
        }

        recordInto(device, scene.sceneStateBlock, 1);
        recordInto(device, scene.lightsOffStateBlock, 2);
        for (Material& material : scene.materials)
            recordInto(device, material.stateBlock, 3);
        EXPECT_EQ(device->stateBlockCount(), 5u);
        std::vector<DWORD> recorded { scene.sceneStateBlock.handle, scene.lightsOffStateBlock.handle };
        for (const Material& material : scene.materials)
            recorded.push_back(material.stateBlock.handle);

        // A moved material hands its block over; nothing is deleted by the move.
        device->log().clear();
        Material moved(std::move(scene.materials[2]));
        EXPECT_FALSE(scene.materials[2].stateBlock.valid);
        scene.materials[2] = std::move(moved);
        EXPECT_EQ(device->log().count("DeleteStateBlock"), 0u);

        scene.stateBlocksDirty = false;
        device->log().clear();
        scene.releaseStateBlocks();
        EXPECT_TRUE(scene.stateBlocksDirty);
        EXPECT_EQ(device->stateBlockCount(), 0u);
        std::vector<DWORD> deleted;
        for (const auto& call : device->log().callsNamed("DeleteStateBlock")) {
            EXPECT_EQ(call.result, D3D_OK) << call.text();
            deleted.push_back(DWORD(std::stoul(call.text().substr(call.text().find('(') + 1))));
        }
        std::sort(recorded.begin(), recorded.end());
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, recorded);
        EXPECT_FALSE(scene.sceneStateBlock.valid);
        EXPECT_EQ(scene.materials[0].stateBlock.handle, StateBlock::noHandle);

        // Released twice: the second time deletes nothing.
        device->log().clear();
        scene.releaseStateBlocks();
        EXPECT_EQ(device->log().count("DeleteStateBlock"), 0u);

        // Loading again drops the old materials with their blocks.
        recordInto(device, scene.materials[1].stateBlock, 4);
        ASSERT_EQ(loadScene(scene, writeSceneFile(sceneWithMaterials(1))), "");
        EXPECT_EQ(device->stateBlockCount(), 0u);

        // What is recorded when the scene goes is deleted with it.
        recordInto(device, scene.sceneStateBlock, 5);
        recordInto(device, scene.lightsOffStateBlock, 6);
        recordInto(device, scene.materials[0].stateBlock, 7);
        EXPECT_EQ(device->stateBlockCount(), 3u);
    }
    EXPECT_EQ(device->stateBlockCount(), 0u);
}
