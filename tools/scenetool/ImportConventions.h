// What each exporter's cameras and lights mean, as Assimp hands them over: where they
// sit and look in their node's frame, and their angles in the scene files' terms.
#pragma once

#include "gfx/d3dx8.h"

#include <string>

struct aiCamera;
struct aiLight;
struct aiScene;

enum class ModelFormat { Gltf, Collada, Fbx, Other };

// By the file's extension.
ModelFormat modelFormatOf(const std::string& path);

// Turns a model whose file declares other axes (an FBX file with Z up, say) so that Y
// is up, as Assimp does itself for Collada's up axis but not for FBX's axis settings.
// Runs after the change of handedness, on the root node's transform.
void applyFileAxes(aiScene& scene, ModelFormat format);

// A position and a forward and up direction in the node's own frame, left-handed.
struct LocalView {
    D3DXVECTOR3 position { 0, 0, 0 };
    D3DXVECTOR3 forward { 0, 0, 1 };
    D3DXVECTOR3 up { 0, 1, 0 };
};

// Assimp's change of handedness mirrors meshes and node transforms but leaves the
// vectors of cameras and lights as they were: `mirrored` says it ran, and they are
// mirrored here. glTF cameras and lights sit at their node's origin (Assimp copies
// the node's translation into a glTF camera's position, which would count it twice).
LocalView cameraView(const aiCamera& camera, ModelFormat format, bool mirrored);
LocalView lightView(const aiLight& light, ModelFormat format, bool mirrored);

// The roll (radians) about the line of sight that the player must turn a camera by so
// that its up is `up`: the player aims cameras with the world's y axis (z when looking
// straight up or down) turned by the roll. Both directions in world space.
float cameraRoll(const D3DXVECTOR3& forward, const D3DXVECTOR3& up);

// The whole vertical angle in radians, which a scene file's camera holds. Assimp gives
// a glTF camera yfov times the aspect ratio; Collada and FBX cameras their whole
// horizontal angle (for a Collada file with only yfov, made from it with the aspect);
// the other formats half the horizontal angle, as Assimp documents it.
float verticalFieldOfView(const aiCamera& camera, ModelFormat format);

// A spot light's inner and outer cone as whole angles (radians), the device's Theta
// and Phi. glTF gives angles from the axis; Collada's falloff angle is the whole cone.
struct SpotCone {
    float theta = 0;
    float phi = 0;
};
SpotCone spotCone(const aiLight& light, ModelFormat format);
