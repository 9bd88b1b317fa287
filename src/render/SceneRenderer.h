// Drawing one scene into one render target through one of its cameras at one
// animation time: posing, the shadow-map passes, the opaque objects front to back,
// the blended ones back to front, and the projected light.
#pragma once

#include <cstdint>

class Scene;
struct RenderContext;

// A camera index below 0 or not below the scene's camera count draws through camera 0.
// The projection's aspect ratio is that of the target selected last before the drawing.
void drawScene(Scene& scene, std::int32_t target, std::int32_t cameraIndex, std::int32_t time,
    const RenderContext& context);

// What drawing the scene at `time` does to the state it carries, without drawing: the
// scene is posed and each particle system steps, in the scene's order. Drawing steps a
// system when it reaches it in its draw lists, so the two draw their random numbers in
// the same order when the scene has one particle system and the camera sees it.
void advanceScene(Scene& scene, std::int32_t time, const RenderContext& context);
