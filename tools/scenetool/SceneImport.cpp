// Importing models through Assimp: node hierarchy, meshes split under the index
// and bone limits, cameras, lights, materials with their textures and one animation,
// with every loss reported as a warning.
#include "SceneImport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#ifdef SCENETOOL_WITH_ASSIMP
#include "ImportAnimation.h"
#include "ImportConventions.h"
#include "ImportMaterials.h"
#include "ImportTextures.h"
#include "ModelBounds.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

// Turns a model read by Assimp into one scene with its geometries, object list and texture files
// inside a SceneProject. Nodes become dummy objects first, and meshes, cameras and lights then
// hang under them, referring to objects by their index in the file. That makes the order of the
// steps in run() binding: indices must exist before they are named, and animation needs the
// finished objects. Failures inside the import are thrown as strings and turned into an error by
// importModel; losses are gathered as warnings. Without Assimp the two entry points just report
// that import is not available.
constexpr float pi = 3.14159265358979f;

// Adds the whole number of turns that brings the angle within half a turn of `near`. For -3.0 near
// 3.2, 6.2 / 6.283 rounds to 1 and the result is 3.283, so successive angles do not jump by a full
// turn.
float wrapNear(float angle, float near)
{
    const float twoPi = 2.0f * pi;
    return angle + twoPi * std::round((near - angle) / twoPi);
}

} // namespace

// Finds the angles of a rotation matrix that lie closest to `near`. Two sets of angles give the
// same matrix; both are worked out and the one with the smaller total change is returned, the
// first on a tie. The matrix must be free of scale, as its entries are used directly as sines and
// cosines.
D3DXVECTOR3 eulerFromMatrix(const D3DXMATRIX& m, const D3DXVECTOR3& near)
{
    // M = Rx(a) Rz(c) Ry(b):  M01 = sin c,  M00 = cos c cos b,  M02 = -cos c sin b,
    // M11 = cos a cos c,  M21 = -sin a cos c.
    const float sc = std::clamp(m._12, -1.0f, 1.0f);
    float a, b, c = std::asin(sc);
    // asin gives c between -90 and 90 degrees, so cos c is not negative and cancels out of both
    // atan2 calls. Near 1 it almost vanishes (about 0.0045 at this limit) and the quotients would
    // be mostly rounding error.
    if (std::fabs(sc) < 0.99999f) {
        a = std::atan2(-m._32, m._22);
        b = std::atan2(-m._13, m._11);
    } else {
        // Gimbal lock: only a + b (or a - b) is fixed; keep a where it was.
        a = near.x;
        const float ca = std::cos(a), sa = std::sin(a);
        // Row 2 with cos c = 0: (sa sc cb + ca sb, 0, -sa sc sb + ca cb).
        const float r20 = m._31, r22 = m._33;
        // Solve [ca, sa sc; -sa sc, ca] [sb; cb] = [r20; r22].
        const float sb = ca * r20 - sa * sc * r22;
        const float cb = sa * sc * r20 + ca * r22;
        b = std::atan2(sb, cb);
    }
    D3DXVECTOR3 first(wrapNear(a, near.x), wrapNear(b, near.y), wrapNear(c, near.z));
    // Adding half a turn to a and b and taking pi - c flips the signs of all three cosines and of
    // sin a and sin b, which cancel in the products, and leaves sin c alone. For the identity near
    // (3.1, 3.1, 3.1), the first set (0, 0, 0) is 9.3 away and this one, (pi, pi, pi), about 0.12.
    D3DXVECTOR3 second(wrapNear(a + pi, near.x), wrapNear(b + pi, near.y), wrapNear(pi - c, near.z));
    auto distance = [&](const D3DXVECTOR3& v) {
        return std::fabs(v.x - near.x) + std::fabs(v.y - near.y) + std::fabs(v.z - near.z);
    };
    return distance(second) < distance(first) ? second : first;
}

#ifndef SCENETOOL_WITH_ASSIMP

