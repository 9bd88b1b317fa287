// Per-format conventions of cameras and lights read through Assimp.
#include "ImportConventions.h"

#include <assimp/camera.h>
#include <assimp/light.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace {

constexpr float pi = 3.14159265358979f;

D3DXVECTOR3 toVector(const aiVector3D& v, bool mirrored)
{
    return D3DXVECTOR3(v.x, v.y, mirrored ? -v.z : v.z);
}

D3DXVECTOR3 unit(const D3DXVECTOR3& v, const D3DXVECTOR3& fallback)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 1e-6f ? v / length : fallback;
}

LocalView makeView(const aiVector3D& position, const aiVector3D& forward, const aiVector3D& up,
    ModelFormat format, bool mirrored)
{
    LocalView view;
    if (format != ModelFormat::Gltf)
        view.position = toVector(position, mirrored);
    // Every format's own default: looking down -Z (right-handed), up +Y.
    const D3DXVECTOR3 defaultForward(0, 0, mirrored ? 1.0f : -1.0f);
    view.forward = unit(toVector(forward, mirrored), defaultForward);
    view.up = unit(toVector(up, mirrored), D3DXVECTOR3(0, 1, 0));
    return view;
}

} // namespace

ModelFormat modelFormatOf(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".gltf" || extension == ".glb")
        return ModelFormat::Gltf;
    if (extension == ".dae")
        return ModelFormat::Collada;
    if (extension == ".fbx")
        return ModelFormat::Fbx;
    return ModelFormat::Other;
}

LocalView cameraView(const aiCamera& camera, ModelFormat format, bool mirrored)
{
    return makeView(camera.mPosition, camera.mLookAt, camera.mUp, format, mirrored);
}

LocalView lightView(const aiLight& light, ModelFormat format, bool mirrored)
{
    return makeView(light.mPosition, light.mDirection, light.mUp, format, mirrored);
}

float verticalFieldOfView(const aiCamera& camera, ModelFormat format)
{
    const float h = camera.mHorizontalFOV;
    const float aspect = camera.mAspect;
    switch (format) {
    case ModelFormat::Gltf:
        return aspect > 0 ? h / aspect : h;
    case ModelFormat::Collada:
    case ModelFormat::Fbx:
        return aspect > 0 ? 2.0f * std::atan(std::tan(h * 0.5f) / aspect) : h;
    default:
        return 2.0f * std::atan(std::tan(h) / (aspect > 0 ? aspect : 4.0f / 3.0f));
    }
}

SpotCone spotCone(const aiLight& light, ModelFormat format)
{
    SpotCone cone;
    switch (format) {
    case ModelFormat::Gltf:
        cone.theta = 2.0f * light.mAngleInnerCone;
        cone.phi = 2.0f * light.mAngleOuterCone;
        break;
    case ModelFormat::Collada:
        // Assimp widens the outer cone by the falloff exponent; the file's angle is the cone.
        cone.theta = cone.phi = light.mAngleInnerCone;
        break;
    default:
        cone.theta = light.mAngleInnerCone;
        cone.phi = light.mAngleOuterCone;
        break;
    }
    cone.phi = std::clamp(cone.phi, 0.0f, pi);
    cone.theta = std::clamp(cone.theta, 0.0f, cone.phi);
    return cone;
}
