// The recording device: call records, failure injection, Direct3D 8's reset and lifetime
// rules, state blocks, scripted device loss, lockable memory and configured formats.
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace recording;
using ::testing::ElementsAre;

namespace {

D3DPRESENT_PARAMETERS fullScreen(UINT width = 800, UINT height = 600)
{
    // Zeroing leaves Windowed at FALSE, which is what makes these parameters full screen.
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    // The device creates its own depth buffer, so after creation or a reset depth testing starts
    // out enabled.
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D24X8;
    return p;
}

class RecordingDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        direct3d = createRecordingDirect3D();
        D3DPRESENT_PARAMETERS p = fullScreen();
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                         device.addressOf()),
                  D3D_OK);
        // A plain pointer that owns nothing, valid as long as device holds its reference. Tests
        // use it for queries the Direct3D interface doesn't offer.
        recordingDevice = direct3d->lastDevice();
        ASSERT_EQ(recordingDevice, device.get());
        // Creation happens before this point, so a test's log starts with the test's own calls.
        direct3d->log().clear();
    }

    DWORD renderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        EXPECT_EQ(device->GetRenderState(state, &value), D3D_OK);
        return value;
    }

    // Declared before the device, so it is destroyed after it.
    ComPtr<RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
    RecordingDevice* recordingDevice = nullptr;
};

} // namespace

TEST_F(RecordingDeviceTest, RecordsCallsWithReadableArguments)
{
    float fogStart = 200.6f;
    DWORD bits;
    // Direct3D 8 passes float states as the bits of a DWORD. A plain cast would turn 200.6 into
    // the number 200 instead.
    std::memcpy(&bits, &fogStart, sizeof bits);
    device->SetRenderState(D3DRS_FOGSTART, bits);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF0000);
    ComPtr<IDirect3DTexture8> texture;
    device->CreateTexture(256, 128, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, texture.addressOf());
    device->SetTexture(0, texture.get());

    // Values are printed by the kind of state: a float for the fog start, hexadecimal for a
    // colour, a plain number for the stage operation. Resources appear under a name with a number,
    // so the texts don't depend on addresses.
    EXPECT_THAT(direct3d->log().texts(),
                ElementsAre("SetRenderState(D3DRS_FOGSTART, 200.6)", "SetRenderState(D3DRS_ZENABLE, 0)",
                            "SetTextureStageState(1, D3DTSS_COLOROP, 1)",
                            "SetRenderState(D3DRS_TEXTUREFACTOR, 0x80FF0000)",
                            "CreateTexture(256, 128, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, -> texture#1)",
                            "SetTexture(0, texture#1)"));
    EXPECT_EQ(direct3d->log().count("SetRenderState"), 3u);
    EXPECT_EQ(recordingDevice->boundTexture(0), texture.get());
}

TEST_F(RecordingDeviceTest, InjectedFailuresHitTheChosenCalls)
{
    CallLog& log = direct3d->log();
    // The last two arguments are how many calls pass first and how many then fail: one succeeds,
    // one fails, and the third works again.
    log.failCall("CreateTexture", E_OUTOFMEMORY, 1, 1); // the second call fails once
    // Without counts the failure stays in force until clearFailures, which is why both locks below
    // are refused.
    log.failCall("VertexBuffer::Lock", D3DERR_INVALIDCALL);

    ComPtr<IDirect3DTexture8> a, b, c;
    EXPECT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, a.addressOf()), D3D_OK);
    EXPECT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, b.addressOf()), E_OUTOFMEMORY);
    EXPECT_FALSE(b);
    EXPECT_EQ(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, c.addressOf()), D3D_OK);

    // Failed calls are logged too, with the result they returned, so a test can see attempts as
    // well as successes.
    const auto creations = log.callsNamed("CreateTexture");
    ASSERT_EQ(creations.size(), 3u);
    EXPECT_EQ(creations[0].result, D3D_OK);
    EXPECT_EQ(creations[1].result, E_OUTOFMEMORY);
    EXPECT_EQ(creations[2].result, D3D_OK);

    ComPtr<IDirect3DVertexBuffer8> buffer;
    ASSERT_EQ(device->CreateVertexBuffer(96, 0, 0x112, D3DPOOL_MANAGED, buffer.addressOf()), D3D_OK);
    BYTE* data = nullptr;
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
    log.clearFailures();
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);

    // The Direct3D object's calls share the log and the injection.
    log.failCall("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
}