// Keeps callers linking in a build without Assimp. The project is left untouched.
bool importModel(const std::string&, const ImportOptions&, SceneProject&, std::string& error)
{
    error = "this scenetool was built without Assimp: import is not available";
    return false;
}

bool listAnimations(const std::string&, std::vector<std::string>&, std::string& error)
{
    error = "this scenetool was built without Assimp: import is not available";
    return false;
}

#else

namespace {

using scenefile::ObjectRecord;

constexpr float defaultFov = 0.785398f; // 45 degrees, vertical

D3DXVECTOR3 toVector(const aiVector3D& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

std::string inQuotes(const std::string& text)
{
    return "\"" + text + "\"";
}

// The returned scene belongs to the importer, so it is valid only as long as the caller's importer
// lives. Both entry points read through here and so see the model after the same steps.
const aiScene* readModel(Assimp::Importer& importer, const std::string& path, std::string& error)
{
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    // A model without meshes stays without: no stand-in mesh drawn from its nodes.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // Later code leans on these steps: triangulation and sorting by primitive type let importMesh
    // skip point and line meshes as a whole, the armature data fill the node link that boneNode
    // tries first, and the left-handed conversion also flips texture coordinates and winding
    // order.
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices
        | aiProcess_GenSmoothNormals | aiProcess_LimitBoneWeights | aiProcess_SortByPType
        | aiProcess_ConvertToLeftHanded | aiProcess_PopulateArmatureData | aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene || !scene->mRootNode) {
        error = "cannot import " + path + ": " + importer.GetErrorString();
        return nullptr;
    }
    // The importer owns the scene; turning its root is what its own steps do too.
    applyFileAxes(const_cast<aiScene&>(*scene), modelFormatOf(path));
    return scene;
}

// An unnamed animation is labelled by its index, "#2" for the third, which is also a form
// chooseAnimation accepts.
std::string animationLabel(const aiAnimation& animation, unsigned index)
{
    return animation.mName.length ? animation.mName.C_Str() : "#" + std::to_string(index);
}

// The state of one import. `scene` and `options` must be set before run(), which is meant for a
// single use because it moves `file` away. Parents, targets and bones are stored as positions in
// file.objects, so objects are appended and never moved or removed.
struct Importer {
    const aiScene* scene = nullptr;
    ImportOptions options;
    SceneProject& project;
    std::string name;
    ModelFormat format = ModelFormat::Other;
    scenefile::SceneFile file;
    // A list for each name, because nodes may share one. Cameras and lights take the first node of
    // a name, while animation channels go through the list.
    std::map<std::string, std::vector<const aiNode*>> nodesByName; // in tree order
    std::map<const aiNode*, std::uint16_t> nodeIndex;
    // Held back until the run succeeds; importModel then copies them into the project. Geometries,
    // texture names and warnings go into the project at once and remain there when the import
    // fails.
    std::map<std::string, std::vector<std::uint8_t>> outputFiles;
    // Runs parallel to file.objects: addObject extends both together, and objectList pairs them by
    // index.
    std::vector<std::string> objectNames;
    // Optional because the collector needs the scene, the model's folder and the scene name, which
    // are not known before run().
    std::optional<TextureCollector> textures;
    DroppedFeatures dropped;
    // Counts across all meshes and their pieces, which keeps geometry names distinct within the
    // scene: robot_0.geo, robot_1.geo and so on.
    int geometryCount = 0;

    Importer(SceneProject& p)
        : project(p)
    {
    }

    void warn(const std::string& text) { project.warnings.push_back(text); }

    // Returns the index by which other records refer to this object. Appending may move the stored
    // objects, so a reference into file.objects does not survive this call.
    std::uint16_t addObject(const ObjectRecord& object, const std::string& label)
    {
        // The highest index given out is 65534, since 0xFFFF in a 16-bit parent field means none.
        if (file.objects.size() >= 65535)
            throw std::string("the model has more than 65535 objects");
        file.objects.push_back(object);
        objectNames.push_back(label);
        return std::uint16_t(file.objects.size() - 1);
    }

