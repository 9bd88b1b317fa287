// The kinds of objects a scene is made of. Every object owns its children; all
// other links between objects (targets, bones, forces) do not own.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/d3dx8.h"
#include "scene/Controllers.h"
#include "scene/Geometry.h"
#include "scene/SceneDrawContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Material;

// The object kind byte of an object record.
enum class ObjectKind : std::uint8_t {
    Dummy = 0,
    Material = 1, // only in material records
    Mesh = 2,
    SkinnedMesh = 3,
    Billboard = 4,
    Camera = 5,
    PointLight = 6,
    Projector = 7,
    SpotLight = 8,
    DirectionalLight = 9,
    ForceField = 10,
    ParticleSystem = 11,
};

class SceneObject {
public:
    SceneObject();
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    virtual void update(std::int32_t time, ID3DXMatrixStack* stack);
    virtual void setTarget(SceneObject* target) { }

    ObjectKind kind() const { return kind_; }

    std::vector<std::unique_ptr<SceneObject>> children;
    D3DXMATRIX world;
    TmController tm;

protected:
    explicit SceneObject(ObjectKind kind);

private:
    ObjectKind kind_ = ObjectKind::Dummy;
};

// Render-flag bits of visual objects.
constexpr std::uint32_t renderFlagInitial = 0x80000000u;
constexpr std::uint32_t renderFlagPass1 = 1;
constexpr std::uint32_t renderFlagPass2 = 2;
constexpr std::uint32_t renderFlagSeen = 4;

class VisualObject : public SceneObject {
public:
    // Draws the object with its world transform; the material and every other state
    // have been set by the caller.
    virtual void render(const SceneDrawContext& context) = 0;
    // Once the geometry files are loaded: meshes find their geometry.
    virtual void prepare(GeometryTable& geometries) { }
    // Whether the object may be visible from a view (a camera's or a projector's
    // matrices) and, through `depth`, its sort depth. Here: the view-space depth of
    // the object's origin, always visible; meshes test their bounding spheres.
    virtual bool viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth);

    Material* material = nullptr;
    std::uint32_t renderFlags = renderFlagInitial;

protected:
    explicit VisualObject(ObjectKind kind)
        : SceneObject(kind)
    {
    }
};

class Mesh : public VisualObject {
public:
    Mesh()
        : VisualObject(ObjectKind::Mesh)
    {
    }
    void render(const SceneDrawContext& context) override;
    void prepare(GeometryTable& geometries) override;
    bool viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth) override;

    std::string geometryName;
    Geometry* geometry = nullptr;
};

struct Bone {
    SceneObject* object = nullptr;
    D3DXMATRIX offset;
};

class SkinnedMesh : public VisualObject {
public:
    SkinnedMesh()
        : VisualObject(ObjectKind::SkinnedMesh)
    {
    }
    // Blends up to four bones (the loader refuses more).
    void render(const SceneDrawContext& context) override;
    void prepare(GeometryTable& geometries) override;
    bool viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth) override;
    // Bone i's offset carried by the bone's world matrix.
    D3DXMATRIX boneMatrix(std::size_t i) const;

    std::string geometryName;
    Geometry* geometry = nullptr;
    std::vector<Bone> bones;
};

class Billboard : public VisualObject {
public:
    Billboard()
        : VisualObject(ObjectKind::Billboard)
    {
    }
    void render(const SceneDrawContext& context) override;

    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
};

struct Particle {
    D3DXVECTOR3 position;
    D3DXVECTOR3 velocity;
    std::int32_t lifeLeft;
};

class ForceField : public SceneObject {
public:
    ForceField()
        : SceneObject(ObjectKind::ForceField)
    {
    }
    // An arrow from the parent's world position to the field's own.
    void update(std::int32_t time, ID3DXMatrixStack* stack) override;

    bool planar = true;
    D3DXVECTOR3 origin { 0.0f, 0.0f, 0.0f };
    D3DXVECTOR3 vector { 0.0f, 0.0f, 0.0f };
};

class ParticleSystem : public VisualObject {
public:
    ParticleSystem()
        : VisualObject(ObjectKind::ParticleSystem)
    {
    }
    void update(std::int32_t time, ID3DXMatrixStack* stack) override;
    // Advances the particles (simulate) and draws each as a camera-facing square.
    void render(const SceneDrawContext& context) override;
    // Advances the particles by the time step the last update recorded, once per
    // update; new particles need an emitter.
    void simulate(RandomState& random);
    // No particles and no step taken, as after loading.
    void rewind();

    float particleSize = 10.0f;
    std::int32_t maxParticles = 50;
    std::int32_t emissionRate = 100;
    float spreadAngle = 0.7853982f;
    std::int32_t minLifeMs = 1000;
    std::int32_t maxLifeMs = 1000;
    float jitter = 0.0f;
    float minForceScale = 1.0f;
    float maxForceScale = 1.0f;
    std::vector<Particle> particles;
    bool stepPending = true;
    std::vector<ForceField*> pointForces;
    std::vector<ForceField*> uniformForces;
    ForceField* emitter = nullptr;
    std::int32_t prevTime = 0;
    std::int32_t curTime = 0;
    std::int32_t emissionAccumulator = 0;
};

class Camera : public SceneObject {
public:
    Camera();
    void update(std::int32_t time, ID3DXMatrixStack* stack) override;
    void setTarget(SceneObject* object) override { target = object; }

    SceneObject* target = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    float fov = 0.0f;
    float roll = 0.0f;
    Controller1D fovController { 0.0f };
    float far = 0.0f;
};

class Projector : public SceneObject {
public:
    Projector();
    void update(std::int32_t time, ID3DXMatrixStack* stack) override;
    void setTarget(SceneObject* object) override { target = object; }

    SceneObject* target = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    std::string textureName = "spot.dds";
    float coneAngle = 0.7853982f;
    std::uint32_t shadowMode = 0;
    std::uint32_t blendMode = 0;
    Controller3D colour;
    float roll = 0.0f;
    std::uint32_t projectorBit = renderFlagInitial;
    int shadowMapIndex = -1;
};

class Light : public SceneObject {
public:
    void update(std::int32_t time, ID3DXMatrixStack* stack) override;
    // Hands the light to the device under this index (SetLight).
    virtual void apply(IDirect3DDevice8& device, DWORD lightIndex) = 0;

    D3DLIGHT8 light;
    Controller3D colour;

protected:
    explicit Light(ObjectKind kind);
};

class PointLight : public Light {
public:
    PointLight();
    void apply(IDirect3DDevice8& device, DWORD lightIndex) override;
};

// Spot and directional lights: aimed at a target object.
class AimedLight : public Light {
public:
    explicit AimedLight(ObjectKind kind);
    void setTarget(SceneObject* object) override { target = object; }
    void apply(IDirect3DDevice8& device, DWORD lightIndex) override;

    SceneObject* target = nullptr;
};
