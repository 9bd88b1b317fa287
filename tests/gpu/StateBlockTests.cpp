// State blocks on the recording device: lazy recording, release and re-recording,
// moves, the registry, failures, and what each recorder's blocks set.
#include "RecordingFixture.h"

#include "gpu/MaterialStageStateBlocks.h"
#include "gpu/ShadowStateBlocks.h"
#include "gpu/StateBlockRecorders.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// A recorder of `count` blocks, each setting D3DRS_AMBIENT to its number.
class NumberedBlocks final : public StateBlockRecorder {
public:
    explicit NumberedBlocks(int count)
        : count_(count)
    {
    }

protected:
    // The base class calls this when blocks are needed and none are recorded yet. Each block must
    // be opened and closed as a pair before the next one starts, because the device records one
    // state block at a time.
    void record(const DeviceContext& context) override
    {
        for (int i = 0; i < count_; ++i) {
            // Between these two calls the device stores the state change in the block instead of
            // applying it.
            beginBlock(context.device);
            context.device.SetRenderState(D3DRS_AMBIENT, DWORD(i));
            endBlock();
        }
    }

private:
    int count_;
};

// Asking for one block records the recorder's whole set, since record has no way to make a single
// one. Only the block asked for is then applied.
TEST(StateBlocks, FirstApplyRecordsEveryBlockThenApplies)
{
    RecordingSetup setup;
    // The recorder is shared between tests, so the test first insists that no blocks recorded for
    // an earlier device are left in it.
    ScenePassStateBlocks& scenePass = scenePassStateBlocks();
    ASSERT_TRUE(scenePass.blocks().empty());
    scenePass.apply(setup.context(), 2);
    std::vector<std::string> names = setup.log().names();
    // The state calls inside the blocks are dropped from the list, leaving just the begin, end and
    // apply calls to compare in order.
    names.erase(std::remove_if(names.begin(), names.end(),
                    [](const std::string& n) {
                        return n != "BeginStateBlock" && n != "EndStateBlock" && n != "ApplyStateBlock";
                    }),
        names.end());
    EXPECT_EQ(names,
        (std::vector<std::string> { "BeginStateBlock", "EndStateBlock", "BeginStateBlock", "EndStateBlock",
            "BeginStateBlock", "EndStateBlock", "ApplyStateBlock" }));
    ASSERT_EQ(scenePass.blocks().size(), 3u);
    EXPECT_EQ(setup.calls("ApplyStateBlock"),
        (std::vector<std::string> {
            "ApplyStateBlock(" + std::to_string(scenePass.blocks()[2].handle) + ")" }));
    // Block 2 set exactly its states.
    EXPECT_EQ(setup.device->state().renderStates[D3DRS_NORMALIZENORMALS], DWORD(FALSE));
    // A different block of the same recorder is already available, so the number of recordings
    // stays at 3.
    scenePass.apply(setup.context(), 0);
    EXPECT_EQ(setup.log().count("BeginStateBlock"), 3u) << "recorded once";
}

// The registry reaches the recorders without the caller naming them. Afterwards each one is empty
// and records again on its own next use, not when another recorder is used.
TEST(StateBlocks, ReleaseAllEmptiesEveryRecorderAndTheNextUseRecordsOnlyThatOne)
{
    RecordingSetup setup;
    screenQuadStateBlocks().apply(setup.context(), 0);
    fadeStateBlocks().apply(setup.context(), 0);
    shadowStateBlocks().apply(setup.context(), ShadowStateBlocks::closing);
    std::size_t live = setup.device->stateBlockCount();
    // Each apply recorded the recorder's full set: 2 for the screen quad, 2 for the fade and 11
    // for the shadows, 15 in total.
    EXPECT_EQ(live, 2u + 2u + 11u);

    StateBlockRegistry::instance().releaseAll();
    for (StateBlockRecorder* recorder : StateBlockRegistry::instance().recorders())
        EXPECT_TRUE(recorder->blocks().empty());
    EXPECT_EQ(setup.device->stateBlockCount(), 0u);
    // One deletion for each live block, so releasing the recorders that were never used sent
    // nothing to the device.
    EXPECT_EQ(setup.log().count("DeleteStateBlock"), live);

    setup.log().clear();
    // Block 1 is asked for, yet both fade blocks are recorded. The screen quad's stay released.
    fadeStateBlocks().apply(setup.context(), 1);
    EXPECT_EQ(setup.log().count("BeginStateBlock"), 2u);
    EXPECT_EQ(setup.log().count("EndStateBlock"), 2u);
    EXPECT_TRUE(screenQuadStateBlocks().blocks().empty());
    EXPECT_EQ(fadeStateBlocks().blocks().size(), 2u);
}