    const aiNode* nodeNamed(const aiString& nodeName) const
    {
        const auto it = nodesByName.find(nodeName.C_Str());
        return it == nodesByName.end() ? nullptr : it->second.front();
    }

    // --- materials ---
    void importMaterials()
    {
        // Each scene material gives one record in the same order, so a mesh's material index can
        // be written unchanged.
        for (unsigned i = 0; i < scene->mNumMaterials; ++i)
            file.materials.push_back(
                importMaterial(*scene->mMaterials[i], *textures, dropped, project.warnings));
        for (const auto& material : file.materials)
            project.addTexture(material.texture);
    }

    // --- nodes and meshes ---
    BaseTransform decompose(const aiMatrix4x4& m, const std::string& what)
    {
        aiVector3D scaling, position;
        aiQuaternion rotation;
        m.Decompose(scaling, rotation, position);
        BaseTransform base;
        base.position = toVector(position);
        base.scale = toVector(scaling);
        setBaseRotation(base, rotation);
        // A shear cannot be held: compare the recomposition with the matrix.
        const aiMatrix4x4 back(scaling, rotation, position);
        // The tolerance follows the largest entry: with an entry of 100, differences up to 0.1
        // pass. Starting the size at 0.001 keeps the tolerance above zero for a matrix of tiny
        // numbers.
        float error = 0, size = 1e-3f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                error = std::max(error, std::fabs(back[r][c] - m[r][c]));
                size = std::max(size, std::fabs(m[r][c]));
            }
        if (error > 1e-3f * size)
            warn(what + " has a shear, which scene files cannot hold");
        return base;
    }

    // Adds a node as a dummy and then its children, so a parent has a lower index than its
    // descendants. The root comes in with 0xFFFF, no parent.
    void importNode(const aiNode* node, std::uint16_t parent)
    {
        ObjectRecord object;
        object.kind = std::uint8_t(ObjectKind::Dummy);
        object.parent = parent;
        object.base = decompose(node->mTransformation, "node " + inQuotes(node->mName.C_Str()));
        const std::uint16_t index = addObject(object, node->mName.C_Str());
        nodesByName[node->mName.C_Str()].push_back(node);
        // Must be complete for the whole tree before meshes, cameras, lights and animation look
        // nodes up in it.
        nodeIndex[node] = index;
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            importNode(node->mChildren[c], index);
    }

    // Meshes come after all nodes, so that bones can name any node.
    void importNodeContents(const aiNode* node)
    {
        // A mesh used by several nodes is imported once for each, with its own geometry and its
        // own warnings.
        for (unsigned n = 0; n < node->mNumMeshes; ++n)
            importMesh(*scene->mMeshes[node->mMeshes[n]], node);
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            importNodeContents(node->mChildren[c]);
    }

    // Called before importMesh turns away meshes without triangles, so a mesh of lines alone is
    // still reported. Missing texture coordinates are warned about at once; the other losses are
    // collected in `dropped` and reported at the end of the run.
    void noteMeshLosses(const aiMesh& mesh)
    {
        const std::string owner = "mesh " + inQuotes(mesh.mName.C_Str());
        if (mesh.mPrimitiveTypes & (aiPrimitiveType_POINT | aiPrimitiveType_LINE))
            dropped.add("points and lines", owner);
        if (!mesh.HasTextureCoords(0))
            warn(owner + " has no texture coordinates: 0, 0 written");
        if (mesh.GetNumUVChannels() > 1)
            dropped.add("second texture coordinate set", owner);
        if (mesh.GetNumColorChannels() > 0)
            dropped.add("vertex colours", owner);
        if (mesh.mNumAnimMeshes > 0)
            dropped.add("morph targets", owner);
    }

