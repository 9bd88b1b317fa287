// Locking part of a managed texture: what the lock covered reaches the texture and the
// rest of it stays, for 32- and 16-bit formats.
#include "GlTestDevice.h"

namespace {

// Fills a locked rectangle of `width` x `height` texels with one A8R8G8B8 colour, or
// its A4R4G4B4 form.
void fillLocked(const D3DLOCKED_RECT& locked, LONG width, LONG height, DWORD colour, D3DFORMAT format)
{
    for (LONG y = 0; y < height; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch;
        for (LONG x = 0; x < width; ++x) {
            if (format == D3DFMT_A8R8G8B8)
                reinterpret_cast<DWORD*>(row)[x] = colour;
            else
                reinterpret_cast<WORD*>(row)[x] = WORD(((colour >> 16) & 0xF000) | ((colour >> 12) & 0x0F00)
                    | ((colour >> 8) & 0x00F0) | ((colour >> 4) & 0x000F));
        }
    }
}

} // namespace

TEST_F(GlDeviceTest, ALockedRectangleReachesTheTextureAndTheRestStays)
{
    for (const D3DFORMAT format : { D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4 }) {
        SCOPED_TRACE(format == D3DFMT_A8R8G8B8 ? "A8R8G8B8" : "A4R4G4B4");
        // 7 texels wide: the rows of the 16-bit format are not a multiple of four bytes.
        const ComPtr<IDirect3DTexture8> texture = makeTexture(
            7, 6, [](UINT, UINT) { return 0xFFFF0000; }, format);
        const struct {
            RECT area;
            DWORD colour;
        } locks[] = { { { 2, 1, 5, 4 }, 0xFF00FF00 }, { { 6, 0, 7, 2 }, 0xFF0000FF },
            { { 0, 5, 3, 6 }, 0xFFFFFFFF } };
        for (const auto& lock : locks) {
            D3DLOCKED_RECT locked {};
            ASSERT_EQ(texture->LockRect(0, &locked, &lock.area, 0), D3D_OK);
            fillLocked(locked, lock.area.right - lock.area.left, lock.area.bottom - lock.area.top,
                lock.colour, format);
            ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        }
        ComPtr<IDirect3DSurface8> level;
        ASSERT_EQ(texture->GetSurfaceLevel(0, level.addressOf()), D3D_OK);
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(gl::readSurface(device.get(), level.get(), rgba));
        ASSERT_EQ(rgba.size(), 7u * 6u * 4u);
        for (LONG y = 0; y < 6; ++y)
            for (LONG x = 0; x < 7; ++x) {
                DWORD want = 0xFFFF0000;
                for (const auto& lock : locks)
                    if (x >= lock.area.left && x < lock.area.right && y >= lock.area.top
                        && y < lock.area.bottom)
                        want = lock.colour;
                const std::uint8_t* p = &rgba[(std::size_t(y) * 7 + std::size_t(x)) * 4];
                const Rgba got { p[0], p[1], p[2], p[3] };
                EXPECT_TRUE(
                    near(got, { int(want >> 16 & 0xFF), int(want >> 8 & 0xFF), int(want & 0xFF), 255 }, 0))
                    << "at " << x << "," << y;
            }
    }
}