TEST_F(RecordingDeviceTest, ResetIsRefusedWhileDefaultPoolResourcesOrStateBlocksAreHeld)
{
    D3DPRESENT_PARAMETERS p = fullScreen();
    ComPtr<IDirect3DTexture8> target, managed;
    ASSERT_EQ(device->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    target.addressOf()),
              D3D_OK);
    // The managed texture is number 2. It is missing from the held list below, because managed
    // resources don't stand in the way of a reset.
    ASSERT_EQ(device->CreateTexture(256, 256, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.addressOf()), D3D_OK);
    ComPtr<IDirect3DSurface8> depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(256, 256, D3DFMT_D16, D3DMULTISAMPLE_NONE, depth.addressOf()), D3D_OK);
    DWORD block = 0;
    device->BeginStateBlock();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);

    // Textures and surfaces share one counter, so the depth surface created third is surface#3.
    EXPECT_THAT(recordingDevice->heldDefaultPoolResources(), ElementsAre("surface#3", "texture#1"));
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);

    // A surface of the texture keeps it held too.
    ComPtr<IDirect3DSurface8> level;
    // The surface keeps its texture alive. After target is released the texture is still held, and
    // it is listed under its own name, not the surface's.
    ASSERT_EQ(target->GetSurfaceLevel(0, level.addressOf()), D3D_OK);
    target.reset();
    depth.reset();
    EXPECT_THAT(recordingDevice->heldDefaultPoolResources(), ElementsAre("texture#1"));
    // Bound by the device only: not the application's any more.
    device->SetRenderTarget(level.get(), nullptr);
    level.reset();
    EXPECT_TRUE(recordingDevice->heldDefaultPoolResources().empty());
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL); // the state block remains

    // A reference to the back buffer is the application's as well.
    ComPtr<IDirect3DSurface8> backBuffer;
    device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, backBuffer.addressOf());
    // With the block deleted, the back buffer reference is the one remaining obstacle, so the next
    // refusal can have no other cause.
    ASSERT_EQ(device->DeleteStateBlock(block), D3D_OK);
    EXPECT_EQ(device->Reset(&p), D3DERR_INVALIDCALL);
    backBuffer.reset();

    // Moves a state off its default, so the check after the reset shows that it was restored.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    // Managed textures survive; state returns to its defaults with the back buffer as target.
    D3DSURFACE_DESC desc;
    EXPECT_EQ(managed->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(renderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(recordingDevice->currentRenderTarget(), recordingDevice->backBuffer());
    // The token was deleted before the reset and must not come back to life through it.
    EXPECT_EQ(device->ApplyStateBlock(block), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, StateBlocksRecordInsteadOfApplyingAndReplayExactlyTheirStates)
{
    ComPtr<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.addressOf()), D3D_OK);
    D3DMATRIX world = identityMatrix();
    // A translation along x makes this matrix differ from the default, so the value can be
    // recognised after the block is applied.
    world._41 = 5.0f;
    // Removes the texture's creation, which happened outside the block and would break the loop
    // over captured calls.
    direct3d->log().clear();

    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // Blocks can't be nested. The refused call leaves the first recording running, and the states
    // set next still go into it.
    EXPECT_EQ(device->BeginStateBlock(), D3DERR_INVALIDCALL);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTransform(D3DTS_WORLD, &world);
    device->SetTexture(0, texture.get());
    // Light 2 has never been defined, so this also covers a light that comes into being when the
    // block is applied.
    device->LightEnable(2, TRUE);
    DWORD token = 0;
    ASSERT_EQ(device->EndStateBlock(&token), D3D_OK);

    // Nothing was applied while recording.
    EXPECT_EQ(renderState(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(renderState(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(recordingDevice->boundTexture(0), nullptr);
    BOOL enabled;
    // Fails because the recorded LightEnable has not created the light yet.
    EXPECT_EQ(device->GetLightEnable(2, &enabled), D3DERR_INVALIDCALL);
    // Every call between begin and end must be marked as captured, so a reader of the log can tell
    // recorded states from applied ones. The queries made just above don't count as captured, so
    // the loop also relies on their staying out of the log.
    for (const RecordedCall& call : direct3d->log().calls())
        EXPECT_EQ(call.captured, call.name != "BeginStateBlock" && call.name != "EndStateBlock") << call.text();

    // Other states changed in between keep their values when the block is applied.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    texture.reset(); // the block keeps the texture alive
    ASSERT_EQ(device->ApplyStateBlock(token), D3D_OK);
    EXPECT_EQ(renderState(D3DRS_ZENABLE), DWORD(FALSE));
    EXPECT_EQ(renderState(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    EXPECT_EQ(renderState(D3DRS_LIGHTING), DWORD(FALSE));
    DWORD op;
    device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
    EXPECT_EQ(op, DWORD(D3DTOP_SELECTARG1));
    D3DMATRIX applied;
    device->GetTransform(D3DTS_WORLD, &applied);
    EXPECT_EQ(applied._41, 5.0f);
    // The test has given up its own reference by now, so the binding comes from the block.
    ASSERT_NE(recordingDevice->boundTexture(0), nullptr);
    EXPECT_EQ(device->GetLightEnable(2, &enabled), D3D_OK);
    EXPECT_TRUE(enabled);
    D3DLIGHT8 light;
    ASSERT_EQ(device->GetLight(2, &light), D3D_OK);
    // Enabling a light that was never set gives it default values, and the default type is
    // directional.
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);

    EXPECT_EQ(device->DeleteStateBlock(token), D3D_OK);
    // A token is good for one deletion.
    EXPECT_EQ(device->DeleteStateBlock(token), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->EndStateBlock(&token), D3DERR_INVALIDCALL);
}

TEST_F(RecordingDeviceTest, CooperativeLevelFollowsItsScriptUntilReset)
{
    D3DPRESENT_PARAMETERS p = fullScreen();
    // Each TestCooperativeLevel call takes the next entry, and the last entry repeats until a
    // reset succeeds. Present and Reset answer from the current state without moving on, so the
    // first Reset fails while the device is still lost.
    recordingDevice->scriptCooperativeLevel({D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET});
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Reset(&p), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device->Reset(&p), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Two presents were tried, but the one refused during the loss isn't counted.
    EXPECT_EQ(recordingDevice->presentCount(), 1u);
}

TEST_F(RecordingDeviceTest, ResourcesHoldRealMemory)
{
    ComPtr<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.addressOf()), D3D_OK);
    // Zero levels asks for the full chain: 8 x 4, 4 x 2, 2 x 1 and 1 x 1.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DLOCKED_RECT locked;
    // Left, top, right, bottom: the lower right quarter of the level, starting at pixel (4, 2).
    const RECT corner{4, 2, 8, 4};
    ASSERT_EQ(texture->LockRect(0, &locked, &corner, 0), D3D_OK);
    // The pitch is that of the whole level, 8 pixels of 4 bytes, even though the locked part is 4
    // pixels wide.
    EXPECT_EQ(locked.Pitch, 32);
    static_cast<DWORD*>(locked.pBits)[0] = 0x11223344;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL); // already locked
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);

    ComPtr<IDirect3DSurface8> level;
    ASSERT_EQ(texture->GetSurfaceLevel(0, level.addressOf()), D3D_OK);
    ASSERT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Row 2 of 8 pixels plus column 4 is index 20. Reading the value through the surface shows
    // that it shares the texture's memory and that the rectangle was offset correctly.
    EXPECT_EQ(static_cast<DWORD*>(locked.pBits)[2 * 8 + 4], 0x11223344u);
    level->UnlockRect();
    D3DSURFACE_DESC desc;
    ASSERT_EQ(level->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);

    // Compressed levels are laid out in 4 x 4 blocks.
    ComPtr<IDirect3DTexture8> dxt;
    ASSERT_EQ(device->CreateTexture(16, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, dxt.addressOf()), D3D_OK);
    ASSERT_EQ(dxt->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // A DXT5 block takes 16 bytes and covers 4 pixels across, so 16 pixels are 4 blocks, or 64
    // bytes for one row of blocks.
    EXPECT_EQ(locked.Pitch, 64);
    dxt->UnlockRect(0);

    // Default-pool render targets cannot be locked; buffers check their ranges.
    ComPtr<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    target.addressOf()),
              D3D_OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DIndexBuffer8> indices;
    ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.addressOf()),
              D3D_OK);
    BYTE* data;
    // Offset 8 plus 8 bytes ends at 16, beyond the 12-byte buffer. The next lock ends exactly at
    // 12 and is allowed.
    EXPECT_EQ(indices->Lock(8, 8, &data, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(indices->Lock(4, 8, &data, 0), D3D_OK);
    indices->Unlock();
}

TEST_F(RecordingDeviceTest, CreationFollowsTheCapabilities)
{
    struct Case {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
        HRESULT expected;
    };
    // A size of 64 has 7 levels, from 64 down to 1, so 8 are refused. Render targets need a
    // suitable format and the default pool, and a depth texture has a single level. D15S1 is
    // missing from the adapter's depth texture formats.
    const Case cases[] = {
        {256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK},
        {640, 480, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3D_OK}, // any size, as on OpenGL
        {8192, 8192, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL}, // too large
        {64, 64, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL}, // more levels than 64 has
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DERR_INVALIDCALL},
        {512, 512, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3D_OK},
        {512, 512, 2, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
        {512, 512, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D15S1, D3DPOOL_DEFAULT, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        ComPtr<IDirect3DTexture8> texture;
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, texture.addressOf()),
                  c.expected)
            << c.width << "x" << c.height << " format " << c.format;
        // The pointer must be set exactly when creation succeeds, so a refused call can't leave a
        // texture behind.
        EXPECT_EQ(bool(texture), c.expected == D3D_OK);
    }
}