    // The node a bone names: the one Assimp linked it to, else the nearest node of that
    // name, searched from the mesh's node outwards (rigs may share bone names).
    const aiNode* boneNode(const aiBone& bone, const aiNode* meshNode) const
    {
        // The link counts only if it leads to a node of the imported tree, since boneRecord needs
        // that node's object index.
        if (bone.mNode && nodeIndex.count(bone.mNode))
            return bone.mNode;
        // FindNode covers a node and everything below it, so each step up widens the search until,
        // at the root, it spans the whole tree. Null is returned only when no node has the name.
        for (const aiNode* n = meshNode; n; n = n->mParent)
            if (const aiNode* found = n->FindNode(bone.mName))
                return found;
        return nullptr;
    }

    void importMesh(const aiMesh& mesh, const aiNode* node)
    {
        noteMeshLosses(mesh);
        if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            return;
        // One mesh may give several pieces, each written as a geometry and an object of its own
        // under the same node. All pieces share the mesh's material.
        MeshSplit split = splitMesh(mesh, options.boneGrouping, options.maxTrianglesPerGeometry);
        const std::string meshName = mesh.mName.C_Str();
        if (split.reducedBones)
            warn("mesh " + inQuotes(meshName)
                + ": triangles touched by more than four bones keep their four strongest");
        if (split.unweightedVertices)
            warn("mesh " + inQuotes(meshName)
                + ": vertices without bone weights follow the piece's last bone");
        for (std::size_t p = 0; p < split.pieces.size(); ++p) {
            MeshPiece& piece = split.pieces[p];
            ObjectRecord object;
            // Decided by the whole mesh, so the pieces of a mesh with bones are all skinned
            // meshes.
            object.kind = std::uint8_t(mesh.mNumBones > 0 ? ObjectKind::SkinnedMesh : ObjectKind::Mesh);
            object.parent = nodeIndex.at(node);
            object.material
                = std::uint16_t(mesh.mMaterialIndex < scene->mNumMaterials ? mesh.mMaterialIndex : 0xFFFF);
            object.geometry = name + "_" + std::to_string(geometryCount++) + ".geo";
            // The piece's entries are indices into the bone list of the whole mesh. The records
            // are written in the piece's order.
            for (unsigned b : piece.bones)
                object.bones.push_back(boneRecord(*mesh.mBones[b], node));
            project.geometries[object.geometry] = std::move(piece.geometry);
            // The source name gets a number only when the mesh was split: "Body" alone, or
            // "Body#0" and "Body#1".
            addObject(object, meshName + (split.pieces.size() > 1 ? "#" + std::to_string(p) : ""));
        }
    }

    scenefile::BoneRecord boneRecord(const aiBone& bone, const aiNode* meshNode)
    {
        const aiNode* node = boneNode(bone, meshNode);
        // Ends the whole import, as a bone record cannot be written without an object index.
        if (!node)
            throw std::string("bone ") + inQuotes(bone.mName.C_Str()) + " names no node";
        scenefile::BoneRecord record(nodeIndex.at(node));
        record.offset = decompose(bone.mOffsetMatrix, "bone " + inQuotes(bone.mName.C_Str()) + " offset");
        return record;
    }

    // --- cameras and lights ---
    // A target for an aiming object: a dummy under the object's node, `distance` along
    // its forward axis, so that it turns and moves with the node.
    std::uint16_t addTarget(
        std::uint16_t parent, const LocalView& view, float distance, const std::string& label)
    {
        ObjectRecord target;
        target.kind = std::uint8_t(ObjectKind::Dummy);
        target.parent = parent;
        // The view and the target are both in the node's own space. From (0, 2, 0) looking along
        // (0, 0, 1) at distance 10, the target lies at (0, 2, 10).
        target.base.position = view.position + view.forward * distance;
        return addObject(target, label + " target");
    }

    // About ten world units, whatever the node's scale.
    static float targetDistance(const aiMatrix4x4& global, const LocalView& view)
    {
        // The 3x3 part leaves out the translation, so this gives the length of the forward vector
        // in the world. Under a node scaled by 2 it is 2, and a local distance of 5 comes out as
        // 10. A scale close to zero falls back to 10 instead of dividing by it.
        const aiVector3D forward
            = aiMatrix3x3(global) * aiVector3D(view.forward.x, view.forward.y, view.forward.z);
        const float length = forward.Length();
        return length > 1e-6f ? 10.0f / length : 10.0f;
    }

