// Present in a window: the back buffer reaches the window's pixels (read from the X
// server) upright and at its colours, frame after frame. Needs an X display (the test
// command runs under a virtual X server); skipped without one.
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/d3d8.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "platform/Window.h"

#include "X11WindowPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

class PresentWindowTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override
    {
        gl::setHeadless(false); // the other tests of this program ask for headless devices
        if (!std::getenv("DISPLAY") || gl::headlessRequested() || !videoAvailable())
            GTEST_SKIP() << "no display";
        WindowDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        window = createWindow(desc);
        ASSERT_NE(window, nullptr);
        // Away from the centre, where the windows of tests running beside this one open:
        // what covers the window would be read back instead.
        SDL_SetWindowPosition(sdlWindow(window), 8, 8);
        d3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        D3DPRESENT_PARAMETERS pp = windowedPresentParameters(kWidth, kHeight, D3DFMT_UNKNOWN);
        pp.hDeviceWindow = window;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                    device.addressOf()),
                  D3D_OK);
        ASSERT_TRUE(waitUntilWindowShown(sdlWindow(window))) << "the X server does not show the window";
    }

    void TearDown() override
    {
        device.reset();
        d3d.reset();
        DestroyWindow(window);
    }

    HWND window = nullptr;
    ComPtr<IDirect3D8> d3d;
    ComPtr<IDirect3DDevice8> device;
};

} // namespace

TEST_F(PresentWindowTest, ClearedFramesReachTheWindowUpright)
{
    struct Frame {
        D3DCOLOR top, bottom;
    };
    // The last frame swaps the first one's halves, so a stale or flipped picture cannot pass.
    const Frame frames[] = {{0xFFC03010, 0xFF1060E0}, {0xFF20A040, 0xFFF0F0F0}, {0xFF1060E0, 0xFFC03010}};
    for (const Frame& frame : frames) {
        SCOPED_TRACE(testing::Message() << std::hex << frame.top << " over " << frame.bottom);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        const D3DRECT top{0, 0, kWidth, kHeight / 2}, bottom{0, kHeight / 2, kWidth, kHeight};
        ASSERT_EQ(device->Clear(1, &top, D3DCLEAR_TARGET, frame.top, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->Clear(1, &bottom, D3DCLEAR_TARGET, frame.bottom, 1.0f, 0), D3D_OK);
        ASSERT_EQ(device->EndScene(), D3D_OK);
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<std::uint32_t> shown;
        ASSERT_TRUE(readWindowPixels(sdlWindow(window), kWidth, kHeight, shown));
        for (int x : {0, kWidth / 2, kWidth - 1}) {
            auto at = [&](int y) { return shown[std::size_t(y) * kWidth + x]; };
            EXPECT_EQ(at(0), frame.top) << "x " << x;
            EXPECT_EQ(at(kHeight / 2 - 1), frame.top) << "x " << x;
            EXPECT_EQ(at(kHeight / 2), frame.bottom) << "x " << x;
            EXPECT_EQ(at(kHeight - 1), frame.bottom) << "x " << x;
        }
    }
}
