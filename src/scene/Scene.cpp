// Reading a scene file: header, materials and their overrides, object records of
// every kind, and the link pass that builds the hierarchy and the drawing lists.
#include "scene/Scene.h"

#include "archive/FileData.h"
#include "scene/SceneLoadContext.h"
#include "scene/SceneReader.h"

#include <cstdio>

namespace {

// Builds a scene from the bytes of its file in two passes. The first reads materials and then
// object records into LoadEntry values, which keep parents, targets, bones and references as plain
// record indices, because a record may name one that comes later. The second, link, turns the
// indices into pointers, moves each object to its parent or to the roots, and sorts visuals into
// the opaque and blended lists. Cameras, lights, projectors and particle systems enter the scene's
// non-owning lists during the first pass. Any failure is thrown, and loadFrom empties the scene
// before passing it on.
struct BoneRecord {
    std::uint16_t index;
    BaseTransform transform;
};

// One object record between reading and linking. The entry owns the object until
// the link pass moves it into the hierarchy.
struct LoadEntry {
    // Index of the owning record, or noObjectIndex for an object that becomes a root.
    std::uint16_t parent = noObjectIndex;
    std::unique_ptr<SceneObject> object;
    // Typed views of the object above, set only for the kinds that need linking work. They stay
    // valid after the object is moved out, since only its ownership changes hands.
    VisualObject* visual = nullptr;
    SkinnedMesh* skinnedMesh = nullptr;
    std::vector<BoneRecord> bones;
    ParticleSystem* particleSystem = nullptr;
    // Record indices of force fields; link takes the first as the emitter and the others as
    // forces.
    std::vector<std::uint16_t> references;
};

// State shared by the body readers while the object records are read. The readers write targets
// and defaultMaterialUsed, which loadFrom uses afterwards.
struct RecordContext {
    Scene& scene;
    const SceneLoadContext& load;
    // Number of materials from the file, and so also the index of the fallback material that
    // follows them.
    std::size_t fileMaterials;
    bool defaultMaterialUsed = false;
    // One slot per record, set to noObjectIndex beforehand; kinds without a target leave their
    // slot alone.
    std::vector<std::uint16_t>& targets;
    // Null when the scene has no such overrides. Entries are matched by order of appearance, not
    // by name.
    const std::vector<ProjectorOverride>* projectorOverrides;
    const std::vector<ParticleOverride>* particleOverrides;
    // Must be set before a body reader runs: it selects the target slot and is the id in error
    // texts.
    std::int32_t recordIndex = 0;
};

// Throws a std::string. The id is a record or material index, the offending header value, or -1
// when the fault belongs to the whole scene.
[[noreturn]] void fail(const Scene& scene, const std::string& reason, std::int32_t id)
{
    throw sceneLoadError(scene.name, reason, id);
}

// The components are read in separate statements because C++ leaves the evaluation order of
// function arguments open; three reads inside one constructor call could swap x, y and z.
D3DXVECTOR3 readVector(SceneReader& reader)
{
    D3DXVECTOR3 v;
    v.x = reader.f32();
    v.y = reader.f32();
    v.z = reader.f32();
    return v;
}

BaseTransform readBaseTransform(SceneReader& reader)
{
    BaseTransform base;
    base.position = readVector(reader);
    base.axis = readVector(reader);
    base.angle = reader.f32();
    base.scale = readVector(reader);
    return base;
}

D3DCOLOR colourFromBytes(const std::uint8_t rgb[3])
{
    // Alpha is always full: bytes 255, 128, 0 give 0xFFFF8000.
    return 0xFF000000u | std::uint32_t(rgb[0]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[2];
}

// Never fails: an index past the file's materials selects the fallback. With 3 file materials,
// index 7 gives materials[3]. The returned pointer is kept by the object, so the vector must not
// reallocate once records are being read.
Material* selectMaterial(RecordContext& context, std::uint16_t index)
{
    if (index < context.fileMaterials)
        return &context.scene.materials[index];
    // Tells loadFrom that the fallback must stay; otherwise it is removed after the records are
    // read.
    context.defaultMaterialUsed = true;
    return &context.scene.materials[context.fileMaterials];
}

// Meshes: bit 0 asks for pass 2, else bit 1 for pass 1. Billboards and particle
// systems: bit 1 asks for pass 1, anything else gives pass 2.
std::uint32_t meshRenderFlags(std::uint8_t drawFlags)
{
    if (drawFlags & 1)
        return renderFlagPass2;
    if (drawFlags & 2)
        return renderFlagPass1;
    return 0;
}
std::uint32_t spriteRenderFlags(std::uint8_t drawFlags)
{
    // Bit 1 is decisive here, so flags of 3 give pass 1 for a sprite but pass 2 for a mesh.
    return (drawFlags & 2) ? renderFlagPass1 : renderFlagPass2;
}

void registerGeometry(const RecordContext& context, const std::string& name)
{
    // A name already present is reset to an empty Geometry. Its map node stays in place, so
    // pointers to the value remain valid, and objects naming the same file share one entry.
    if (context.load.geometries)
        (*context.load.geometries)[name] = Geometry {};
}

template <typename T> T* own(LoadEntry& entry, std::unique_ptr<T> object)
{
    // The typed pointer is taken first because the move leaves the argument empty and the entry
    // knows only the base type.
    T* raw = object.get();
    entry.object = std::move(object);
    return raw;
}

// The reads follow the field order of the record, so none may be moved past another; the same
// holds for the other body readers.
void readMeshBody(SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    const std::uint8_t drawFlags = reader.u8();
    const std::uint16_t materialIndex = reader.u16();
    auto* mesh = own(entry, std::make_unique<Mesh>());
    mesh->renderFlags |= meshRenderFlags(drawFlags);
    mesh->material = selectMaterial(context, materialIndex);
    mesh->geometryName = reader.shortString();
    registerGeometry(context, mesh->geometryName);
    mesh->tm.read(reader, base, TmController::Form::Euler);
    entry.visual = mesh;
}

// Takes no base transform, because a skinned mesh is placed by its bones and not by its own world
// matrix. No motion data is read for it either.
void readSkinnedMeshBody(SceneReader& reader, RecordContext& context, LoadEntry& entry)
{
    const std::uint8_t drawFlags = reader.u8();
    const std::uint16_t materialIndex = reader.u16();
    const std::uint8_t boneCount = reader.u8();
    // Only four blend matrices exist when it is drawn.
    if (boneCount > 4)
        fail(context.scene, "Skinned mesh uses more than four bones", context.recordIndex);
    auto* mesh = own(entry, std::make_unique<SkinnedMesh>());
    mesh->renderFlags |= meshRenderFlags(drawFlags);
    mesh->material = selectMaterial(context, materialIndex);
    mesh->geometryName = reader.shortString();
    registerGeometry(context, mesh->geometryName);
    entry.bones.reserve(boneCount);
    for (std::uint8_t b = 0; b < boneCount; ++b) {
        BoneRecord bone;
        // Only the index is kept, since the bone's object may not have been read yet; link checks
        // and resolves it.
        bone.index = reader.u16();
        bone.transform.position = readVector(reader);
        bone.transform.axis = readVector(reader);
        bone.transform.angle = reader.f32();
        bone.transform.scale = readVector(reader);
        entry.bones.push_back(bone);
    }
    entry.visual = mesh;
    entry.skinnedMesh = mesh;
}

void readBillboardBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    const std::uint8_t drawFlags = reader.u8();
    const std::uint16_t materialIndex = reader.u16();
    auto* billboard = own(entry, std::make_unique<Billboard>());
    billboard->renderFlags |= spriteRenderFlags(drawFlags);
    billboard->material = selectMaterial(context, materialIndex);
    // The file gives full sizes, while drawing steps from the centre by half in each direction.
    billboard->halfWidth = reader.f32() * 0.5f;
    billboard->halfHeight = reader.f32() * 0.5f;
    billboard->tm.read(reader, base, TmController::Form::Euler);
    entry.visual = billboard;
}

void readCameraBody(SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    auto* camera = own(entry, std::make_unique<Camera>());
    context.targets[context.recordIndex] = reader.u16();
    // Field of view precedes the far distance in the record. It is kept in a local because its
    // controller, which comes after the motion data, needs it too.
    const float fov = reader.f32();
    camera->far = reader.f32();
    camera->fov = fov;
    camera->tm.read(reader, base, TmController::Form::Roll);
    camera->fovController.read(reader, fov);
    context.scene.cameras.push_back(camera);
}

void readPointLightBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    auto* light = own(entry, std::make_unique<PointLight>());
    // The fixed colour comes before the motion data and the colour controller after it, so it is
    // held here until the controller can take it.
    const D3DXVECTOR3 colour = readVector(reader);
    light->tm.read(reader, base, TmController::Form::Euler);
    light->colour.read(reader, colour);
    context.scene.lights.push_back(light);
}

void readProjectorBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    auto* projector = own(entry, std::make_unique<Projector>());
    const D3DXVECTOR3 colour = readVector(reader);
    context.targets[context.recordIndex] = reader.u16();
    const float coneAngle = reader.f32();
    projector->tm.read(reader, base, TmController::Form::Roll);

    auto& projectors = context.scene.projectors;
    // Checked before the push, so the list never exceeds the limit and the shift below stays
    // within what the limit allows.
    if (projectors.size() >= maxProjectorsPerScene)
        fail(context.scene, "The scene has more than 28 projectors", context.recordIndex);
    projectors.push_back(projector);
    const std::size_t k = projectors.size();
    // Each projector gets a bit of its own, starting at 8: the first has 8, the second 16, the
    // third 32. The three lowest bits stay free of projectors.
    projector->projectorBit = 8u << (k - 1);
    projector->coneAngle = coneAngle;
    projector->colour.read(reader, colour);
    // The k-th projector in file order takes entry k - 1. When the list is shorter than that, the
    // values from the file and the defaults remain.
    if (context.projectorOverrides && context.projectorOverrides->size() >= k) {
        const ProjectorOverride& o = (*context.projectorOverrides)[k - 1];
        projector->textureName = o.textureName;
        projector->coneAngle = o.coneAngle;
        projector->shadowMode = o.shadowMode;
        projector->blendMode = o.blendMode;
    }
    // Tested after the override, which is what can set the mode here. Mode 2 passes true, mode 1
    // false.
    if (projector->shadowMode != 0) {
        if (ShadowMapReserver* pool = context.load.shadowMaps)
            pool->reserve(projector->shadowMode == 2);
    }
}

void readAimedLightBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base, ObjectKind kind)
{
    auto* light = own(entry, std::make_unique<AimedLight>(kind));
    const D3DXVECTOR3 colour = readVector(reader);
    context.targets[context.recordIndex] = reader.u16();
    // Only spot light records hold the two cone angles; reading them for a directional light would
    // shift everything after them.
    if (kind == ObjectKind::SpotLight) {
        light->light.Theta = reader.f32();
        light->light.Phi = reader.f32();
    }
    light->tm.read(reader, base, TmController::Form::Roll);
    light->colour.read(reader, colour);
    context.scene.lights.push_back(light);
}

void readForceFieldBody(SceneReader& reader, LoadEntry& entry, const BaseTransform& base)
{
    auto* field = own(entry, std::make_unique<ForceField>());
    // A zero byte makes the field planar: link then files it under uniform forces, which push
    // equally everywhere, instead of point forces, which weaken with squared distance.
    field->planar = reader.u8() == 0;
    field->tm.read(reader, base, TmController::Form::Euler);
}

void readParticleSystemBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, const BaseTransform& base)
{
    const std::uint8_t drawFlags = reader.u8();
    const std::uint16_t materialIndex = reader.u16();
    auto* system = own(entry, std::make_unique<ParticleSystem>());
    system->renderFlags |= spriteRenderFlags(drawFlags);
    system->material = selectMaterial(context, materialIndex);
    const std::uint8_t referenceCount = reader.u8();
    // At most 255 references, as the count is one byte. With none, the system has no emitter and
    // simulate adds no particles.
    entry.references.resize(referenceCount);
    for (auto& reference : entry.references)
        reference = reader.u16();
    system->tm.read(reader, base, TmController::Form::Euler);

    auto& systems = context.scene.particleSystems;
    systems.push_back(system);
    const std::size_t k = systems.size();
    // Matched by order of appearance like the projector overrides, but all nine parameters are
    // replaced together.
    if (context.particleOverrides && context.particleOverrides->size() >= k) {
        const ParticleOverride& o = (*context.particleOverrides)[k - 1];
        system->particleSize = o.particleSize;
        system->maxParticles = o.maxParticles;
        system->emissionRate = o.emissionRate;
        system->spreadAngle = o.spreadAngle;
        system->minLifeMs = o.minLifeMs;
        system->maxLifeMs = o.maxLifeMs;
        system->jitter = o.jitter;
        system->minForceScale = o.minForceScale;
        system->maxForceScale = o.maxForceScale;
    }
    // Tested after the override so that replaced values are covered as well. Zero or a negative
    // number passes, and simulate then emits nothing.
    if (system->maxParticles > maxParticlesPerSystem)
        fail(context.scene,
            "Particle system may hold " + std::to_string(system->maxParticles) + " particles, more than the "
                + std::to_string(maxParticlesPerSystem) + " a system can hold",
            context.recordIndex);
    entry.visual = system;
    entry.particleSystem = system;
}