    static aiMatrix4x4 globalOf(const aiNode* node)
    {
        aiMatrix4x4 global;
        // Each parent is multiplied on from the left, so the product runs from the root down to
        // the node and includes the node's own transform.
        for (const aiNode* n = node; n; n = n->mParent)
            global = n->mTransformation * global;
        return global;
    }

    void importCameras()
    {
        for (unsigned i = 0; i < scene->mNumCameras; ++i) {
            const aiCamera& camera = *scene->mCameras[i];
            const std::string cameraName = camera.mName.C_Str();
            // A camera is tied to its node by name alone; when several nodes share that name, the
            // first in tree order is taken.
            const aiNode* node = nodeNamed(camera.mName);
            if (!node) {
                warn("camera " + inQuotes(cameraName) + " belongs to no node: not imported");
                continue;
            }
            if (camera.mOrthographicWidth > 0)
                warn("camera " + inQuotes(cameraName) + " is orthographic: imported as a perspective camera");
            const LocalView view = cameraView(camera, format, true);
            ObjectRecord record;
            record.kind = std::uint8_t(ObjectKind::Camera);
            record.parent = nodeIndex.at(node);
            record.base.position = view.position;
            record.fov = verticalFieldOfView(camera, format);
            // A far plane of zero or less is replaced by 1000.
            record.far = camera.mClipPlaneFar > 0 ? camera.mClipPlaneFar : 1000.0f;
            if (std::fabs(camera.mClipPlaneNear - 1.0f) > 1e-3f)
                warn("camera " + inQuotes(cameraName) + ": the near plane is always 1.0 here, not "
                    + std::to_string(camera.mClipPlaneNear));
            // The target is appended first, because the camera's record stores its index. The
            // camera itself therefore follows its target in the object list.
            record.target = addTarget(record.parent, view, targetDistance(globalOf(node), view), cameraName);
            setRoll(record, globalOf(node), view);
            addObject(record, cameraName);
        }
    }

    // A camera turned about its line of sight keeps that roll (as it has at rest: the
    // node's animation turns the target, not the roll).
    static void setRoll(ObjectRecord& record, const aiMatrix4x4& global, const LocalView& view)
    {
        // The roll is measured in the world, so tilts of all parent nodes count. A roll under
        // 0.001 writes no keys.
        const aiMatrix3x3 rotation(global);
        const aiVector3D forward = rotation * aiVector3D(view.forward.x, view.forward.y, view.forward.z);
        const aiVector3D up = rotation * aiVector3D(view.up.x, view.up.y, view.up.z);
        const float roll
            = cameraRoll(D3DXVECTOR3(forward.x, forward.y, forward.z), D3DXVECTOR3(up.x, up.y, up.z));
        if (std::fabs(roll) < 1e-3f)
            return;
        // Two equal keys: a single key would leave the camera unrolled.
        record.tm.roll.keys
            = { scenefile::Key1 { 0, 0, roll, roll, roll }, scenefile::Key1 { 1, 0, roll, roll, roll } };
    }

    void importLights()
    {
        for (unsigned i = 0; i < scene->mNumLights; ++i)
            importLight(*scene->mLights[i]);
    }

