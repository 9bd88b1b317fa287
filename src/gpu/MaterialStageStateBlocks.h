// The texture-stage setups of the material shading techniques, one recorder per
// material pass kind, each reduced to what the device can do.
#pragma once

#include "gpu/StateBlock.h"

// Which shading techniques the device can do, from its capabilities.
struct TechniqueCaps {
    bool cap3 = false; // two simultaneous textures: added sphere map
    bool cap4 = false; // DOT3 bump mapping
    bool cap5 = false; // environment-mapped bump mapping
    bool cap6 = false; // the same with a third texture

    static TechniqueCaps fromCaps(const D3DCAPS8& caps);
    // The technique the device can do in place of `technique` (0 to 6; others give 0).
    int reduce(int technique) const;
};

// The capability table of the display's device, computed on first use.
const TechniqueCaps& deviceTechniqueCaps();

enum class MaterialPass { camera, light };

// Seven blocks; block i holds the stages of technique deviceTechniqueCaps().reduce(i).
class MaterialStageStateBlocks final : public StateBlockRecorder {
public:
    explicit MaterialStageStateBlocks(MaterialPass pass) : pass_(pass) { }
    MaterialPass pass() const { return pass_; }

protected:
    void record() override;

private:
    MaterialPass pass_;
};

// The instance for a pass kind, created on first use and kept for the rest of the run.
MaterialStageStateBlocks& materialStageStateBlocks(MaterialPass pass);

// Maps camera-space normal x and y from -1..1 to texture coordinates 0..1, v downward.
D3DMATRIX sphereMapMatrix();