void readObjectBody(
    SceneReader& reader, RecordContext& context, LoadEntry& entry, ObjectKind kind, const BaseTransform& base)
{
    switch (kind) {
    case ObjectKind::Dummy: {
        auto* node = own(entry, std::make_unique<SceneObject>());
        node->tm.read(reader, base, TmController::Form::Euler);
        break;
    }
    case ObjectKind::Mesh:
        readMeshBody(reader, context, entry, base);
        break;
    case ObjectKind::SkinnedMesh:
        readSkinnedMeshBody(reader, context, entry);
        break;
    case ObjectKind::Billboard:
        readBillboardBody(reader, context, entry, base);
        break;
    case ObjectKind::Camera:
        readCameraBody(reader, context, entry, base);
        break;
    case ObjectKind::PointLight:
        readPointLightBody(reader, context, entry, base);
        break;
    case ObjectKind::Projector:
        readProjectorBody(reader, context, entry, base);
        break;
    case ObjectKind::SpotLight:
    case ObjectKind::DirectionalLight:
        readAimedLightBody(reader, context, entry, base, kind);
        break;
    case ObjectKind::ForceField:
        readForceFieldBody(reader, entry, base);
        break;
    case ObjectKind::ParticleSystem:
        readParticleSystemBody(reader, context, entry, base);
        break;
    case ObjectKind::Material:
        break; // refused by the caller
    }
}

// Marks the records that lie on a cycle of parent links. Such records can never
// reach the top level; linking them would make objects own each other.
std::vector<bool> findParentCycles(const std::vector<LoadEntry>& entries)
{
    const std::size_t count = entries.size();
    enum : std::uint8_t { unvisited, walking, done };
    std::vector<std::uint8_t> state(count, unvisited);
    std::vector<bool> onCycle(count, false);
    std::vector<std::size_t> path;
    for (std::size_t start = 0; start < count; ++start) {
        path.clear();
        std::size_t i = start;
        // A parent index outside the list, as a top-level record has, ends the walk without a
        // cycle.
        while (i < count && state[i] == unvisited) {
            state[i] = walking;
            path.push_back(i);
            i = entries[i].parent;
        }
        // Meeting a record still marked walking means the current path has closed on itself;
        // meeting a done one only joins an earlier path.
        if (i < count && state[i] == walking) {
            // Goes back from the end of the path to the record that was met again. With parents 0
            // to 1, 1 to 2 and 2 to 1, the path is 0, 1, 2 and the walk returns to 1, so 2 and 1
            // are marked but 0, which merely leads there, is not.
            for (std::size_t j = path.size(); j-- > 0;) {
                onCycle[path[j]] = true;
                if (path[j] == i)
                    break;
            }
        }
        // Closes the whole path before the next start, or a later walk reaching it would be taken
        // for a cycle.
        for (std::size_t j : path)
            state[j] = done;
    }
    return onCycle;
}

// Why an object of this kind cannot do without a target, or null when it can.
const char* missingTargetReason(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Camera:
        return "Camera has no target";
    case ObjectKind::Projector:
        return "Projector has no target";
    case ObjectKind::SpotLight:
        return "Spot light has no target";
    case ObjectKind::DirectionalLight:
        return "Directional light has no target";
    default:
        return nullptr;
    }
}