    void importLight(const aiLight& light)
    {
        const std::string lightName = light.mName.C_Str();
        const aiNode* node = nodeNamed(light.mName);
        if (!node) {
            warn("light " + inQuotes(lightName) + " belongs to no node: not imported");
            return;
        }
        const LocalView view = lightView(light, format, true);
        ObjectRecord record;
        // Colour, position and parent are filled in before the type is known. An unsupported type
        // leaves the switch by returning, before a target or a light has been added.
        record.parent = nodeIndex.at(node);
        record.base.position = view.position;
        record.colour = lightColour(light);
        switch (light.mType) {
        case aiLightSource_POINT:
            record.kind = std::uint8_t(ObjectKind::PointLight);
            break;
        case aiLightSource_SPOT: {
            record.kind = std::uint8_t(ObjectKind::SpotLight);
            const SpotCone cone = spotCone(light, format);
            record.theta = cone.theta;
            record.phi = cone.phi;
            break;
        }
        case aiLightSource_DIRECTIONAL:
            record.kind = std::uint8_t(ObjectKind::DirectionalLight);
            break;
        default:
            warn("light " + inQuotes(lightName)
                + " is neither a point, spot nor directional light: not imported");
            return;
        }
        // Constant 1 with linear and quadratic 0 means no fading at all, which loses nothing here.
        // Directional lights have no distance to fade over and are left out of the test.
        if (light.mType != aiLightSource_DIRECTIONAL
            && (light.mAttenuationLinear != 0 || light.mAttenuationQuadratic != 0
                || light.mAttenuationConstant != 1))
            dropped.add("light attenuation", "light " + inQuotes(lightName));
        // Spot and directional lights aim at a target, whose index must exist before the light is
        // added; a point light has no direction.
        if (light.mType != aiLightSource_POINT)
            record.target = addTarget(record.parent, view, targetDistance(globalOf(node), view), lightName);
        addObject(record, lightName);
    }

    // Exporters give physical intensities (a lamp of a few hundred candela) that fall
    // off with distance; lights here do not fade, so a colour brighter than white is
    // scaled down to white, keeping its hue.
    D3DXVECTOR3 lightColour(const aiLight& light)
    {
        const aiColor3D& c = light.mColorDiffuse;
        const float brightest = std::max({ c.r, c.g, c.b });
        // Colours up to white pass unchanged, which also keeps black from being divided by zero. A
        // light of (200, 100, 50) becomes (1, 0.5, 0.25).
        if (brightest <= 1.0f)
            return D3DXVECTOR3(c.r, c.g, c.b);
        warn("light " + inQuotes(light.mName.C_Str()) + " is " + std::to_string(brightest)
            + " times brighter than white: scaled to white, as lights here do not fade with distance");
        return D3DXVECTOR3(c.r, c.g, c.b) / brightest;
    }

    // Looks at the records made so far, not at the model, so a camera or light that was skipped
    // with a warning does not prevent a default one.
    bool hasKind(ObjectKind kind) const
    {
        return std::any_of(file.objects.begin(), file.objects.end(),
            [&](const ObjectRecord& o) { return ObjectKind(o.kind) == kind; });
    }

    void addDefaultCamera(const ModelBounds& bounds)
    {
        const FramingCamera framing = frameBounds(bounds, defaultFov);
        ObjectRecord at;
        at.kind = std::uint8_t(ObjectKind::Dummy);
        at.base.position = framing.at;
        // Stored first, as the camera refers to it by index.
        const std::uint16_t target = addObject(at, "default camera target");
        ObjectRecord camera;
        camera.kind = std::uint8_t(ObjectKind::Camera);
        camera.base.position = framing.eye;
        camera.target = target;
        camera.fov = defaultFov;
        camera.far = framing.far;
        addObject(camera, "default camera");
        warn("the model has no camera: one is added that frames the model from the front, a little above");
    }

    // A white directional light from above, left and in front of the model.
    void addDefaultLight(const ModelBounds& bounds)
    {
        const D3DXVECTOR3 centre = bounds.centre();
        // For a radius of 2 the light stands at (-2, 3, -2) from the centre. That is about 2.06
        // radii away for any size, outside the sphere around the model.
        const D3DXVECTOR3 offset = D3DXVECTOR3(-1.0f, 1.5f, -1.0f) * bounds.radius();
        ObjectRecord target;
        target.kind = std::uint8_t(ObjectKind::Dummy);
        target.base.position = centre;
        ObjectRecord light;
        light.kind = std::uint8_t(ObjectKind::DirectionalLight);
        light.base.position = centre + offset;
        light.colour = D3DXVECTOR3(1, 1, 1);
        light.target = addObject(target, "default light target");
        addObject(light, "default light");
        warn("the model has no light: a white key light is added from the upper left front");
    }

