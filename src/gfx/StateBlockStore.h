// The state blocks of one device: the block being recorded, the blocks kept under their
// tokens, and capturing the current state into one. Applying a block writes its states
// into a DeviceState (StateBlockRecord::applyTo); the device then marks what it derives
// from them as changed.
#pragma once

#include "gfx/DeviceState.h"
#include "gfx/d3d8.h"

#include <map>
#include <optional>

class StateBlockStore {
public:
    // The block being recorded, or null: while there is one, state calls are recorded
    // into it and leave the device's state as it is.
    StateBlockRecord* recording() { return recording_ ? &*recording_ : nullptr; }
    bool isRecording() const { return recording_.has_value(); }

    // BeginStateBlock: fails while a block is being recorded.
    HRESULT begin();
    // EndStateBlock: keeps the recorded block under a new token.
    HRESULT end(DWORD* token);
    // Ends a recording without keeping its block.
    void abandon() { recording_.reset(); }

    // The block ApplyStateBlock applies: null for an unknown token or while recording.
    const StateBlockRecord* toApply(DWORD token) const;
    // CaptureStateBlock: every state the block holds takes its current value.
    HRESULT capture(DWORD token, const DeviceState& state);
    // DeleteStateBlock.
    HRESULT remove(DWORD token);

    // No block kept and none being recorded (Reset is refused otherwise).
    bool empty() const { return blocks_.empty() && !recording_; }
    std::size_t size() const { return blocks_.size(); }
    void clear();

private:
    std::optional<StateBlockRecord> recording_;
    std::map<DWORD, StateBlockRecord> blocks_;
    DWORD nextToken_ = 1;
};
