// The projector passes of a scene drawing: the shadow maps before the camera's
// picture, and the projected light on top of it.
#pragma once

class Camera;
class Scene;
struct RenderContext;

// Aims every projector and draws the shadow maps of those that cast shadows.
void renderShadowMaps(Scene& scene, const RenderContext& context);
// Adds every projector's light to the picture the camera's passes drew.
void renderProjectedLight(Scene& scene, const Camera& camera, const RenderContext& context);