    // --- animation ---
    const aiAnimation* chooseAnimation()
    {
        if (scene->mNumAnimations == 0) {
            if (!options.animation.empty())
                throw "the model has no animations, so none is named " + inQuotes(options.animation);
            return nullptr;
        }
        // The count is no valid index and so stands for "nothing chosen yet". The loop still runs
        // to its end after a match, and the error message can list all labels.
        unsigned chosen = scene->mNumAnimations;
        std::string names;
        for (unsigned a = 0; a < scene->mNumAnimations; ++a) {
            const std::string label = animationLabel(*scene->mAnimations[a], a);
            names += (names.empty() ? "" : ", ") + inQuotes(label);
            const bool named = label == options.animation || "#" + std::to_string(a) == options.animation;
            if (chosen == scene->mNumAnimations && (options.animation.empty() || named))
                chosen = a;
        }
        if (chosen == scene->mNumAnimations)
            throw "the model has no animation named " + inQuotes(options.animation) + " (it has " + names
                + ")";
        for (unsigned a = 0; a < scene->mNumAnimations; ++a)
            if (a != chosen)
                dropped.add("extra animations", inQuotes(animationLabel(*scene->mAnimations[a], a)));
        return scene->mAnimations[chosen];
    }

    void importAnimation(const aiAnimation* animation)
    {
        if (!animation)
            return;
        // A rate of zero or less is taken as 25 ticks a second. Divided by 1000 that is 0.025
        // ticks a millisecond, so tick 50 falls at 2000 ms.
        const double ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
        if (animation->mNumMeshChannels > 0 || animation->mNumMorphMeshChannels > 0)
            dropped.add("mesh and morph animation", inQuotes(animationLabel(*animation, 0)));
        bool merged = false;
        // Counts the channels met for each node name, which lets channelNode hand the next channel
        // to the next node of that name.
        std::map<std::string, std::size_t> channelsSeen;
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim& channel = *animation->mChannels[c];
            const aiNode* node = channelNode(channel, channelsSeen);
            if (!node)
                continue;
            if (channel.mPreState == aiAnimBehaviour_REPEAT || channel.mPostState == aiAnimBehaviour_REPEAT)
                warn("channel of " + inQuotes(channel.mNodeName.C_Str())
                    + " repeats; scene files hold it once");
            // Adds the keys to the node's existing dummy, so everything hanging under it moves
            // along. `merged` is shared by all channels, giving one warning for the whole
            // animation.
            importChannel(channel, ticksPerSecond / 1000.0, options.maxRotationStep,
                file.objects[nodeIndex.at(node)], merged);
        }
        if (merged)
            warn("keys closer than a millisecond were merged (key times here are whole milliseconds)");
    }

    // The node a channel animates. Nodes may share a name (two copies of one rig); the
    // model file does not say which channel is whose, so each of them gets one channel,
    // in file order.
    const aiNode* channelNode(const aiNodeAnim& channel, std::map<std::string, std::size_t>& seen)
    {
        const std::string nodeName = channel.mNodeName.C_Str();
        const auto it = nodesByName.find(nodeName);
        if (it == nodesByName.end()) {
            warn("animation channel of " + inQuotes(nodeName) + " names no node");
            return nullptr;
        }
        // With two nodes of one name, the channels get n = 0, 1 and 2: the first two take a node
        // each and the third is refused.
        const std::size_t n = seen[nodeName]++;
        if (n >= it->second.size()) {
            warn("node " + inQuotes(nodeName) + " has a second animation channel: only its first is kept");
            return nullptr;
        }
        // True just once for each name, at its second channel, so the warning is not repeated for
        // further copies.
        if (n == 1)
            warn(std::to_string(it->second.size()) + " nodes are named " + inQuotes(nodeName)
                + ": the model does not say which animation channel is whose, so they take them in file "
                  "order");
        return it->second[n];
    }

    // --- the whole model ---
    void run(const std::string& path)
    {
        // Without a given name the file name lacking its extension is used: models/robot.fbx gives
        // robot. It becomes the start of the scene, geometry and object list names.
        name = options.name.empty() ? std::filesystem::path(path).stem().string() : options.name;
        format = modelFormatOf(path);
        if (name.empty() || name.size() > 200)
            throw std::string("the scene name must have 1 to 200 bytes");
        textures.emplace(*scene, std::filesystem::path(path).parent_path().string(), name);
        importMaterials();
        // All nodes must be in place before the next line, since a skinned mesh may name a bone
        // anywhere in the tree.
        importNode(scene->mRootNode, 0xFFFF);
        importNodeContents(scene->mRootNode);
        importCameras();
        importLights();
        // Chosen before the bounds, which take the animation into account, and before the default
        // camera and light are placed by them.
        const aiAnimation* animation = chooseAnimation();
        const ModelBounds bounds = modelBounds(*scene, animation);
        if (!hasKind(ObjectKind::Camera))
            addDefaultCamera(bounds);
        const bool lit = hasKind(ObjectKind::PointLight) || hasKind(ObjectKind::SpotLight)
            || hasKind(ObjectKind::DirectionalLight);
        // A missing light is added only if the options ask for it, whereas a missing camera is
        // always replaced.
        if (!lit && options.defaultLight)
            addDefaultLight(bounds);
        importAnimation(animation);
        // Comes after the last step that can add a dropped feature; anything added later would go
        // unreported.
        dropped.report(project.warnings);

        SceneProjectScene result;
        result.entry.name = name + ".scn";
        // `file` is emptied by the move, so nothing after this may add or look up objects in it.
        // The object list below is made from the project's copy for that reason.
        result.file = std::move(file);
        project.scenes.push_back(std::move(result));
        outputFiles[name + "_objects.txt"] = objectList(project.scenes.back().file);
        outputFiles.insert(textures->files().begin(), textures->files().end());
    }

    // Each object record: index, kind, parent and the name it came from.
    std::vector<std::uint8_t> objectList(const scenefile::SceneFile& written) const
    {
        std::string list;
        for (std::size_t i = 0; i < objectNames.size(); ++i) {
            const auto& o = written.objects[i];
            list += std::to_string(i) + " " + std::to_string(o.kind) + " "
                + (o.parent == 0xFFFF ? std::string("-") : std::to_string(o.parent)) + " " + objectNames[i]
                + "\n";
        }
        return std::vector<std::uint8_t>(list.begin(), list.end());
    }
};

} // namespace