TEST_F(RecordingDeviceTest, RenderTargetsResetTheViewportAndNeedADepthBufferToClearDepth)
{
    ComPtr<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(256, 128, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                    texture.addressOf()),
              D3D_OK);
    ComPtr<IDirect3DSurface8> surface;
    texture->GetSurfaceLevel(0, surface.addressOf());
    // A viewport that fits neither target, so the full size found later can't be left over from
    // before.
    const D3DVIEWPORT8 small{10, 10, 20, 20, 0.0f, 1.0f};
    device->SetViewport(&small);
    // The null depth surface leaves the device without a depth buffer. That is why the clear of
    // both is refused below, while clearing the colour alone works.
    ASSERT_EQ(device->SetRenderTarget(surface.get(), nullptr), D3D_OK);
    D3DVIEWPORT8 viewport;
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 256u);
    EXPECT_EQ(viewport.Height, 128u);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);

    ComPtr<IDirect3DSurface8> current;
    ASSERT_EQ(device->GetRenderTarget(current.addressOf()), D3D_OK);
    EXPECT_EQ(current.get(), surface.get());
    // A texture without render-target usage cannot be a target.
    ComPtr<IDirect3DTexture8> plain;
    device->CreateTexture(16, 16, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, plain.addressOf());
    ComPtr<IDirect3DSurface8> plainSurface;
    plain->GetSurfaceLevel(0, plainSurface.addressOf());
    // The surface itself is valid. It is refused because its texture was created without the usage
    // flag.
    EXPECT_EQ(device->SetRenderTarget(plainSurface.get(), nullptr), D3DERR_INVALIDCALL);
}

