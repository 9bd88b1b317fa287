// Per-format conventions of cameras and lights read through Assimp.
#include "ImportConventions.h"

#include <assimp/camera.h>
#include <assimp/light.h>
#include <assimp/scene.h>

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

// One of the file's axis settings as a unit vector: axis 0, 1 or 2, sign 1 or -1.
aiVector3D axisOf(const aiMetadata& data, const char* axisKey, const char* signKey, int axisDefault)
{
    std::int32_t axis = axisDefault, sign = 1;
    data.Get(axisKey, axis);
    data.Get(signKey, sign);
    aiVector3D v(0, 0, 0);
    v[unsigned(std::clamp(axis, 0, 2))] = sign < 0 ? -1.0f : 1.0f;
    return v;
}

} // namespace

void applyFileAxes(aiScene& scene, ModelFormat format)
{
    if (format != ModelFormat::Fbx || !scene.mMetaData || !scene.mRootNode)
        return;
    const aiMetadata& data = *scene.mMetaData;
    const aiVector3D right = axisOf(data, "CoordAxis", "CoordAxisSign", 0);
    const aiVector3D up = axisOf(data, "UpAxis", "UpAxisSign", 1);
    const aiVector3D front = axisOf(data, "FrontAxis", "FrontAxisSign", 2);
    // Rows: the file's right, up and front axes become x, y and z (right-handed).
    aiMatrix4x4 axes(
        right.x, right.y, right.z, 0, up.x, up.y, up.z, 0, front.x, front.y, front.z, 0, 0, 0, 0, 1);
    if (std::fabs(axes.Determinant() - 1.0f) > 1e-3f)
        return; // not a rotation: settings that contradict each other are ignored
    // The same turn in the left-handed frame the scene was converted to: z mirrored on both sides.
    for (int i = 0; i < 3; ++i) {
        axes[i][2] = -axes[i][2];
        axes[2][i] = -axes[2][i];
    }
    scene.mRootNode->mTransformation = axes * scene.mRootNode->mTransformation;
}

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

float cameraRoll(const D3DXVECTOR3& forward, const D3DXVECTOR3& up)
{
    const D3DXVECTOR3 f = unit(forward, D3DXVECTOR3(0, 0, 1));
    // The player's own rule, for a target ten units away: nearly vertical sights use z.
    const bool vertical = std::fabs(f.x) < 2e-4f && std::fabs(f.z) < 2e-4f;
    auto across
        = [&](const D3DXVECTOR3& v) { return unit(v - f * D3DXVec3Dot(&v, &f), D3DXVECTOR3(0, 0, 0)); };
    const D3DXVECTOR3 base = across(vertical ? D3DXVECTOR3(0, 0, 1) : D3DXVECTOR3(0, 1, 0));
    const D3DXVECTOR3 wanted = across(up);
    if (D3DXVec3LengthSq(&wanted) < 0.5f)
        return 0.0f; // an up along the line of sight says nothing
    const float angle = std::acos(std::clamp(D3DXVec3Dot(&base, &wanted), -1.0f, 1.0f));
    if (!(angle > 1e-4f))
        return 0.0f;
    // Which way the player's rotation turns is its matter: try both.
    auto turned = [&](float a) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationAxis(&rotation, &f, a);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &base, &rotation);
        return D3DXVec3Dot(&out, &wanted);
    };
    return turned(angle) >= turned(-angle) ? angle : -angle;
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
