// Recording, keeping and capturing state blocks.
#include "gfx/StateBlockStore.h"

// A block moves from the single recording slot into a map keyed by token at end, and is then
// applied, recaptured or removed by that token. An open recording makes begin, toApply and capture
// refuse.
HRESULT StateBlockStore::begin()
{
    if (recording_)
        return D3DERR_INVALIDCALL;
    recording_.emplace();
    return D3D_OK;
}

HRESULT StateBlockStore::end(DWORD* token)
{
    if (!token || !recording_)
        return D3DERR_INVALIDCALL;
    // clear leaves this counter alone, so tokens from before it stay unknown.
    const DWORD kept = nextToken_++;
    blocks_.emplace(kept, std::move(*recording_));
    // Moving out of the optional's value leaves it engaged; without this reset isRecording would
    // stay true.
    recording_.reset();
    *token = kept;
    return D3D_OK;
}

const StateBlockRecord* StateBlockStore::toApply(DWORD token) const
{
    const auto found = blocks_.find(token);
    return found == blocks_.end() || recording_ ? nullptr : &found->second;
}

HRESULT StateBlockStore::capture(DWORD token, const DeviceState& state)
{
    const auto found = blocks_.find(token);
    if (found == blocks_.end() || recording_)
        return D3DERR_INVALIDCALL;
    found->second.capture(state);
    return D3D_OK;
}

HRESULT StateBlockStore::remove(DWORD token)
{
    return blocks_.erase(token) == 0 ? D3DERR_INVALIDCALL : D3D_OK;
}

void StateBlockStore::clear()
{
    recording_.reset();
    blocks_.clear();
}
