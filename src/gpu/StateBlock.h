// Recorded render-state blocks and their ownership: a block handle that deletes its
// device block, recorders that record a fixed list of blocks on first use, and the
// registry of all recorders that empties them before a device reset.
#pragma once

#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"

#include <cstddef>
#include <vector>

// One device state block. Move-only: a move hands the handle over and leaves the
// source empty, so a block is deleted exactly once. It remembers the device it was
// recorded on, which deletes it.
class StateBlock {
public:
    static constexpr DWORD noHandle = 0xFFFFFFFFu;

    StateBlock() = default;
    StateBlock(StateBlock&& other) noexcept;
    StateBlock& operator=(StateBlock&& other) noexcept;
    StateBlock(const StateBlock&) = delete;
    StateBlock& operator=(const StateBlock&) = delete;
    ~StateBlock() { release(); }

    // Deletes the device block when valid; afterwards handle is -1 and valid false.
    void release();
    // BeginStateBlock on the device (after releasing what this block held).
    void begin(IDirect3DDevice8& device);
    // EndStateBlock into handle. A failure is reported as "EndStateBlock" and leaves
    // the block with handle -1, not valid. Returns valid.
    bool end();
    // ApplyStateBlock with the handle (even -1: the device rejects it, which is
    // ignored); nothing for a block never begun.
    void apply() const;

    DWORD handle = noHandle;
    bool valid = false;

private:
    IDirect3DDevice8* device_ = nullptr;
};

class StateBlockRecorder {
public:
    // Joins the end of the registry.
    StateBlockRecorder();
    // Leaves the registry and deletes its blocks.
    virtual ~StateBlockRecorder();
    StateBlockRecorder(const StateBlockRecorder&) = delete;
    StateBlockRecorder& operator=(const StateBlockRecorder&) = delete;

    // Records the blocks when there are none yet.
    void ensureRecorded(const DeviceContext& context);
    // Applies block i, recording first if needed.
    void apply(const DeviceContext& context, std::size_t i);
    // Deletes every block; the next use records them again.
    void releaseBlocks();

    const std::vector<StateBlock>& blocks() const { return blocks_; }

protected:
    // Appends and records this recorder's fixed list of blocks, each as beginBlock(),
    // the state calls, endBlock().
    virtual void record(const DeviceContext& context) = 0;
    void beginBlock(IDirect3DDevice8& device);
    void endBlock();

private:
    std::vector<StateBlock> blocks_;
};

class StateBlockRegistry {
public:
    // Created on first use, destroyed at program exit.
    static StateBlockRegistry& instance();

    // Empties every recorder in order of construction (before a device reset and at
    // shutdown, while the device exists).
    void releaseAll();

    const std::vector<StateBlockRecorder*>& recorders() const { return recorders_; }

private:
    friend class StateBlockRecorder;
    StateBlockRegistry() = default;
    void add(StateBlockRecorder* recorder) { recorders_.push_back(recorder); }
    void remove(StateBlockRecorder* recorder);

    std::vector<StateBlockRecorder*> recorders_;
};