// A block owns its device handle. Moving passes the handle on and leaves the source empty, so the
// vector can reallocate without a temporary's destructor deleting a handle still in use, and each
// handle is deleted once at the end.
TEST(StateBlocks, GrowingAndMovingKeepEveryHandleOnce)
{
    RecordingSetup setup;
    {
        NumberedBlocks many(40); // the vector reallocates several times while recording
        // This records without applying any block.
        many.ensureRecorded(setup.context());
        ASSERT_EQ(many.blocks().size(), 40u);
        std::vector<DWORD> handles;
        for (const StateBlock& block : many.blocks()) {
            EXPECT_TRUE(block.valid);
            handles.push_back(block.handle);
        }
        // std::unique only finds equal neighbours, so the handles are sorted first. It returns the
        // end iterator when no two are the same.
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
        // Forty are still alive on the device, so none was deleted by a move while the vector
        // grew.
        EXPECT_EQ(setup.device->stateBlockCount(), 40u);
    }
    // The recorder's destructor ran at the closing brace and released its blocks without an
    // explicit call.
    EXPECT_EQ(setup.device->stateBlockCount(), 0u);
    EXPECT_EQ(setup.log().count("DeleteStateBlock"), 40u);
    for (const auto& call : setup.log().callsNamed("DeleteStateBlock"))
        EXPECT_EQ(call.result, D3D_OK) << call.text();

    StateBlock a;
    a.begin(*setup.device);
    setup.device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    ASSERT_TRUE(a.end());
    // The handle is copied now because the move below resets it in the source.
    DWORD handle = a.handle;
    StateBlock b(std::move(a));
    EXPECT_EQ(a.handle, StateBlock::noHandle);
    EXPECT_FALSE(a.valid);
    EXPECT_EQ(b.handle, handle);
    StateBlock c;
    c = std::move(b);
    EXPECT_TRUE(c.valid);
    setup.log().clear();
    // Releasing the two moved-from blocks is deliberate: they must send nothing, so that only c's
    // deletion is logged.
    a.release();
    b.release();
    c.release();
    EXPECT_EQ(setup.calls("DeleteStateBlock"),
        (std::vector<std::string> { "DeleteStateBlock(" + std::to_string(handle) + ")" }));
}

// A recorder enters the registry when constructed and leaves it when destroyed. The registry holds
// plain pointers, so an entry left behind would dangle the next time it is walked.
TEST(StateBlocks, ADestroyedRecorderLeavesTheRegistry)
{
    RecordingSetup setup;
    // Shared recorders may already be registered, so positions are measured from this count and
    // not from zero.
    std::size_t before = StateBlockRegistry::instance().recorders().size();
    auto first = std::make_unique<NumberedBlocks>(1);
    NumberedBlocks second(1);
    EXPECT_EQ(StateBlockRegistry::instance().recorders().size(), before + 2);
    EXPECT_EQ(StateBlockRegistry::instance().recorders()[before], first.get());
    EXPECT_EQ(StateBlockRegistry::instance().recorders()[before + 1], &second);
    // Removal closes the gap and keeps the order. If before were 5, second moves from position 6
    // to position 5.
    first.reset();
    EXPECT_EQ(StateBlockRegistry::instance().recorders().size(), before + 1);
    EXPECT_EQ(StateBlockRegistry::instance().recorders()[before], &second);
    // Walks the registry once more after the removal, when a stale pointer to first would be
    // followed.
    StateBlockRegistry::instance().releaseAll();
}

