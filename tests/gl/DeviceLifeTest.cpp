// The Direct3D object and the device's life: adapters, modes, format checks, capabilities
// (capable and weak), render targets, depth-texture shadows, Reset's default-pool rule and
// simulated device loss.
#include "GlTestDevice.h"

#include <cstdlib>

namespace {

// Drives a Direct3D 8 object and device through the fixture's `d3d` and `device` and checks the
// answers a program relies on before and during drawing. The early tests ask what the adapter
// offers and hold those answers against what the device then creates; the middle ones draw and
// compare pixels read back; the last ones take the device through refused resets, simulated loss
// and release. Weak-card mode and simulated loss are switches in `gl` outside the device, so the
// tests that turn them on also turn them off.
class DeviceLifeTest : public GlDeviceTest {};

// Turns weak-card mode on for the length of a scope. The destructor also runs when an ASSERT
// leaves the test early, so the setting does not carry over into later tests in the same process.
struct WeakCardScope {
    WeakCardScope() { gl::setWeakCard(true); }
    ~WeakCardScope() { gl::setWeakCard(false); }
};

} // namespace

TEST_F(DeviceLifeTest, HeadlessAdapterOffersCommonModes)
{
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    UINT count = d3d->GetAdapterModeCount(0);
    ASSERT_GE(count, 8u);
    bool saw640 = false, saw1080 = false, saw565 = false;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &mode), D3D_OK);
        saw640 |= mode.Width == 640 && mode.Height == 480 && mode.Format == D3DFMT_X8R8G8B8;
        saw1080 |= mode.Width == 1920 && mode.Height == 1080;
        saw565 |= mode.Format == D3DFMT_R5G6B5;
    }
    EXPECT_TRUE(saw640 && saw1080 && saw565);
    D3DDISPLAYMODE mode{};
    // Mode indices run from 0 to count - 1, so `count` itself is the first one out of range;
    // likewise adapter 1 when there is a single adapter.
    EXPECT_EQ(d3d->EnumAdapterModes(0, count, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
    D3DADAPTER_IDENTIFIER8 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_NE(std::string(id.Description).find("llvmpipe"), std::string::npos) << id.Description;
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test, while the description may hold the renderer's name anywhere.
    EXPECT_EQ(std::string(id.Driver).rfind("OpenGL", 0), 0u) << id.Driver;
}

TEST_F(DeviceLifeTest, FormatChecksMatchWhatTheDeviceCreates)
{
    struct Case {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        bool ok;
    };
    const Case cases[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT3, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_V8U8, true},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, false},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, true},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, false},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D16, true},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, false},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        HRESULT hr = d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format);
        EXPECT_EQ(SUCCEEDED(hr), c.ok);
        if (c.ok && c.type == D3DRTYPE_TEXTURE) {
            ComPtr<IDirect3DTexture8> texture;
            // Render targets and depth textures may live only in the default pool, so any usage in
            // these rows selects it; plain textures go to the managed pool.
            D3DPOOL pool = c.usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
            EXPECT_EQ(device->CreateTexture(16, 16, 1, c.usage, c.format, pool, texture.addressOf()), D3D_OK);
        }
    }
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24X8), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, FALSE), D3DERR_NOTAVAILABLE);
}

TEST_F(DeviceLifeTest, CapsOfACapableCardAndOfTheWeakOne)
{
    D3DCAPS8 caps{};
    ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_GE(caps.MaxTextureBlendStages, 3u);
    EXPECT_GE(caps.MaxSimultaneousTextures, 4u);
    EXPECT_EQ(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_MULTIPLYADD);
    EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_WFOG);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC);
    EXPECT_TRUE(caps.PresentationIntervals & D3DPRESENT_INTERVAL_ONE);

    // From here to the end of the test the card is weak. The fixture's device was made before the
    // switch, so the caps are asked of `d3d` instead.
    WeakCardScope weak;
    D3DCAPS8 weakCaps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &weakCaps), D3D_OK);
    EXPECT_EQ(weakCaps.MaxVertexBlendMatrices, 2u);
    EXPECT_FALSE(weakCaps.RasterCaps & D3DPRASTERCAPS_FOGTABLE);
    EXPECT_FALSE(weakCaps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3);
    EXPECT_FALSE(weakCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
    EXPECT_GE(weakCaps.MaxTextureBlendStages, 3u);
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8), D3D_OK);
}

