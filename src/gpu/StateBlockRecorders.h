// The process-wide recorders of the render-state groups that overlays, skinned meshes,
// scene passes, fades and the target distortion switch.
#pragma once

#include "gpu/StateBlock.h"

// 0: z test, z writes and lighting off (before a screen-space rectangle); 1: back on.
class ScreenQuadStateBlocks final : public StateBlockRecorder {
protected:
    void record(const DeviceContext& context) override;
};

// Block n for a skinned mesh with n bones (0 for every other object): software vertex
// processing as the device needs it and the vertex blend mode.
class VertexBlendStateBlocks final : public StateBlockRecorder {
protected:
    void record(const DeviceContext& context) override;
};

// 0: blended objects; 1: after the scene's passes (defaults of blending, culling,
// lighting and the three texture stages); 2: end of a scene drawing.
class ScenePassStateBlocks final : public StateBlockRecorder {
protected:
    void record(const DeviceContext& context) override;
};

// 0: unlit, untested, unculled screen-space grid with point sampling; 1: back.
class DeformTargetStateBlocks final : public StateBlockRecorder {
protected:
    void record(const DeviceContext& context) override;
};

// 0: alpha-blended coloured screen-space quad; 1: back.
class FadeStateBlocks final : public StateBlockRecorder {
protected:
    void record(const DeviceContext& context) override;
};

// The process-wide instances. The quad, vertex-blend and scene-pass recorders exist from
// program start; the distortion and fade recorders are built on their first use.
ScreenQuadStateBlocks& screenQuadStateBlocks();
VertexBlendStateBlocks& vertexBlendStateBlocks();
ScenePassStateBlocks& scenePassStateBlocks();
DeformTargetStateBlocks& deformTargetStateBlocks();
FadeStateBlocks& fadeStateBlocks();

// A float render or stage state's DWORD.
DWORD floatState(float value);