// Scales, then rotates, then translates, in the row-vector order of Direct3D. boneMatrix later
// multiplies the result by the bone object's world matrix.
D3DXMATRIX boneOffset(const BaseTransform& t)
{
    D3DXMATRIX scaling, rotation, translation, product;
    D3DXMatrixScaling(&scaling, t.scale.x, t.scale.y, t.scale.z);
    rotation = axisAngleMatrix(t.axis, t.angle);
    D3DXMatrixTranslation(&translation, t.position.x, t.position.y, t.position.z);
    D3DXMatrixMultiply(&product, &scaling, &rotation);
    D3DXMatrixMultiply(&product, &product, &translation);
    return product;
}

void link(Scene& scene, std::vector<LoadEntry>& entries, const std::vector<std::uint16_t>& targets)
{
    const std::size_t count = entries.size();
    // Raw pointers are gathered first because the loop below empties the entries one by one, yet
    // later records still need to reach earlier objects as parents, targets and bones.
    std::vector<SceneObject*> objects(count);
    bool anyTopLevel = false;
    for (std::size_t i = 0; i < count; ++i) {
        objects[i] = entries[i].object.get();
        anyTopLevel = anyTopLevel || entries[i].parent == noObjectIndex;
    }
    // Must run before any object is moved into a parent, since a cycle of owning pointers would
    // never be freed.
    const std::vector<bool> onCycle = findParentCycles(entries);

    for (std::size_t i = 0; i < count; ++i) {
        LoadEntry& entry = entries[i];
        const std::int32_t id = std::int32_t(i);
        SceneObject* object = objects[i];

        if (entry.parent == noObjectIndex) {
            scene.roots.push_back(std::move(entry.object));
        } else if (entry.parent >= count) {
            fail(scene, "Object has an incorrect parent index", id);
        } else if (onCycle[i]) {
            // With no top-level object at all the scene fails below as having
            // nothing visible; the cycle stays with its entries and dies with them.
            if (entry.parent == i || anyTopLevel)
                fail(scene, "Object has an incorrect parent index", id);
        } else {
            // The parent may itself have been moved already or still wait in its entry; its
            // address is the same either way.
            objects[entry.parent]->children.push_back(std::move(entry.object));
        }

        const std::uint16_t target = targets[i];
        if (target != noObjectIndex) {
            if (target >= count)
                fail(scene, "Object has an incorrect target index", id);
            object->setTarget(objects[target]);
        } else if (const char* reason = missingTargetReason(object->kind())) {
            // Cameras, projectors and aimed lights are aimed at their target every frame.
            fail(scene, reason, id);
        }

        if (entry.skinnedMesh) {
            std::vector<Bone> bones;
            bones.reserve(entry.bones.size());
            for (const BoneRecord& record : entry.bones) {
                // Any record may serve as a bone, before or after the mesh, as long as its index
                // exists.
                if (record.index >= count)
                    fail(scene, "Object has an incorrect bone index", id);
                bones.push_back(Bone { objects[record.index], boneOffset(record.transform) });
            }
            entry.skinnedMesh->bones = std::move(bones);
        }

        if (entry.particleSystem) {
            ParticleSystem* system = entry.particleSystem;
            for (std::size_t r = 0; r < entry.references.size(); ++r) {
                const std::uint16_t index = entry.references[r];
                if (index >= count)
                    fail(scene, "Object has an incorrect particle reference index", id);
                // The kind must be checked before the static_cast below, which does no check of
                // its own.
                if (objects[index]->kind() != ObjectKind::ForceField)
                    fail(scene, "Particle system refers to an object that is not a force field", id);
                auto* field = static_cast<ForceField*>(objects[index]);
                // The first reference is the emitter alone and does not act as a force unless the
                // record lists it again.
                if (r == 0)
                    system->emitter = field;
                else if (field->planar)
                    system->uniformForces.push_back(field);
                else
                    system->pointForces.push_back(field);
            }
        }

        if (entry.visual) {
            // Uses the blend mode after overrides, so an override can move an object to the other
            // list. Within each list the objects keep their record order.
            if (entry.visual->material->blendMode != 0)
                scene.blendedObjects.push_back(entry.visual);
            else
                scene.opaqueObjects.push_back(entry.visual);
        }
    }
}