bool importModel(
    const std::string& path, const ImportOptions& options, SceneProject& project, std::string& error)
{
    // Declared ahead of the run and kept to the end of the function, because all node, mesh and
    // animation pointers in the run lead into the scene it owns.
    Assimp::Importer importer;
    const aiScene* scene = readModel(importer, path, error);
    if (!scene)
        return false;
    if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)
        project.warnings.push_back(path + ": Assimp reports the model as incomplete");
    Importer run(project);
    run.scene = scene;
    run.options = options;
    try {
        run.run(path);
    } catch (const std::string& text) {
        error = path + ": " + text;
        return false;
    }
    // Reached only after a complete run. insert keeps a file the project already holds under the
    // same name.
    project.extraFiles.insert(run.outputFiles.begin(), run.outputFiles.end());
    return true;
}

// Gives the labels in file order, so position i can also be asked for as "#i". The list is cleared
// only once the model has been read and stays as it was on failure.
bool listAnimations(const std::string& path, std::vector<std::string>& names, std::string& error)
{
    Assimp::Importer importer;
    const aiScene* scene = readModel(importer, path, error);
    if (!scene)
        return false;
    names.clear();
    for (unsigned a = 0; a < scene->mNumAnimations; ++a)
        names.push_back(animationLabel(*scene->mAnimations[a], a));
    return true;
}

#endif
