// State blocks, recorders and their registry.
#include "gpu/StateBlock.h"

#include "diag/ErrorLog.h"
#include "gfx/DeviceAccess.h"

#include <algorithm>
#include <utility>

StateBlock::StateBlock(StateBlock&& other) noexcept
    : handle(std::exchange(other.handle, noHandle))
    , valid(std::exchange(other.valid, false))
{
}

StateBlock& StateBlock::operator=(StateBlock&& other) noexcept
{
    if (this != &other) {
        release();
        handle = std::exchange(other.handle, noHandle);
        valid = std::exchange(other.valid, false);
    }
    return *this;
}

void StateBlock::release()
{
    // Without a device (after it was destroyed) its blocks went with it.
    if (valid)
        if (IDirect3DDevice8* device = theDevice())
            device->DeleteStateBlock(handle);
    handle = noHandle;
    valid = false;
}

void StateBlock::begin()
{
    release();
    theDevice()->BeginStateBlock();
}

bool StateBlock::end()
{
    DWORD recorded = noHandle;
    HRESULT hr = theDevice()->EndStateBlock(&recorded);
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("EndStateBlock", hr);
        handle = noHandle;
        valid = false;
        return false;
    }
    handle = recorded;
    valid = true;
    return true;
}

void StateBlock::apply() const { theDevice()->ApplyStateBlock(handle); }

StateBlockRecorder::StateBlockRecorder() { StateBlockRegistry::instance().add(this); }

StateBlockRecorder::~StateBlockRecorder()
{
    StateBlockRegistry::instance().remove(this);
    releaseBlocks();
}

void StateBlockRecorder::ensureRecorded()
{
    if (blocks_.empty())
        record();
}

void StateBlockRecorder::apply(std::size_t i)
{
    ensureRecorded();
    if (i < blocks_.size())
        blocks_[i].apply();
}

void StateBlockRecorder::releaseBlocks()
{
    for (StateBlock& block : blocks_)
        block.release();
    std::vector<StateBlock>().swap(blocks_);
}

void StateBlockRecorder::beginBlock()
{
    blocks_.emplace_back();
    theDevice()->BeginStateBlock();
}

void StateBlockRecorder::endBlock() { blocks_.back().end(); }

StateBlockRegistry& StateBlockRegistry::instance()
{
    static StateBlockRegistry registry;
    return registry;
}

void StateBlockRegistry::releaseAll()
{
    for (StateBlockRecorder* recorder : recorders_)
        recorder->releaseBlocks();
}

void StateBlockRegistry::remove(StateBlockRecorder* recorder)
{
    auto found = std::find(recorders_.begin(), recorders_.end(), recorder);
    if (found != recorders_.end())
        recorders_.erase(found);
}
