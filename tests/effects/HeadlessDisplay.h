// A headless OpenGL device for the image tests of the effects, with the back buffer read
// back pixel by pixel and compared within a tolerance.
#pragma once

#include "EffectMaking.h"
#include "RenderFixture.h"

#include "effects/EffectRegistry.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/StateBlock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace imagetest {
struct Pixel {
    int r, g, b;
};

// A headless OpenGL device of the given size with its profile.
class HeadlessDisplay {
public:
    // A failed step leaves device empty instead of throwing. REQUIRE_DEVICE has to come before
    // context(), which dereferences the device.
    HeadlessDisplay(UINT width, UINT height)
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        if (!direct3d)
            return;
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(width, height);
        // CreateDevice takes a writable pointer and may fill in fields, so it gets a copy and the
        // profile keeps the requested values.
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            device.reset();
    }
    ~HeadlessDisplay()
    {
        // State blocks belong to the device and have to go while it still exists; the Direct3D
        // object goes last.
        StateBlockRegistry::instance().releaseAll();
        device.reset();
        direct3d.reset();
    }
    DeviceContext context() const { return DeviceContext { *device, profile }; }

    Pixel at(UINT x, UINT y)
    {
        // The buffer is read once and kept, so anything drawn after the first at() stays unseen
        // until readAgain().
        if (pixels.empty()) {
            UINT w = 0, h = 0;
            EXPECT_TRUE(gl::readBackBuffer(device.get(), pixels, w, h));
            width = w;
        }
        // Rows lie one after another at four bytes a pixel, the fourth being ignored. At width
        // 256, pixel (5, 128) starts at byte (128 * 256 + 5) * 4 = 131092.
        const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return { p[0], p[1], p[2] };
    }
    // The next at() reads the back buffer again.
    void readAgain() { pixels.clear(); }

    ComPtr<IDirect3D8> direct3d;
    DeviceProfile profile;
    ComPtr<IDirect3DDevice8> device;
    std::vector<std::uint8_t> pixels;
    UINT width = 0;
};

// Each channel is judged alone: with the default tolerance an expected 128 accepts 126 to 130.
inline ::testing::AssertionResult near(Pixel actual, Pixel expected, int tolerance = 2)
{
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance
        && std::abs(actual.b - expected.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "got (" << actual.r << ", " << actual.g << ", " << actual.b << "), expected (" << expected.r
        << ", " << expected.g << ", " << expected.b << ")";
}

// GTEST_SKIP returns from the enclosing function, so this belongs in the test body itself; in a
// helper it would leave only the helper.
#define REQUIRE_DEVICE(headless)                                                                             \
    if (!(headless).device)                                                                                  \
    GTEST_SKIP() << "no headless OpenGL device here"

} // namespace imagetest