TEST(RecordingDirect3D, AnswersFormatQueriesFromItsConfiguration)
{
    AdapterConfig adapter = capableAdapter();
    adapter.depthStencilFormats = {D3DFMT_D16, D3DFMT_D24S8};
    // Both formats work on their own; the entry rules out the combination. With an R5G6B5 target
    // the same depth format is accepted.
    adapter.depthStencilMismatches = {{D3DFMT_X8R8G8B8, D3DFMT_D16}};
    auto direct3d = createRecordingDirect3D({adapter});

    EXPECT_EQ(direct3d->GetAdapterCount(), 1u);
    EXPECT_EQ(direct3d->GetAdapterModeCount(0), 6u);
    D3DDISPLAYMODE mode;
    // Modes are numbered from 0, so with six of them index 6 is one past the end.
    EXPECT_EQ(direct3d->EnumAdapterModes(0, 6, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                          D3DFMT_D24X8),
              D3DERR_NOTAVAILABLE);
    // Same format, different answer: depth textures have their own list, which the change to
    // depthStencilFormats doesn't touch.
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                          D3DFMT_D24X8),
              D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3D_OK);
    EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D16),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(direct3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, D3DFMT_D16), D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3D_OK);
    EXPECT_EQ(direct3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);

    D3DCAPS8 caps;
    ASSERT_EQ(direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    D3DADAPTER_IDENTIFIER8 identifier;
    ASSERT_EQ(direct3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &identifier), D3D_OK);
    EXPECT_STREQ(identifier.Description, "Recording Direct3D 8 adapter");

    // A device needs a supported depth format and one vertex processing mode.
    D3DPRESENT_PARAMETERS p = fullScreen();
    ComPtr<IDirect3DDevice8> device;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                     device.addressOf()),
              D3DERR_INVALIDCALL);
    // With the format accepted, the next refusal comes from asking for two vertex processing modes
    // at once. Creation doesn't consult the mismatch list: the last call succeeds with X8R8G8B8
    // and D16.
    p.AutoDepthStencilFormat = D3DFMT_D16;
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING, &p,
                                     device.addressOf()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                     device.addressOf()),
              D3D_OK);
    // A device created for software processing must report it through the render state as well,
    // without anyone having set it.
    DWORD software = 0;
    device->GetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, &software);
    EXPECT_EQ(software, DWORD(TRUE));
}

TEST_F(RecordingDeviceTest, UserPointerDrawsKeepTheirVertices)
{
    // Each vertex has six floats, or 24 bytes: x, y, z and rhw, then one pair of texture
    // coordinates. This must agree with the vertex format set below.
    const float quad[4][6] = {{0, 0, 0, 1, 0, 0}, {8, 0, 0, 1, 1, 0}, {0, 8, 0, 1, 0, 1}, {8, 8, 0, 1, 1, 1}};
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // Two triangles in a strip use 4 vertices, so 4 * 24 = 96 bytes are taken from the pointer.
    // The log needs its own copy, because such memory belongs to the caller and may change after
    // the draw.
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    const auto draws = direct3d->log().callsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertexData.size(), sizeof quad);
    EXPECT_EQ(std::memcmp(draws[0].vertexData.data(), quad, sizeof quad), 0);

    // Drawing from buffers needs them bound.
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1), D3DERR_INVALIDCALL);
}