void readMaterials(Scene& scene, SceneReader& reader, std::uint16_t count)
{
    // Leaves room for the fallback that loadFrom appends, so adding it does not move the
    // materials.
    scene.materials.reserve(std::size_t(count) + 1);
    for (std::uint16_t i = 0; i < count; ++i) {
        // The length counts from after its own four bytes, so the next record is at start + 4 +
        // length: a record at 14 with length 100 is followed by one at 118.
        const std::size_t start = reader.position();
        const std::uint32_t length = reader.u32();
        const std::uint8_t kind = reader.u8();
        std::uint8_t diffuse[3], ambient[3];
        reader.read(diffuse, 3);
        reader.read(ambient, 3);
        if (kind != std::uint8_t(ObjectKind::Material))
            fail(scene, "Material expected, but unrecognized object found", i);
        Material& material = scene.materials.emplace_back(i);
        material.name = reader.shortString();
        material.textureNames[0] = reader.shortString();
        material.diffuse = colourFromBytes(diffuse);
        material.ambient = colourFromBytes(ambient);
        material.specular = 0xFF000000;
        material.emissive = 0xFF000000;
        material.power = 0.0f;
        material.opacity.read(reader, 1.0f);
        // Skips whatever the reads above left over. The sum is formed in 64 bits so that a huge
        // length cannot wrap to an earlier position.
        reader.seek(std::uint64_t(start) + 4 + length);
    }
}

void applyMaterialOverrides(std::vector<Material>& materials, const std::vector<MaterialOverride>& overrides)
{
    // Every material of the given name is changed, and when two overrides share a name the later
    // one wins. All listed fields are replaced, even by zeros, while the opacity read from the
    // file is kept.
    for (const MaterialOverride& o : overrides) {
        for (Material& m : materials) {
            if (m.name != o.name)
                continue;
            m.name = o.name;
            for (int t = 0; t < 3; ++t)
                m.textureNames[t] = o.textureNames[t];
            m.extraNames[0] = o.extraNames[0];
            m.extraNames[1] = o.extraNames[1];
            m.shading = o.shading;
            m.blendMode = o.blendMode;
            m.alphaSource = o.alphaSource;
            m.ambient = o.ambient;
            m.diffuse = o.diffuse;
            m.specular = o.specular;
            m.emissive = o.emissive;
            m.power = o.power;
        }
    }
}

void readObjects(
    SceneReader& reader, RecordContext& context, std::vector<LoadEntry>& entries, std::uint16_t count)
{
    entries.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Keeps the number of the record being read for the caller. When a read throws, the number
        // stays; it returns to -1 only after all records are done.
        if (context.load.place)
            context.load.place->record = i;
        const std::size_t start = reader.position();
        const std::uint32_t length = reader.u32();
        const std::uint8_t kind = reader.u8();
        const std::uint16_t parent = reader.u16();
        const BaseTransform base = readBaseTransform(reader);
        // Both kind checks precede the new entry, so an entry is created only for a kind that
        // passed them.
        if (kind == std::uint8_t(ObjectKind::Material))
            fail(context.scene, "Object expected, but material found", i);
        if (kind > std::uint8_t(ObjectKind::ParticleSystem)) {
            char reason[32];
            std::snprintf(reason, sizeof reason, "Unrecognized object %02X", unsigned(kind));
            fail(context.scene, reason, i);
        }
        LoadEntry& entry = entries.emplace_back();
        entry.parent = parent;
        context.recordIndex = i;
        readObjectBody(reader, context, entry, ObjectKind(kind), base);
        // Moves to the next record by its stated length, wherever the body reader stopped.
        reader.seek(std::uint64_t(start) + 4 + length);
    }
    if (context.load.place)
        context.load.place->record = -1;
}

} // namespace

std::string sceneLoadError(const std::string& sceneName, const std::string& reason, std::int32_t id)
{
    return "Scene \"" + sceneName + "\" is damaged\r\n" + reason + " (id " + std::to_string(id) + ")";
}

Scene::Scene() = default;

Scene::~Scene()
{
    clear();
}

void Scene::clear()
{
    // Objects go first, while the materials they point to still exist. The lists hold plain
    // pointers into these objects and are emptied next, and the materials go last.
    for (auto& root : roots)
        root.reset();
    cameras.clear();
    lights.clear();
    projectors.clear();
    opaqueObjects.clear();
    blendedObjects.clear();
    roots.clear();
    particleSystems.clear();
    materials.clear();
}

