// The texture-stage setups of the material shading techniques, one recorder per
// material pass kind, each reduced to what the device can do.
#pragma once

#include "gpu/StateBlock.h"

enum class MaterialPass { camera, light };

// Seven blocks; block i holds the stages of technique i as the device profile
// reduces it (TechniqueCaps::reduce).
class MaterialStageStateBlocks final : public StateBlockRecorder {
public:
    explicit MaterialStageStateBlocks(MaterialPass pass)
        : pass_(pass)
    {
    }
    MaterialPass pass() const { return pass_; }

protected:
    void record(const DeviceContext& context) override;

private:
    MaterialPass pass_;
};

// The instance for a pass kind, created on first use and kept for the rest of the run.
MaterialStageStateBlocks& materialStageStateBlocks(MaterialPass pass);

// Maps camera-space normal x and y from -1..1 to texture coordinates 0..1, v downward.
D3DMATRIX sphereMapMatrix();
