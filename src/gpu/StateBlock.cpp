// State blocks, recorders and their registry.
#include "gpu/StateBlock.h"

#include "diag/ErrorLog.h"

#include <algorithm>
#include <utility>

// A recorder's vector moves its blocks when it grows. Exchanging each field resets the source in
// the same step, so the moved-from block's destructor finds valid false and deletes nothing.
StateBlock::StateBlock(StateBlock&& other) noexcept
    : handle(std::exchange(other.handle, noHandle))
    , valid(std::exchange(other.valid, false))
    , device_(std::exchange(other.device_, nullptr))
{
}

StateBlock& StateBlock::operator=(StateBlock&& other) noexcept
{
    // Without this test a self-assignment would delete the block it is meant to keep.
    if (this != &other) {
        release();
        handle = std::exchange(other.handle, noHandle);
        valid = std::exchange(other.valid, false);
        device_ = std::exchange(other.device_, nullptr);
    }
    return *this;
}

void StateBlock::release()
{
    if (valid && device_)
        device_->DeleteStateBlock(handle);
    // Resetting both fields turns a second release() into a no-op; device_ stays set.
    handle = noHandle;
    valid = false;
}

void StateBlock::begin(IDirect3DDevice8& device)
{
    release();
    device_ = &device;
    device.BeginStateBlock();
}

bool StateBlock::end()
{
    // Without an earlier begin() there is no device, and the call takes the same reported failure
    // path as a device error.
    DWORD recorded = noHandle;
    HRESULT hr = device_ ? device_->EndStateBlock(&recorded) : D3DERR_INVALIDCALL;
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

void StateBlock::apply() const
{
    if (device_)
        device_->ApplyStateBlock(handle);
}

StateBlockRecorder::StateBlockRecorder()
{
    // Calling instance() here completes the registry before the first recorder, so at exit static
    // recorders are destroyed earlier and can still remove themselves.
    StateBlockRegistry::instance().add(this);
}

StateBlockRecorder::~StateBlockRecorder()
{
    StateBlockRegistry::instance().remove(this);
    releaseBlocks();
}

void StateBlockRecorder::ensureRecorded(const DeviceContext& context)
{
    // An empty list is the only sign of "not recorded": a block whose end() failed still counts
    // until releaseBlocks().
    if (blocks_.empty())
        record(context);
}

void StateBlockRecorder::apply(const DeviceContext& context, std::size_t i)
{
    ensureRecorded(context);
    if (i < blocks_.size())
        blocks_[i].apply();
}

void StateBlockRecorder::releaseBlocks()
{
    for (StateBlock& block : blocks_)
        block.release();
    std::vector<StateBlock>().swap(blocks_);
}

void StateBlockRecorder::beginBlock(IDirect3DDevice8& device)
{
    blocks_.emplace_back().begin(device);
}

void StateBlockRecorder::endBlock()
{
    // Closes the block beginBlock() appended last, so pairs must not nest.
    blocks_.back().end();
}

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
