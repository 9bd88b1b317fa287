// Adapters from SDL's displays: their modes in every display format, smallest first
// (SDL lists the largest first), and a description that names the display. The
// display part needs an X display (the test command runs under a virtual X server).
#include "gfx/ComPtr.h"
#include "gfx/gl/Direct3D8Gl.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <tuple>

namespace {

// Width decides first, then height, then refresh rate. Format is left out, so the two formats of
// one size compare equal. The tuple holds references into `m`, so it must be used while that mode
// is alive.
auto orderOf(const D3DDISPLAYMODE& m)
{
    return std::tie(m.Width, m.Height, m.RefreshRate);
}

}

TEST(DisplayAdapterTest, ModesAreListedSmallestFirstInEveryDisplayFormat)
{
    // As SDL lists them: largest first, one size twice.
    const std::vector<D3DDISPLAYMODE> display = {
        { 1920, 1080, 60, D3DFMT_UNKNOWN },
        { 1920, 1080, 50, D3DFMT_UNKNOWN },
        { 1280, 1024, 75, D3DFMT_UNKNOWN },
        { 800, 600, 60, D3DFMT_UNKNOWN },
        { 800, 600, 60, D3DFMT_UNKNOWN },
    };
    // Five entries with one repeat leave four distinct modes, and each appears in two formats,
    // giving eight. At equal size the lower rate leads, so 50 comes before 60.
    const std::vector<D3DDISPLAYMODE> want = {
        { 800, 600, 60, D3DFMT_X8R8G8B8 },
        { 800, 600, 60, D3DFMT_R5G6B5 },
        { 1280, 1024, 75, D3DFMT_X8R8G8B8 },
        { 1280, 1024, 75, D3DFMT_R5G6B5 },
        { 1920, 1080, 50, D3DFMT_X8R8G8B8 },
        { 1920, 1080, 50, D3DFMT_R5G6B5 },
        { 1920, 1080, 60, D3DFMT_X8R8G8B8 },
        { 1920, 1080, 60, D3DFMT_R5G6B5 },
    };
    const std::vector<D3DDISPLAYMODE> got = gl::adapterModes(display);
    // Fatal, because the loop indexes `got` by the length of `want`.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(orderOf(got[i]), orderOf(want[i])) << i;
        EXPECT_EQ(got[i].Format, want[i].Format) << i;
    }
}

TEST(DisplayAdapterTest, EveryDisplayIsAnAdapterNamedAfterIt)
{
    // GlDeviceTest switches headless on; this test needs the real displays, so it switches it off
    // before creating the interface.
    gl::setHeadless(false);
    // DISPLAY is tested first, so displayPresent() is not called when the variable is unset.
    if (!std::getenv("DISPLAY") || !displayPresent())
        GTEST_SKIP() << "no display";
    ComPtr<IDirect3D8> d3d;
    d3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    ASSERT_EQ(int(d3d->GetAdapterCount()), SDL_GetNumVideoDisplays());
    for (UINT adapter = 0; adapter < d3d->GetAdapterCount(); ++adapter) {
        D3DADAPTER_IDENTIFIER8 id {};
        ASSERT_EQ(d3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
        const std::string description = id.Description;
        const std::string display = std::string(" on ") + SDL_GetDisplayName(int(adapter));
        // Compares only the end of the description. The std::min keeps the start from wrapping
        // below zero: with 5 characters against a 10-character suffix it starts at 0, and the
        // comparison fails instead of substr throwing.
        EXPECT_EQ(
            description.substr(description.size() - std::min(description.size(), display.size())), display);

        SDL_DisplayMode desktop {};
        ASSERT_EQ(SDL_GetDesktopDisplayMode(int(adapter), &desktop), 0);
        bool sawDesktop = false;
        // All zeros, so the first mode passes the order check. Equal neighbours are allowed
        // because formats share a size.
        D3DDISPLAYMODE previous {};
        for (UINT i = 0; i < d3d->GetAdapterModeCount(adapter); ++i) {
            D3DDISPLAYMODE mode {};
            ASSERT_EQ(d3d->EnumAdapterModes(adapter, i, &mode), D3D_OK);
            EXPECT_LE(orderOf(previous), orderOf(mode)) << i;
            previous = mode;
            // Matches on size alone; the desktop's refresh rate is not compared.
            sawDesktop |= mode.Width == UINT(desktop.w) && mode.Height == UINT(desktop.h);
        }
        EXPECT_TRUE(sawDesktop);
    }
}