TEST(StateBlocks, AFailedEndLeavesThatBlockEmptyAndIsReportedOnce)
{
    RecordingSetup setup;
    NumberedBlocks two(2);
    // One call is let through and the next one fails, so block 0 ends normally and block 1 does
    // not.
    setup.log().failCall("EndStateBlock", D3DERR_INVALIDCALL, 1, 1);
    two.apply(setup.context(), 1);
    // The failed block keeps its place, so block numbers still match what callers pass to apply.
    ASSERT_EQ(two.blocks().size(), 2u);
    EXPECT_TRUE(two.blocks()[0].valid);
    EXPECT_FALSE(two.blocks()[1].valid);
    EXPECT_EQ(two.blocks()[1].handle, StateBlock::noHandle);
    // 4294967295 is the largest 32-bit value, which is noHandle as the device receives it. The
    // apply is still sent for an empty block and is not filtered out beforehand.
    EXPECT_EQ(setup.calls("ApplyStateBlock"), (std::vector<std::string> { "ApplyStateBlock(4294967295)" }));
    EXPECT_EQ(errorLogLines("EndStateBlock"), 1u);
    // The set counts as recorded because it has entries, even though one is invalid. A second
    // attempt would repeat the error report on each use.
    two.apply(setup.context(), 1);
    EXPECT_EQ(setup.log().count("BeginStateBlock"), 2u) << "not retried until the next release";
}

// What a recorder's block sets, read back from the device after applying it on top of
// a state where every render state holds a marker value.
struct StateCheck {
    D3DRENDERSTATETYPE state;
    DWORD value;
};

// The device is left as the block set it, so a caller can go on to check texture stages or the
// vertex shader after this returns.
void expectBlock(
    RecordingSetup& setup, StateBlockRecorder& recorder, std::size_t block, std::vector<StateCheck> checks)
{
    // The marker shows that a value came from the block. Without it, a state the block never
    // touches could pass because the device already held the expected value.
    for (const StateCheck& check : checks)
        setup.device->SetRenderState(check.state, 0xABCD);
    recorder.apply(setup.context(), block);
    for (const StateCheck& check : checks)
        EXPECT_EQ(setup.device->state().renderStates[check.state], check.value)
            << "block " << block << " state " << check.state;
}

