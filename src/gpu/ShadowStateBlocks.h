// The eleven recorded state groups of the projector passes: drawing colour and depth
// shadow maps, the four blend modes of the projected light, the projected-texture
// stages, and the closing defaults.
#pragma once

#include "gpu/StateBlock.h"

class ShadowStateBlocks final : public StateBlockRecorder {
public:
    // Block numbers, in recording order.
    enum Block : std::size_t {
        colourMap = 0, // before drawing a colour shadow map
        lightPass = 1,
        depthMap = 2, // before drawing a depth shadow map
        afterMap = 3, // after each shadow-map pass
        blendAdd = 4, // blend modes 0..3 of the projected light
        blendMax = 5,
        blendSubtract = 6,
        blendMultiply = 7,
        colourProjection = 8,
        depthProjection = 9,
        closing = 10, // once after the projected-light passes of a scene
    };

protected:
    void record(const DeviceContext& context) override;
};

// The process-wide instance (exists from program start).
ShadowStateBlocks& shadowStateBlocks();