TEST_F(DeviceLifeTest, RenderTargetTextureReadsBackUprightAndSetsTheViewport)
{
    ComPtr<IDirect3DTexture8> target;
    ASSERT_EQ(device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    target.addressOf()),
              D3D_OK);
    ComPtr<IDirect3DSurface8> surface, backBuffer, depth;
    ASSERT_EQ(target->GetSurfaceLevel(0, surface.addressOf()), D3D_OK);
    ASSERT_EQ(device->GetRenderTarget(backBuffer.addressOf()), D3D_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(depth.addressOf()), D3D_OK);
    ASSERT_EQ(device->SetRenderTarget(surface.get(), nullptr), D3D_OK);
    D3DVIEWPORT8 viewport{};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 16u);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    drawColourRect(0, 0, 32, 4, 0xFF00FF00); // top rows green
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(gl::readSurface(device.get(), surface.get(), rgba));
    // Four bytes a pixel, in the order red, green, blue, alpha, with row 0 first: index 1 is the
    // green of pixel (0, 0), and 15 * 32 * 4 = 1920 is the red of the first pixel in row 15.
    EXPECT_EQ(rgba[1], 255);                      // row 0 green
    EXPECT_EQ(rgba[(15 * 32) * 4 + 0], 255);      // bottom row red
    // Drawn onto the back buffer it appears the right way up.
    ASSERT_EQ(device->SetRenderTarget(backBuffer.get(), depth.get()), D3D_OK);
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, kWidth);
    device->SetTexture(0, target.get());
    drawTexturedRect(0, 0, 64, 64);
    readBack();
    // The 16 texture rows are stretched over 64 pixel rows, four each, so the four green rows fill
    // 0 to 15. Row 4 samples texture row 1 and row 60 samples row 15; an upside-down texture would
    // swap the two colours.
    EXPECT_TRUE(near(pixel(30, 4), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(30, 60), {255, 0, 0, 255}, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(DeviceLifeTest, ClearHonoursRectanglesAndTheViewport)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Rectangles hold left, top, right and bottom, the last two exclusive: the first covers 0 to 7
    // both ways, the second columns 40 to 63 and rows 40 to 47.
    D3DRECT rects[2] = {{0, 0, 8, 8}, {40, 40, 64, 48}};
    device->Clear(2, rects, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    readBack();
    EXPECT_EQ(pixel(7, 7).r, 255);
    EXPECT_EQ(pixel(8, 8).r, 0);
    EXPECT_EQ(pixel(50, 45).r, 255);
    EXPECT_EQ(pixel(50, 48).r, 0);
    // Position 16, 16 with size 16 x 16 covers pixels 16 to 31. With no rectangles given, Clear
    // fills just this area.
    D3DVIEWPORT8 viewport{16, 16, 16, 16, 0, 1};
    device->SetViewport(&viewport);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    readBack();
    EXPECT_EQ(pixel(16, 16).g, 255);
    EXPECT_EQ(pixel(31, 31).g, 255);
    EXPECT_EQ(pixel(32, 32).g, 0);
    EXPECT_EQ(pixel(15, 20).g, 0);
}

TEST_F(DeviceLifeTest, DepthTextureShadowDarkensExactlyTheOccludedPart)
{
    ComPtr<IDirect3DTexture8> depthTexture, colourTexture;
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT,
                                    depthTexture.addressOf()),
              D3D_OK);
    ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    colourTexture.addressOf()),
              D3D_OK);
    ComPtr<IDirect3DSurface8> depthSurface, colourSurface, backBuffer, autoDepth;
    depthTexture->GetSurfaceLevel(0, depthSurface.addressOf());
    colourTexture->GetSurfaceLevel(0, colourSurface.addressOf());
    device->GetRenderTarget(backBuffer.addressOf());
    device->GetDepthStencilSurface(autoDepth.addressOf());
    device->SetRenderState(D3DRS_LIGHTING, FALSE);

    // The shadow map: depth 0.3 over the left half, 1.0 elsewhere.
    ASSERT_EQ(device->SetRenderTarget(colourSurface.get(), depthSurface.get()), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Depth is written only while ZENABLE is on, so the caster is drawn before that state is
    // turned off for the receiver.
    drawColourRect(0, 0, 32, 64, 0xFFFFFFFF, 0.3f);

    // Receivers at reference depth 0.5 in units of 24 bits: lit where nothing is nearer.
    ASSERT_EQ(device->SetRenderTarget(backBuffer.get(), autoDepth.get()), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetTexture(0, depthTexture.get());
    struct VertexRhwTex3 {
        float x, y, z, rhw, u, v, r;
    };
    // A 24-bit depth of 1.0 is 2^24 - 1 = 16777215, so the reference is 8388607.5. Stored 0.3 is
    // about 5033164 and nearer, giving black; stored 1.0 is farther, giving white.
    const float ref = 0.5f * 16777215.0f;
    // The half-pixel shift puts texel centres on pixel centres: at pixel x, u is (x + 0.5) / 64.
    // Column 31 reads texel 31, the last shadowed one, and column 32 the first lit one.
    VertexRhwTex3 quad[4] = {{-0.5f, -0.5f, 0, 1, 0, 0, ref},
                             {63.5f, -0.5f, 0, 1, 1, 0, ref},
                             {-0.5f, 63.5f, 0, 1, 0, 1, ref},
                             {63.5f, 63.5f, 0, 1, 1, 1, ref}};
    // Texture coordinate set 0 has three floats instead of two, so the third can carry the
    // reference depth; the vertex is then seven floats, matching the struct.
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    // Blue is neither of the expected results, so a pixel the quad missed would show.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    readBack();
    for (UINT y : {2u, 32u, 61u}) {
        EXPECT_TRUE(near(pixel(2, y), {0, 0, 0, 255}, 0));
        EXPECT_TRUE(near(pixel(31, y), {0, 0, 0, 255}, 0));
        EXPECT_TRUE(near(pixel(32, y), {255, 255, 255, 255}, 0));
        EXPECT_TRUE(near(pixel(62, y), {255, 255, 255, 255}, 0));
    }
    // Linear filtering blends the comparisons at the edge only (percentage closer).
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    readBack();
    EXPECT_TRUE(near(pixel(10, 32), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(50, 32), {255, 255, 255, 255}, 0));
    device->SetTexture(0, nullptr);
}

TEST_F(DeviceLifeTest, ResetFailsWhileDefaultPoolResourcesOrStateBlocksLive)
{
    ComPtr<IDirect3DTexture8> managed, target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.addressOf()), D3D_OK);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    target.addressOf()),
              D3D_OK);
    device->SetTexture(1, target.get()); // the device's own reference does not count
    DWORD block = 0;
    device->BeginStateBlock();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->EndStateBlock(&block);

    D3DPRESENT_PARAMETERS pp = parameters;
    // The blockers are taken away one at a time, with a Reset after each step: first render target
    // and state block together, then the block alone, then a new depth surface, which is in the
    // default pool though the call names none.
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    target.reset();
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL); // the state block still lives
    device->DeleteStateBlock(block);
    ComPtr<IDirect3DSurface8> depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(16, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, depth.addressOf()), D3D_OK);
    EXPECT_EQ(device->Reset(&pp), D3DERR_INVALIDCALL);
    depth.reset();
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
    // Managed resources survive and still draw; states are back at their defaults.
    DWORD lighting = 0;
    device->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, TRUE);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    managed->UnlockRect(0);
}