// Several recorders pair a block that prepares for drawing with one that puts the usual states
// back. Both halves are checked, because a state changed by the first and missed by the second
// would leak into whatever is drawn next.
TEST(StateBlocks, RecordersSetTheirStates)
{
    RecordingSetup setup;
    // The comma operator evaluates its left side first, so the blocks exist by the time their
    // number is read.
    EXPECT_EQ(
        (screenQuadStateBlocks().ensureRecorded(setup.context()), screenQuadStateBlocks().blocks().size()),
        2u);
    expectBlock(setup, screenQuadStateBlocks(), 0,
        { { D3DRS_ZENABLE, FALSE }, { D3DRS_ZWRITEENABLE, FALSE }, { D3DRS_LIGHTING, FALSE } });
    expectBlock(setup, screenQuadStateBlocks(), 1,
        { { D3DRS_ZENABLE, TRUE }, { D3DRS_ZWRITEENABLE, TRUE }, { D3DRS_LIGHTING, TRUE } });
    expectBlock(setup, fadeStateBlocks(), 0,
        { { D3DRS_ZENABLE, FALSE }, { D3DRS_LIGHTING, FALSE }, { D3DRS_ALPHABLENDENABLE, TRUE },
            { D3DRS_SRCBLEND, D3DBLEND_SRCALPHA }, { D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA },
            { D3DRS_DITHERENABLE, FALSE } });
    // In Direct3D 8 a vertex format code is set through the vertex shader state, so the format
    // shows up there. XYZRHW vertices are already in screen coordinates and skip the transform.
    EXPECT_EQ(setup.device->state().vertexShader, DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    expectBlock(setup, fadeStateBlocks(), 1,
        { { D3DRS_DITHERENABLE, TRUE }, { D3DRS_ALPHABLENDENABLE, FALSE }, { D3DRS_ZENABLE, TRUE } });
    expectBlock(
        setup, deformTargetStateBlocks(), 0, { { D3DRS_CULLMODE, D3DCULL_NONE }, { D3DRS_LIGHTING, FALSE } });
    EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_MAGFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(setup.device->state().vertexShader, DWORD(D3DFVF_XYZRHW | D3DFVF_TEX1));
    expectBlock(
        setup, deformTargetStateBlocks(), 1, { { D3DRS_CULLMODE, D3DCULL_CCW }, { D3DRS_ZENABLE, TRUE } });
    EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_MAGFILTER], DWORD(D3DTEXF_ANISOTROPIC))
        << "best filtering";
    expectBlock(setup, scenePassStateBlocks(), 0,
        { { D3DRS_ALPHABLENDENABLE, TRUE }, { D3DRS_ZWRITEENABLE, FALSE },
            { D3DRS_CULLMODE, D3DCULL_NONE } });
    expectBlock(setup, scenePassStateBlocks(), 1,
        { { D3DRS_ALPHABLENDENABLE, FALSE }, { D3DRS_FOGENABLE, FALSE }, { D3DRS_CULLMODE, D3DCULL_CCW },
            { D3DRS_AMBIENT, 0 } });
    // Stage 1 reads the second texture coordinate set, and stage 2 is switched off so that an
    // earlier third texture layer cannot carry on into this pass.
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_TEXCOORDINDEX], 1u);
    EXPECT_EQ(setup.device->state().stageStates[2][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    // Reverse subtract takes the source from the destination, so with a source factor of one the
    // drawn colour darkens what is there by its full value.
    expectBlock(setup, shadowStateBlocks(), ShadowStateBlocks::blendSubtract,
        { { D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT }, { D3DRS_SRCBLEND, D3DBLEND_ONE },
            { D3DRS_ZWRITEENABLE, FALSE } });
    // The blend operation stays set even while blending is off, so it has to return to ADD here.
    // Otherwise the next thing that enables blending would subtract.
    expectBlock(setup, shadowStateBlocks(), ShadowStateBlocks::closing,
        { { D3DRS_ALPHABLENDENABLE, FALSE }, { D3DRS_BLENDOP, D3DBLENDOP_ADD },
            { D3DRS_CULLMODE, D3DCULL_CCW } });
    EXPECT_EQ(setup.device->state().stageStates[2][D3DTSS_ADDRESSU], DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(shadowStateBlocks().blocks().size(), 11u);
}

// Software vertex processing must match the way the vertex buffers were created. Rigid and blended
// geometry have separate usages in the profile, so each block takes its setting from its own
// group.
TEST(StateBlocks, VertexBlendFollowsTheVertexProcessing)
{
    struct Case {
        DWORD rigid, blended;
    } cases[] = { { 0, 0 }, { 0, D3DUSAGE_SOFTWAREPROCESSING },
        { D3DUSAGE_SOFTWAREPROCESSING, D3DUSAGE_SOFTWAREPROCESSING } };
    for (const Case& c : cases) {
        RecordingSetup setup;
        // The profile is changed before the first apply because its values are fixed into the
        // blocks as they are recorded.
        setup.profile.vertexBufferUsageRigid = c.rigid;
        setup.profile.vertexBufferUsageBlended = c.blended;
        VertexBlendStateBlocks& blend = vertexBlendStateBlocks();
        const DWORD blends[]
            = { D3DVBF_DISABLE, D3DVBF_DISABLE, D3DVBF_1WEIGHTS, D3DVBF_2WEIGHTS, D3DVBF_3WEIGHTS };
        // Blocks 0 and 1 follow the rigid usage and 2 to 4 the blended one. With a rigid usage of
        // 0 and software for blended, the first two expect FALSE and the other three TRUE.
        for (std::size_t i = 0; i < 5; ++i)
            expectBlock(setup, blend, i,
                { { D3DRS_SOFTWAREVERTEXPROCESSING, DWORD(i < 2 ? c.rigid != 0 : c.blended != 0) },
                    { D3DRS_VERTEXBLEND, blends[i] } });
    }
}

// A technique the device cannot draw is exchanged for a simpler one instead of failing. The
// replacement need not be the next one down: 6 becomes 5, but 4 goes straight to 0.
TEST(StateBlocks, TechniquesReduceToWhatTheDeviceCan)
{
    D3DCAPS8 caps {};
    caps.MaxSimultaneousTextures = 2;
    caps.TextureOpCaps = D3DTEXOPCAPS_BUMPENVMAP;
    TechniqueCaps two = TechniqueCaps::fromCaps(caps);
    // With two textures and bump mapping, 6 loses only a part and becomes 5. Technique 4 has no
    // such partial form here, while 3 fits as it is.
    EXPECT_EQ(two.reduce(6), 5);
    EXPECT_EQ(two.reduce(4), 0);
    EXPECT_EQ(two.reduce(3), 3);
    caps.MaxSimultaneousTextures = 3;
    caps.TextureOpCaps |= D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_DOTPRODUCT3;
    TechniqueCaps three = TechniqueCaps::fromCaps(caps);
    for (int t = 0; t <= 6; ++t)
        EXPECT_EQ(three.reduce(t), t);
    // The operation flags from above stay set, so the texture count alone takes 3 to 6 down to 0.
    // Numbers outside the range, 7 and -1, also end at 0, which keeps them from being used as a
    // block index.
    caps.MaxSimultaneousTextures = 1;
    TechniqueCaps one = TechniqueCaps::fromCaps(caps);
    for (int t : { 3, 4, 5, 6, 7, -1 })
        EXPECT_EQ(one.reduce(t), 0) << t;
    EXPECT_EQ(one.reduce(2), 2);
}

// Each pass has its own recorder, whose block number is the technique number. The seven camera
// blocks stand for techniques 0 to 6.
TEST(StateBlocks, MaterialStagesPerPass)
{
    RecordingSetup setup;
    MaterialStageStateBlocks& camera = materialStageStateBlocks(MaterialPass::camera);
    MaterialStageStateBlocks& light = materialStageStateBlocks(MaterialPass::light);
    EXPECT_NE(&camera, &light);
    camera.apply(setup.context(), 1);
    EXPECT_EQ(camera.blocks().size(), 7u);
    EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG1));
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    camera.apply(setup.context(), 5);
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_BUMPENVMAP));
    // ADD is set by hand as a marker on stage 1, so that finding it again proves the light block
    // does not write that stage.
    setup.device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
    light.apply(setup.context(), 0);
    EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_ADD))
        << "the light pass leaves stage 1";
    light.apply(setup.context(), 2);
    D3DMATRIX sphere = setup.device->state().transform(D3DTS_TEXTURE0);
    // The negative half scale flips y while halving it, and the half offset in the last row moves
    // x from the range -1 to 1 into 0 to 1, with x = 0 landing on 0.5.
    EXPECT_EQ(sphere.m[1][1], -0.5f);
    EXPECT_EQ(sphere.m[3][0], 0.5f);
}
}

TEST(StateBlocks, MaterialStagesFollowTheProfileOfTheDeviceTheyAreRecordedFor)
{
    // A second device with other capabilities gets its own reductions once the blocks
    // of the first were released: nothing keeps the first device's answers.
    RecordingSetup setup;
    MaterialStageStateBlocks& camera = materialStageStateBlocks(MaterialPass::camera);
    // The capabilities are read from the profile during recording, so this has to come before the
    // first apply. With none granted, technique 5 is recorded with the states of technique 0.
    setup.profile.techniques = TechniqueCaps {};
    camera.apply(setup.context(), 5);
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE)) << "reduced to 0";

    // Without this release the next apply would find the blocks present and reuse the reduced
    // states, whatever the profile says by then.
    StateBlockRegistry::instance().releaseAll();
    setup.profile.techniques = TechniqueCaps { true, true, true, false };
    camera.apply(setup.context(), 5);
    EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_BUMPENVMAP));
}
