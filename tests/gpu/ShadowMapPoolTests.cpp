// The shadow-map pool on the recording device: its size from the size code within the
// device's limits, the kinds the device can make, reservations in order after each
// rewind, the shared surfaces, binding, depth precision, creation failures and the
// release and rebuild around a device reset.
#include "RecordingFixture.h"

#include "gpu/ShadowMapPool.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using AdjustAdapter = std::function<void(recording::AdapterConfig&)>;

// A 1024 x 768 recording device whose profile offers depth textures in `depthFormat`
// (UNKNOWN: none), as the display's format probe would.
struct PoolDevice {
    // The adjust callback goes to the recording setup's constructor and so shapes the adapter
    // itself, while depthFormat only changes the profile.
    explicit PoolDevice(D3DFORMAT depthFormat = D3DFMT_D24S8, const AdjustAdapter& adjust = {})
        : setup(1024, 768, adjust)
    {
        // This overwrites whatever the setup left in the profile, so a pool has to be created from
        // the context after this constructor has run. The profile can name a format that the
        // adapter refuses as a texture, which is how the kinds test gets a failing format check.
        setup.profile.depthTextureFormat = depthFormat;
    }
    RecordingSetup setup;
};

} // namespace

TEST(ShadowMapPool, SizeComesFromTheCodeWithinWhatTheDeviceAllows)
{
    // Codes 0, 1 and 2 give 256 << code, so 256, 512 and 1024. The codes 3 and 255 fall back to
    // 256 instead of shifting further. In the last row code 2 asks for 1024 and a largest texture
    // of 512 cuts it to 512.
    const struct {
        int code;
        DWORD maxTexture;
        UINT size;
    } cases[] = {
        { 0, 4096, 256 }, { 1, 4096, 512 }, { 2, 4096, 1024 }, { 3, 4096, 256 }, { 255, 4096, 256 },
        { 2, 512, 512 }, // the device's largest texture
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        PoolDevice device(D3DFMT_D24S8, [&](recording::AdapterConfig& adapter) {
            adapter.caps.MaxTextureWidth = adapter.caps.MaxTextureHeight = c.maxTexture;
        });
        ShadowMapPool pool(device.setup.context(), c.code);
        // Zero means the size is still undecided. It is worked out on the first reservation,
        // together with the first creation call.
        EXPECT_EQ(pool.size(), 0u) << "nothing is decided before the first reservation";
        EXPECT_EQ(device.setup.log().count("CreateTexture"), 0u);
        // One colour map and one depth map are reserved, so the loop below checks the size of both
        // kinds.
        ASSERT_EQ(pool.reserve(false), 0);
        ASSERT_EQ(pool.reserve(true), 1);
        EXPECT_EQ(pool.size(), c.size);
        for (const ShadowMap& map : pool.entries()) {
            D3DSURFACE_DESC desc {};
            map.surface->GetDesc(&desc);
            EXPECT_EQ(desc.Width, c.size);
            EXPECT_EQ(desc.Height, c.size);
        }
    }
}

