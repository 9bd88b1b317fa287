// Layout and value checks of the Direct3D 8 declarations that stored records and reports
// depend on.
#include "gfx/ComPtr.h"
#include "gfx/DeviceAccess.h"
#include "gfx/d3d8.h"
#include "gfx/d3dx8.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(Declarations, RecordLayoutsMatchThePlatform)
{
    // 53 four-byte members, the last one MaxPixelShaderValue.
    EXPECT_EQ(sizeof(D3DCAPS8), 53u * 4u);
    EXPECT_EQ(offsetof(D3DCAPS8, MaxPixelShaderValue), 52u * 4u);
    EXPECT_EQ(offsetof(D3DCAPS8, MaxTextureBlendStages), 37u * 4u);
    EXPECT_EQ(sizeof(D3DMATRIX), 64u);
    EXPECT_EQ(sizeof(D3DXMATRIX), 64u);
    EXPECT_EQ(sizeof(D3DXVECTOR3), 12u);
    // One type, three colours of 16 bytes, two vectors of 12 and seven floats: 4 + 48 + 24 + 28 =
    // 104.
    EXPECT_EQ(sizeof(D3DLIGHT8), 104u);
    EXPECT_EQ(sizeof(D3DMATERIAL8), 68u);
    EXPECT_EQ(sizeof(D3DVIEWPORT8), 24u);
    EXPECT_EQ(offsetof(D3DADAPTER_IDENTIFIER8, DriverVersion), 1024u);
    EXPECT_EQ(sizeof(LOGFONTA), 60u);

    D3DMATRIX m{};
    // Indices count from 0 and the member names from 1, so m[3][1] and _42 must share storage.
    m.m[3][1] = 7.0f;
    EXPECT_EQ(m._42, 7.0f);
}

TEST(Declarations, CodesAndConstantsHaveThePlatformValues)
{
    // HRESULT is signed, so failure codes are negative and are cast before the comparison with an
    // unsigned value.
    EXPECT_EQ(static_cast<DWORD>(D3DERR_DEVICELOST), 0x88760868u);
    EXPECT_EQ(static_cast<DWORD>(D3DERR_DEVICENOTRESET), 0x88760869u);
    EXPECT_EQ(static_cast<DWORD>(D3DERR_INVALIDCALL), 0x8876086Cu);
    EXPECT_EQ(static_cast<DWORD>(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
    // The letters D, X, T, 1 with the first in the lowest byte.
    EXPECT_EQ(static_cast<DWORD>(D3DFMT_DXT1), 0x31545844u);
    EXPECT_EQ(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 0x112u);
    EXPECT_EQ(D3DFVF_XYZB3 | D3DFVF_NORMAL | D3DFVF_TEX1, 0x11Au);
    EXPECT_EQ(D3DFVF_XYZRHW | D3DFVF_TEX1, 0x104u);
    EXPECT_EQ(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 0x44u);
    EXPECT_EQ(D3DTS_WORLDMATRIX(3), D3DTS_WORLD3);
    EXPECT_EQ(D3DCOLOR_ARGB(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    // Goes through four floats and back, so the conversion must round: truncation could lose a
    // step.
    EXPECT_EQ(D3DCOLOR(D3DXCOLOR(D3DCOLOR(0x80FF4000u))), 0x80FF4000u);
}

namespace {
class CountedObject : public IUnknown {
public:
    explicit CountedObject(int* destroyed) : destroyed_(destroyed) {}
    ULONG AddRef() override { return ++count_; }
    ULONG Release() override
    {
        // The count is copied because the member no longer exists after delete this.
        const ULONG left = --count_;
        if (left == 0) delete this;
        return left;
    }
    ULONG count() const { return count_; }

private:
    // Private, so an object can't live on the stack and Release is the way to end it.
    ~CountedObject() override { ++*destroyed_; }
    ULONG count_ = 1;
    int* destroyed_;
};
} // namespace

TEST(ComPtr, OwnsExactlyOneReference)
{
    int destroyed = 0;
    {
        ComPtr<CountedObject> owner;
        // attach takes over the reference the object was born with, so the count stays 1. The raw
        // pointer constructor further down adds one instead.
        owner.attach(new CountedObject(&destroyed));
        EXPECT_EQ(owner->count(), 1u);
        {
            ComPtr<CountedObject> shared = owner;
            EXPECT_EQ(owner->count(), 2u);
            ComPtr<CountedObject> moved = std::move(shared);
            EXPECT_FALSE(shared);
            EXPECT_EQ(owner->count(), 2u);
        }
        EXPECT_EQ(owner->count(), 1u);
        ComPtr<CountedObject> fromRaw(owner.get());
        EXPECT_EQ(owner->count(), 2u);
        fromRaw = nullptr;
        EXPECT_EQ(owner->count(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);

    // addressOf releases what was held before the slot is refilled.
    ComPtr<CountedObject> slot;
    slot.attach(new CountedObject(&destroyed));
    CountedObject** out = slot.addressOf();
    EXPECT_EQ(destroyed, 2);
    *out = new CountedObject(&destroyed);
    // detach gives the reference away without releasing it, so the test must release it itself.
    CountedObject* raw = slot.detach();
    EXPECT_FALSE(slot);
    raw->Release();
    EXPECT_EQ(destroyed, 3);
}

TEST(DeviceAccess, HoldsTheDeviceWithoutOwningIt)
{
    EXPECT_EQ(theDevice(), nullptr);
    // No object exists at this address. Any reference counting through it would crash, so passing
    // shows that the pointer is merely stored.
    auto* fake = reinterpret_cast<IDirect3DDevice8*>(0x1000);
    setTheDevice(fake);
    EXPECT_EQ(theDevice(), fake);
    // The pointer is global, and the first check of this test relies on finding it null.
    setTheDevice(nullptr);
    EXPECT_EQ(theDevice(), nullptr);
}