TEST_F(DeviceLifeTest, SimulatedLossIsLostThenNotResetUntilReset)
{
    // Frames presented before the simulation is switched on (a loading screen's) do
    // not count towards the first loss.
    for (int frame = 0; frame < 3; ++frame)
        device->Present(nullptr, nullptr, nullptr, nullptr);
    gl::setSimulatedDeviceLoss(4);
    std::vector<HRESULT> levels;
    for (int frame = 0; frame < 9; ++frame) {
        // The level is read before the frame is presented, so entry n shows the state after n
        // frames: entries 0 to 3 are fine and entry 4 is the first after the fourth Present.
        // Entries 5 to 7 are not checked, which leaves the length of the lost stage open.
        levels.push_back(device->TestCooperativeLevel());
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Switched off before the checks, so the Reset below is not followed by a new loss.
    gl::setSimulatedDeviceLoss(0);
    // Fine for four frames, lost for a few, then waiting for Reset.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(levels[i], D3D_OK) << i;
    EXPECT_EQ(levels[4], D3DERR_DEVICELOST);
    EXPECT_EQ(levels[8], D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS pp = parameters;
    EXPECT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
}

TEST_F(DeviceLifeTest, ResourcesOutlivingTheDeviceFailCleanly)
{
    ComPtr<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.addressOf()), D3D_OK);
    // The texture now outlives both objects. A managed texture can normally be locked, so the
    // refusals below come from the missing device, which the texture must notice without touching
    // it.
    device.reset();
    d3d.reset();
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DDevice8> none;
    EXPECT_EQ(texture->GetDevice(none.addressOf()), D3DERR_INVALIDCALL);
}
