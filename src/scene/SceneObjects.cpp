// Construction and per-frame transform updates of the scene object kinds; their
// drawing is in ObjectDrawing.cpp, the particles' step in ParticleSimulation.cpp.
#include "scene/SceneObjects.h"

#include "scene/Geometry.h"

#include <cfloat>
#include <cmath>

// Gives the object kinds their starting state and carries them to a given time. An update applies
// the object's transform controller to the caller's matrix stack, so the parent's matrix must be
// on top when it is called; some kinds also keep a roll, a colour or a force's arrow. Meshes hold
// just a geometry name until prepare looks it up.
SceneObject::SceneObject()
    : SceneObject(ObjectKind::Dummy)
{
}

SceneObject::SceneObject(ObjectKind kind)
    : kind_(kind)
{
    D3DXMatrixIdentity(&world);
}

SceneObject::~SceneObject()
{
    // A parent chain can be as long as a scene has objects, too deep to free by
    // recursion: the descendants are detached and freed one by one, each with no
    // children left, before the object's own members.
    std::vector<std::unique_ptr<SceneObject>> pending;
    // Queued in reverse so that pop_back takes the first child first: with children A and B, A is
    // freed, then A's descendants, then B.
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending.push_back(std::move(*child));
    children.clear();
    while (!pending.empty()) {
        std::unique_ptr<SceneObject> object = std::move(pending.back());
        pending.pop_back();
        for (auto child = object->children.rbegin(); child != object->children.rend(); ++child)
            pending.push_back(std::move(*child));
        // The moves leave null pointers in the vector; without this clear the object's own
        // destructor would queue them and then dereference null.
        object->children.clear();
    }
}

void SceneObject::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    tm.applyEuler(stack, time);
}

namespace {
Geometry* findGeometry(GeometryTable& geometries, const std::string& name)
{
    const auto found = geometries.find(name);
    return found == geometries.end() ? nullptr : &found->second;
}
}

void Mesh::prepare(GeometryTable& geometries)
{
    // An unknown name gives null, which also replaces a pointer into a table used before.
    geometry = findGeometry(geometries, geometryName);
}
void SkinnedMesh::prepare(GeometryTable& geometries)
{
    geometry = findGeometry(geometries, geometryName);
}

void ForceField::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    const D3DXMATRIX* before = stack->GetTop();
    // Copied before applyEuler changes the stack, because GetTop returns a pointer. With the
    // parent at (1,0,0) and the field ending at (1,5,0), the vector is (0,5,0).
    origin = D3DXVECTOR3(before->_41, before->_42, before->_43);
    tm.applyEuler(stack, time);
    const D3DXMATRIX* after = stack->GetTop();
    vector = D3DXVECTOR3(after->_41 - origin.x, after->_42 - origin.y, after->_43 - origin.z);
}

void ParticleSystem::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    tm.applyEuler(stack, time);
    // The old time must move before curTime is overwritten: updates at 1000 and 1040 leave a step
    // of 40.
    prevTime = curTime;
    curTime = time;
    stepPending = true;
}

Camera::Camera()
    : SceneObject(ObjectKind::Camera)
{
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
}

void Camera::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    roll = tm.applyRoll(stack, time);
    fov = fovController.evaluate(time);
}

Projector::Projector()
    : SceneObject(ObjectKind::Projector)
{
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
}

void Projector::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    roll = tm.applyRoll(stack, time);
}

Light::Light(ObjectKind kind)
    : SceneObject(kind)
    , light {}
{
    // No light type has the value 0; the derived constructors set a real one.
    light.Type = D3DLIGHTTYPE(0);
    light.Diffuse = { 1.0f, 1.0f, 1.0f, 0.0f };
    light.Specular = { 1.0f, 1.0f, 1.0f, 0.0f };
    light.Ambient = { 0.0f, 0.0f, 0.0f, 0.0f };
    // The square root of FLT_MAX is the largest range Direct3D 8 accepts.
    light.Range = std::sqrt(FLT_MAX);
    light.Attenuation0 = 1.0f;
}

void Light::update(std::int32_t time, ID3DXMatrixStack* stack)
{
    tm.applyEuler(stack, time);
    const D3DXVECTOR3 c = colour.evaluate(time);
    light.Diffuse = { c.x, c.y, c.z, 0.0f };
}

PointLight::PointLight()
    : Light(ObjectKind::PointLight)
{
    light.Type = D3DLIGHT_POINT;
}

AimedLight::AimedLight(ObjectKind kind)
    : Light(kind)
{
    light.Type = kind == ObjectKind::SpotLight ? D3DLIGHT_SPOT : D3DLIGHT_DIRECTIONAL;
    if (kind == ObjectKind::SpotLight)
        light.Falloff = 1.0f;
}