TEST(ShadowMapPool, KindsFollowWhatTheDeviceCanMake)
{
    // The expected usage tells the two kinds apart. A depth request needs a depth-texture format
    // that the adapter accepts, and also enough simultaneous textures and blend stages: 4 and 8
    // are enough, 2 of either is not. When one kind is impossible the other takes its place, in
    // both directions, so a caller must look at the entry's usage and not assume it got the kind
    // it asked for.
    const DWORD colour = D3DUSAGE_RENDERTARGET, depth = D3DUSAGE_DEPTHSTENCIL;
    const struct {
        const char* device;
        D3DFORMAT depthFormat;
        DWORD textures, stages;
        bool renderTargetTextures;
        bool depthTextures;
        bool wantDepth;
        DWORD usage; // 0: no map
    } cases[] = {
        { "depth asked for", D3DFMT_D24S8, 4, 8, true, true, true, depth },
        { "colour asked for", D3DFMT_D24S8, 4, 8, true, true, false, colour },
        { "two simultaneous textures", D3DFMT_D24S8, 2, 8, true, true, true, colour },
        { "two blend stages", D3DFMT_D24S8, 4, 2, true, true, true, colour },
        { "no depth-texture format", D3DFMT_UNKNOWN, 4, 8, true, true, true, colour },
        { "depth format not a texture", D3DFMT_D24S8, 4, 8, true, false, true, colour },
        { "no render-target textures", D3DFMT_D24S8, 4, 8, false, true, false, depth },
        { "neither kind", D3DFMT_UNKNOWN, 4, 8, false, true, false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        PoolDevice device(c.depthFormat, [&](recording::AdapterConfig& adapter) {
            adapter.caps.MaxSimultaneousTextures = c.textures;
            adapter.caps.MaxTextureBlendStages = c.stages;
            // With no render-target formats a colour map is impossible, so even a colour request
            // ends in a depth map if the device can make one.
            if (!c.renderTargetTextures)
                adapter.renderTargetFormats.clear();
            if (!c.depthTextures)
                adapter.depthTextureFormats.clear();
        });
        ShadowMapPool pool(device.setup.context(), 0);
        const int index = pool.reserve(c.wantDepth);
        // With neither kind possible the size becomes 1, not 0. That records that the decision was
        // taken, so a later reservation also returns -1, and no texture creation is attempted.
        if (c.usage == 0) {
            EXPECT_EQ(index, -1);
            EXPECT_EQ(pool.size(), 1u);
            EXPECT_EQ(pool.reserve(true), -1);
            EXPECT_TRUE(pool.entries().empty());
            EXPECT_EQ(device.setup.log().count("CreateTexture"), 0u);
            continue;
        }
        ASSERT_EQ(index, 0);
        EXPECT_EQ(pool.entries()[0].usage, c.usage);
        // A depth map takes the profile's depth format, while a colour map is X8R8G8B8 here.
        EXPECT_EQ(pool.entries()[0].format, c.usage == depth ? D3DFMT_D24S8 : D3DFMT_X8R8G8B8);
    }
}

// Entries persist across rewinds and keep their index and kind; a rewind only makes them available
// again. A reservation takes the first free entry of the kind it needs and adds a new one when
// none is left.
TEST(ShadowMapPool, ReservationsGoInOrderFromEachRewind)
{
    PoolDevice device;
    ShadowMapPool pool(device.setup.context(), 0);
    // Entries 0 and 1 become colour maps. After the rewind a colour request gets 0 again, a depth
    // request finds no depth map and adds entry 2, and the next colour request still gets 1.
    const int first = pool.reserve(false);
    const int second = pool.reserve(false);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    pool.rewind();
    EXPECT_EQ(pool.reserve(false), first);
    // A depth map takes a new entry; the colour maps are passed over, not handed out.
    EXPECT_EQ(pool.reserve(true), 2);
    // Handing out the higher index 2 must not use up colour map 1, so one shared "next index"
    // would not be enough.
    EXPECT_EQ(pool.reserve(false), second);
    pool.rewind();
    // Entry 2 is the only depth map so far, so the second depth request adds entry 3. The colour
    // request after it goes back to entry 0.
    EXPECT_EQ(pool.reserve(true), 2);
    EXPECT_EQ(pool.reserve(true), 3);
    EXPECT_EQ(pool.reserve(false), 0);
    EXPECT_EQ(pool.entries().size(), 4u);
    EXPECT_EQ(device.setup.log().count("CreateTexture"), 4u) << "entries are made once";
}

// Direct3D 8 draws with a colour target and a depth surface together. A colour map therefore needs
// a depth buffer beside it and a depth map needs a colour target. Only one map is drawn at a time,
// so one companion surface serves the maps of a kind, and it has to match their size, 512 for code
// 1.
TEST(ShadowMapPool, EachKindMakesItsSharedSurfaceOnce)
{
    PoolDevice device;
    ShadowMapPool pool(device.setup.context(), 1);
    pool.reserve(false);
    pool.reserve(false);
    const auto depths = device.setup.calls("CreateDepthStencilSurface");
    ASSERT_EQ(depths.size(), 1u) << "one depth buffer for the colour maps";
    // A search limited to position 0 is a starts-with test. The prefix stops before the output
    // argument, whose label is of no interest here.
    EXPECT_EQ(
        depths[0].rfind("CreateDepthStencilSurface(512, 512, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, ", 0), 0u)
        << depths[0];
    // The colour maps alone must not cause the companion of the other kind to be made.
    EXPECT_EQ(device.setup.log().count("CreateRenderTarget"), 0u);
    pool.reserve(true);
    pool.reserve(true);
    const auto targets = device.setup.calls("CreateRenderTarget");
    ASSERT_EQ(targets.size(), 1u) << "one colour target for the depth maps";
    EXPECT_EQ(
        targets[0].rfind("CreateRenderTarget(512, 512, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, ", 0), 0u)
        << targets[0];
    // Still one after the depth maps: they are depth surfaces themselves and need no further depth
    // buffer.
    EXPECT_EQ(device.setup.log().count("CreateDepthStencilSurface"), 1u);
}

TEST(ShadowMapPool, BindMakesTheMapTheTargetAndClearsIt)
{
    PoolDevice device;
    ShadowMapPool pool(device.setup.context(), 0);
    const int colour = pool.reserve(false);
    const int depth = pool.reserve(true);
    recording::RecordingDevice& d = *device.setup.device;
    // The back buffer's pair is remembered before binding, to show that each bind replaces both
    // surfaces and leaves neither half of the old pair in place.
    IDirect3DSurface8* backBuffer = d.currentRenderTarget();
    IDirect3DSurface8* backDepth = d.currentDepthStencil();
    device.setup.log().clear();

    // A colour map goes in as the render target with the shared depth surface. A depth map goes in
    // as the depth surface with the shared colour target.
    ASSERT_TRUE(pool.bind(colour));
    EXPECT_EQ(d.currentRenderTarget(), pool.entries()[std::size_t(colour)].surface.get());
    IDirect3DSurface8* sharedDepth = d.currentDepthStencil();
    EXPECT_NE(sharedDepth, backDepth);
    ASSERT_TRUE(pool.bind(depth));
    EXPECT_EQ(d.currentDepthStencil(), pool.entries()[std::size_t(depth)].surface.get());
    IDirect3DSurface8* sharedColour = d.currentRenderTarget();
    EXPECT_NE(sharedColour, backBuffer);
    // Flags 3 are target and z-buffer, without stencil. Both kinds are cleared alike, to white
    // with depth 1, the far end of the range.
    EXPECT_EQ(device.setup.calls("Clear"), std::vector<std::string>(2, "Clear(0, 3, 0x00FFFFFF, 1, 0)"));
    D3DVIEWPORT8 viewport {};
    d.GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 256u) << "the whole map";

    // Nothing is touched for an index beyond the pool.
    device.setup.log().clear();
    // The pool holds entries 0 and 1, so 2 is the first index past its end. The value -1 matters
    // because reserve returns it on failure and a caller may pass it straight on.
    for (int index : { -1, 2, 1000 })
        EXPECT_FALSE(pool.bind(index)) << index;
    EXPECT_TRUE(device.setup.log().calls().empty());

    // A refused SetRenderTarget is reported and nothing is cleared.
    device.setup.log().failCall("SetRenderTarget", D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(pool.bind(colour));
    EXPECT_EQ(device.setup.log().count("Clear"), 0u);
    // The failure is set for a single call, so exactly one log line is expected.
    EXPECT_EQ(errorLogLines("SetRenderTarget"), 1u);
}

// The three kinds of answer must stay distinct: a positive number for a depth map, 0 for a colour
// map, and -1 for an index that has no usable map.
TEST(ShadowMapPool, DepthBitsOfEachFormat)
{
    const struct {
        D3DFORMAT format;
        int bits;
    } cases[] = {
        { D3DFMT_D16, 16 },
        { D3DFMT_D15S1, 15 },
        { D3DFMT_D24X8, 24 },
        { D3DFMT_D24S8, 24 },
        { D3DFMT_D24X4S4, 24 },
        { D3DFMT_D32, 32 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // The format has to be in the profile and also accepted by the adapter. With only one of
        // them the pool would fall back to a colour map and the format check below would stop the
        // test.
        PoolDevice device(
            c.format, [&](recording::AdapterConfig& adapter) { adapter.depthTextureFormats = { c.format }; });
        ShadowMapPool pool(device.setup.context(), 0);
        const int depth = pool.reserve(true);
        const int colour = pool.reserve(false);
        ASSERT_EQ(pool.entries()[std::size_t(depth)].format, c.format);
        EXPECT_EQ(pool.depthBits(depth), c.bits);
        EXPECT_EQ(pool.depthBits(colour), 0);
        EXPECT_EQ(pool.depthBits(-1), -1);
        EXPECT_EQ(pool.depthBits(2), -1);
        // Releasing keeps the entry but drops its resources, so the answer for the same index
        // changes from the bit count to -1.
        pool.release();
        EXPECT_EQ(pool.depthBits(depth), -1) << "an entry without resources";
    }
}

// Making a map takes a texture and then that texture's surface. A failure at either step must
// leave no entry behind, and the second one must also give back the texture already created.
TEST(ShadowMapPool, AMapThatCannotBeMadeIsNotHandedOut)
{
    const struct {
        const char* call; // as the recording device names it
        const char* reported;
    } cases[] = {
        { "CreateTexture", "CreateTexture" },
        { "Texture::GetSurfaceLevel", "GetSurfaceLevel" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        PoolDevice device;
        ShadowMapPool pool(device.setup.context(), 0);
        // Only one call fails, so the second reservation on the same pool can succeed.
        device.setup.log().failCall(c.call, D3DERR_OUTOFVIDEOMEMORY, 1);
        EXPECT_EQ(pool.reserve(false), -1);
        EXPECT_TRUE(pool.entries().empty());
        EXPECT_EQ(errorLogLines(c.reported), 1u);
        // A default-pool resource left behind here would later make a device reset fail.
        EXPECT_TRUE(device.setup.device->heldDefaultPoolResources().empty()) << "the texture went again";
        // Index 0 shows that the failed attempt used up no place in the pool.
        EXPECT_EQ(pool.reserve(false), 0) << "the next reservation tries again";
    }
}

// Callers keep map indices across a reset, so release and restore must preserve the number of
// entries, their order and their kinds while the Direct3D objects are replaced.
TEST(ShadowMapPool, MapsComeBackAfterADeviceReset)
{
    PoolDevice device;
    ShadowMapPool pool(device.setup.context(), 0);
    const int colourA = pool.reserve(false), colourB = pool.reserve(false), depth = pool.reserve(true);
    pool.release();
    recording::RecordingDevice& d = *device.setup.device;
    // The targets the device holds are its own; the application holds nothing.
    d.SetRenderTarget(d.backBuffer(), nullptr);
    // Direct3D 8 refuses a reset while default-pool resources are still held, so this must be
    // empty before Reset is called.
    EXPECT_TRUE(d.heldDefaultPoolResources().empty());
    EXPECT_EQ(pool.texture(colourA), nullptr);
    D3DPRESENT_PARAMETERS parameters = device.setup.profile.presentParameters;
    ASSERT_EQ(d.Reset(&parameters), D3D_OK);
    device.setup.log().clear();

    pool.restore();
    // Three maps come back, with one companion surface for each kind and not one for each map.
    EXPECT_EQ(device.setup.log().count("CreateTexture"), 3u);
    EXPECT_EQ(device.setup.log().count("CreateRenderTarget"), 1u);
    EXPECT_EQ(device.setup.log().count("CreateDepthStencilSurface"), 1u);
    ASSERT_EQ(pool.entries().size(), 3u);
    EXPECT_EQ(pool.entries()[std::size_t(depth)].usage, DWORD(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_EQ(pool.depthBits(depth), 24);
    EXPECT_EQ(pool.depthBits(colourB), 0);
    pool.rewind();
    // The first colour reservation gives the same index as before the reset, and so does the depth
    // reservation, so the search order survived too.
    EXPECT_EQ(pool.reserve(false), colourA);
    EXPECT_EQ(pool.reserve(true), depth);
    EXPECT_TRUE(pool.bind(colourB));
    EXPECT_TRUE(pool.bind(depth));

    // A map that cannot be made again stays in the pool without resources: it is not
    // bound (the current target keeps its picture) until a later restore makes it.
    pool.release();
    // The depth map was bound last, and the device keeps its own reference to bound surfaces.
    // Selecting the back buffer drops that and sets up the target that the refused bind below has
    // to leave alone.
    d.SetRenderTarget(d.backBuffer(), nullptr);
    // The maps are restored in index order, so the single failure hits colourA, entry 0.
    device.setup.log().failCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    pool.restore();
    EXPECT_EQ(errorLogLines("CreateTexture"), 1u);
    // The failed entry is not removed. Removing it would shift colourB and depth down by one and
    // make the indices held by callers wrong.
    EXPECT_EQ(pool.entries().size(), 3u);
    EXPECT_EQ(pool.texture(colourA), nullptr);
    EXPECT_EQ(pool.depthBits(colourA), -1);
    device.setup.log().clear();
    EXPECT_FALSE(pool.bind(colourA));
    // The missing surface is noticed before any device call, so the clear cannot wipe the target
    // that is still selected.
    EXPECT_EQ(device.setup.log().count("SetRenderTarget"), 0u);
    EXPECT_EQ(device.setup.log().count("Clear"), 0u);
    EXPECT_EQ(d.currentRenderTarget(), d.backBuffer());
    pool.restore();
    EXPECT_TRUE(pool.bind(colourA));
}