void Scene::releaseStateBlocks()
{
    sceneStateBlock.release();
    lightsOffStateBlock.release();
    for (Material& material : materials)
        material.stateBlock.release();
    // The same flag that loading sets, since after either the scene has no current blocks.
    stateBlocksDirty = true;
}

void Scene::rewind()
{
    // Each system drops its particles and sets its times to zero, with a step left pending.
    for (ParticleSystem* system : particleSystems)
        system->rewind();
    lastTime = -1;
}

void Scene::load(const SceneLoadContext& context, GeometryTable& geometries,
    const std::vector<MaterialOverride>* materialOverrides,
    const std::vector<ProjectorOverride>* projectorOverrides,
    const std::vector<ParticleOverride>* particleOverrides)
{
    // Cleared before the file is opened, so a missing file leaves an empty scene and not the
    // previous one.
    clear();
    stateBlocksDirty = true;
    FileData bytes;
    if (!context.takeFile(name, bytes))
        throw "Cannot open scene file \"" + name + "\"";
    // The caller's context is const, so a copy carries the table in which the mesh readers
    // register geometry names.
    SceneLoadContext withGeometries = context;
    withGeometries.geometries = &geometries;
    loadFrom(
        bytes.data(), bytes.size(), materialOverrides, projectorOverrides, particleOverrides, withGeometries);
}

void Scene::loadFrom(const std::uint8_t* data, std::size_t size,
    const std::vector<MaterialOverride>* materialOverrides,
    const std::vector<ProjectorOverride>* projectorOverrides,
    const std::vector<ParticleOverride>* particleOverrides, const SceneLoadContext& load)
{
    clear();
    stateBlocksDirty = true;
    // Objects still owned by load entries die with them; the lists must not keep
    // pointers to them, so a failed load leaves the scene empty.
    std::vector<LoadEntry> entries;
    // Everything that can throw after the clear is inside, so one handler covers bad headers, bad
    // records and bad links.
    try {
        SceneReader reader(data, size);
        const std::uint32_t magic = reader.u32();
        const std::uint16_t version = reader.u16();
        const std::uint16_t materialCount = reader.u16();
        const std::uint16_t objectCount = reader.u16();
        reader.u32(); // not interpreted
        if (magic != sceneMagic)
            fail(*this, "Unrecognized scene file format", std::int32_t(magic));
        if (version != sceneVersion)
            fail(*this, "Unsupported scene file format version", version);

        // Materials, overrides and the fallback must be complete before the objects, which take
        // pointers to materials as they are read.
        readMaterials(*this, reader, materialCount);
        if (materialOverrides)
            applyMaterialOverrides(materials, *materialOverrides);

        // Added after the overrides, so none can alter it, and placed at index materialCount,
        // where selectMaterial looks for it.
        Material& fallback = materials.emplace_back(materialCount);
        fallback.ambient = 0xFF7F7F7F;
        fallback.diffuse = 0xFF7F7F7F;
        fallback.textureNames[0] = "default.dds";

        // Comes before the object records because readProjectorBody reserves from this pool as it
        // goes.
        if (ShadowMapReserver* pool = load.shadowMaps)
            pool->rewind();

        std::vector<std::uint16_t> targets(objectCount, noObjectIndex);
        RecordContext context { *this, load, materialCount, false, targets, projectorOverrides,
            particleOverrides };
        readObjects(reader, context, entries, objectCount);

        // Safe for the objects' pointers: nothing selected the fallback, and pop_back leaves the
        // other materials in place.
        if (!context.defaultMaterialUsed)
            materials.pop_back();

        const SceneDeviceLimits& limits = load.limits;
        // Only the list is emptied; the projector objects stay in their entries, are linked like
        // any other and still need a valid target.
        if (limits.maxTextureBlendStages < 2 || limits.maxSimultaneousTextures < 2)
            projectors.clear();

        if (cameras.empty())
            fail(*this, "The scene has no cameras", -1);

        // Runs only when all records are read, as indices may point forwards.
        link(*this, entries, targets);

        // This is also where a file ends up whose objects all hang on parent cycles, because link
        // lets those through when there is no top-level object.
        if (roots.empty())
            fail(*this, "The scene has no visible objects", -1);
    } catch (...) {
        // Runs while the entries are still alive; the objects left in them are destroyed as the
        // exception leaves the function.
        clear();
        throw;
    }
}
