// The D3DX matrix stack: a stack of matrices whose top is changed by multiplication on
// either side.
#include "gfx/d3dx8.h"

#include <new>
#include <vector>

namespace {

// Keeps the current transform in the last element of a vector that is never empty. The plain
// operations multiply on the right, so they act after the current top, in the outer frame; the
// Local ones multiply on the left and act first, in the object's own frame. Every rotate, scale
// and translate call builds a temporary matrix and hands it to MultMatrix or MultMatrixLocal.
class MatrixStack final : public ID3DXMatrixStack {
public:
    MatrixStack() : stack_(1)
    {
        D3DXMatrixIdentity(&stack_.back());
    }

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        const ULONG left = --references_;
        // The object destroys itself, so it must live on the heap; the count is returned from a
        // local because members are gone by then.
        if (left == 0) delete this;
        return left;
    }

    HRESULT Pop() override
    {
        // The last matrix cannot be popped, which keeps top() valid.
        if (stack_.size() <= 1) return D3DERR_INVALIDCALL;
        stack_.pop_back();
        return D3D_OK;
    }
    HRESULT Push() override
    {
        // Duplicates the top, so later changes build on the parent transform and Pop restores it.
        stack_.push_back(stack_.back());
        return D3D_OK;
    }
    HRESULT LoadIdentity() override
    {
        D3DXMatrixIdentity(&top());
        return D3D_OK;
    }
    HRESULT LoadMatrix(const D3DXMATRIX* pM) override
    {
        if (!pM) return D3DERR_INVALIDCALL;
        top() = *pM;
        return D3D_OK;
    }
    HRESULT MultMatrix(const D3DXMATRIX* pM) override
    {
        if (!pM) return D3DERR_INVALIDCALL;
        // Passing the top as both input and output works because D3DXMatrixMultiply finishes its
        // result in a local first.
        D3DXMatrixMultiply(&top(), &top(), pM);
        return D3D_OK;
    }
    HRESULT MultMatrixLocal(const D3DXMATRIX* pM) override
    {
        if (!pM) return D3DERR_INVALIDCALL;
        D3DXMatrixMultiply(&top(), pM, &top());
        return D3D_OK;
    }
    HRESULT RotateAxis(const D3DXVECTOR3* pV, float angle) override
    {
        if (!pV) return D3DERR_INVALIDCALL;
        D3DXMATRIX r;
        return MultMatrix(D3DXMatrixRotationAxis(&r, pV, angle));
    }
    HRESULT RotateAxisLocal(const D3DXVECTOR3* pV, float angle) override
    {
        if (!pV) return D3DERR_INVALIDCALL;
        D3DXMATRIX r;
        return MultMatrixLocal(D3DXMatrixRotationAxis(&r, pV, angle));
    }
    HRESULT RotateYawPitchRoll(float yaw, float pitch, float roll) override
    {
        D3DXMATRIX r;
        return MultMatrix(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
    }
    HRESULT RotateYawPitchRollLocal(float yaw, float pitch, float roll) override
    {
        D3DXMATRIX r;
        return MultMatrixLocal(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
    }
    HRESULT Scale(float x, float y, float z) override
    {
        D3DXMATRIX s;
        return MultMatrix(D3DXMatrixScaling(&s, x, y, z));
    }
    HRESULT ScaleLocal(float x, float y, float z) override
    {
        D3DXMATRIX s;
        return MultMatrixLocal(D3DXMatrixScaling(&s, x, y, z));
    }
    HRESULT Translate(float x, float y, float z) override
    {
        D3DXMATRIX t;
        return MultMatrix(D3DXMatrixTranslation(&t, x, y, z));
    }
    HRESULT TranslateLocal(float x, float y, float z) override
    {
        D3DXMATRIX t;
        return MultMatrixLocal(D3DXMatrixTranslation(&t, x, y, z));
    }
    // Points into the vector's storage: a later Push may reallocate and leave it dangling, so
    // fetch it again after changing the depth.
    D3DXMATRIX* GetTop() override { return &top(); }

private:
    D3DXMATRIX& top() { return stack_.back(); }

    // Starts at one: the creator already holds a reference and must call Release for it.
    ULONG references_ = 1;
    std::vector<D3DXMATRIX> stack_;
};

} // namespace

HRESULT D3DXCreateMatrixStack(DWORD Flags, ID3DXMatrixStack** ppStack)
{
    if (!ppStack) return D3DERR_INVALIDCALL;
    *ppStack = new (std::nothrow) MatrixStack;
    return *ppStack ? D3D_OK : E_OUTOFMEMORY;
}
