// scenetool import end to end: a glTF character with a two-bone skin, an animation,
// a camera and three lights is written here, imported by the tool, loaded back by
// the scene reader, and compared with what Assimp itself reports of the model.
#include "scene/Geometry.h"
#include "scene/Scene.h"
#include "scene/SceneLibrary.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Positions agree to this (model units are about 1 to 10).
constexpr float positionTolerance = 2e-3f;

// Gathers the arrays of the model in one binary block and, alongside, the JSON text of their
// buffer views and accessors. Each array gets one view and one accessor, so a single index names
// both.
class Buffer {
public:
    std::vector<std::uint8_t> bytes;
    std::string views, accessors;
    int count = 0;

    // The values are a flat list of components, so the number of elements is passed separately: 36
    // floats make 12 VEC3 positions. The component type has to agree with T, since nothing here
    // checks it. The extra text goes inside the accessor object and brings its own leading comma.
    // The result is the accessor's index.
    template <typename T>
    int add(const std::vector<T>& values, int componentType, const char* type, std::size_t elements, const std::string& extra = "")
    {
        // glTF wants each accessor aligned to its component size. A 16-bit array with an odd
        // number of values would otherwise leave the floats after it off a 4-byte boundary.
        while (bytes.size() % 4)
            bytes.push_back(0);
        const std::size_t offset = bytes.size();
        const auto* p = reinterpret_cast<const std::uint8_t*>(values.data());
        bytes.insert(bytes.end(), p, p + values.size() * sizeof(T));
        if (count) {
            views += ",";
            accessors += ",";
        }
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":"
            + std::to_string(values.size() * sizeof(T)) + "}";
        accessors += "{\"bufferView\":" + std::to_string(count) + ",\"componentType\":" + std::to_string(componentType)
            + ",\"count\":" + std::to_string(elements) + ",\"type\":\"" + type + "\"" + extra + "}";
        return count++;
    }

    // Turns each three bytes into four characters. A short last group is filled with zero bits and
    // marked with "=": the single byte 0x4D gives v = 0x4D0000, the table indexes 19 and 16, and
    // so "TQ==".
    std::string base64() const
    {
        static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < bytes.size(); i += 3) {
            std::uint32_t v = std::uint32_t(bytes[i]) << 16;
            if (i + 1 < bytes.size())
                v |= std::uint32_t(bytes[i + 1]) << 8;
            if (i + 2 < bytes.size())
                v |= bytes[i + 2];
            out += table[(v >> 18) & 63];
            out += table[(v >> 12) & 63];
            out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? table[v & 63] : '=';
        }
        return out;
    }
};

// A column of three rings of four vertices: the bottom ring follows Hips, the top
// ring Spine, the middle ring both by half.
void writeCharacter(const fs::path& path)
{
    Buffer b;
    std::vector<float> positions, normals, uvs, weights;
    std::vector<std::uint16_t> joints, indices;
    for (int level = 0; level < 3; ++level) {
        for (int k = 0; k < 4; ++k) {
            // The corners stand at 45, 135, 225 and 315 degrees, so no vertex lies on an axis and
            // the sides of the column face along x and z.
            const float angle = float(M_PI) / 4 + float(M_PI) / 2 * k;
            const float x = std::cos(angle), z = std::sin(angle);
            positions.insert(positions.end(), { 0.5f * x, float(level), 0.5f * z });
            normals.insert(normals.end(), { x, 0.0f, z });
            uvs.insert(uvs.end(), { k / 4.0f, level / 2.0f });
            // These are positions in the skin's joint list, not node numbers: 0 is Hips and 1 is
            // Spine, because the skin below lists nodes 1 and 2 in that order.
            joints.insert(joints.end(), { 0, 1, 0, 0 });
            // Levels 0, 1 and 2 give 0, 0.5 and 1. Hips takes the remainder, so the weights of a
            // vertex always sum to 1.
            const float spine = level * 0.5f;
            weights.insert(weights.end(), { 1.0f - spine, spine, 0.0f, 0.0f });
        }
    }
    for (int level = 0; level < 2; ++level) {
        for (int k = 0; k < 4; ++k) {
            // The modulo closes the ring: at k = 3 on the bottom level a is 3 and c is 0, giving
            // the triangles 3, 7, 0 and 0, 7, 4.
            const auto a = std::uint16_t(level * 4 + k), c = std::uint16_t(level * 4 + (k + 1) % 4);
            indices.insert(indices.end(), { a, std::uint16_t(a + 4), c, c, std::uint16_t(a + 4), std::uint16_t(c + 4) });
        }
    }
    // glTF stores matrices column by column, so the translation is in the last four numbers. Hips
    // rests at the origin and has the identity; Spine rests at y = 1, which its matrix takes back
    // with -1. Moving either node in the JSON means changing its matrix here.
    const std::vector<float> inverseBind = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, //
        1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1 };
    const float s45 = std::sin(float(M_PI) / 4), c45 = std::cos(float(M_PI) / 4);
    const std::vector<float> times = { 0.0f, 1.0f, 2.5f };
    // Quaternions in x, y, z, w order: no turn, 90 degrees about z, then 45 degrees about x. The
    // axis changes between the last two keys, so blending Euler angles would not pass for a
    // spherical interpolation there.
    const std::vector<float> rotations = { 0, 0, 0, 1, 0, 0, s45, c45, 0.38268343f, 0, 0, 0.92387953f };
    const std::vector<float> translations = { 0, 0, 0, 1, 0, 0, 1, 0.5f, 2 };

    // The indices returned here are written into the JSON below, so every array has to be added
    // before that text is built, as it also records the final byte length. 5126 goes with the
    // float arrays and 5123 with the 16-bit ones.
    const int pos = b.add(positions, 5126, "VEC3", 12, ",\"min\":[-0.5,0,-0.5],\"max\":[0.5,2,0.5]");
    const int nor = b.add(normals, 5126, "VEC3", 12);
    const int uv = b.add(uvs, 5126, "VEC2", 12);
    const int jnt = b.add(joints, 5123, "VEC4", 12);
    const int wgt = b.add(weights, 5126, "VEC4", 12);
    const int idx = b.add(indices, 5123, "SCALAR", indices.size());
    const int ibm = b.add(inverseBind, 5126, "MAT4", 2);
    const int tim = b.add(times, 5126, "SCALAR", 3, ",\"min\":[0],\"max\":[2.5]");
    const int rot = b.add(rotations, 5126, "VEC4", 3);
    const int tra = b.add(translations, 5126, "VEC3", 3);

    std::ostringstream json;
    // Nodes refer to one another by position in the node list: Root is 0, Hips 1, Spine 2. The
    // child lists, the skin's joints and the animation targets all use these numbers, so a node
    // inserted before others shifts them. The first sampler turns Spine and the second moves Hips,
    // which makes Spine's world matrix depend on both.
    json << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
         << R"("extensionsUsed":["KHR_lights_punctual"],)"
         << R"("extensions":{"KHR_lights_punctual":{"lights":[)"
         << R"({"name":"LampLight","type":"point","color":[1,0.5,0.25],"intensity":1},)"
         << R"({"name":"SunLight","type":"directional","color":[0.5,0.5,1],"intensity":1},)"
         << R"({"name":"SpotLight","type":"spot","color":[1,1,1],"intensity":1,"spot":{"innerConeAngle":0.3,"outerConeAngle":0.6}}]}},)"
         << R"("nodes":[)"
         << R"({"name":"Root","children":[1,3,4,5,6,7]},)"
         << R"({"name":"Hips","children":[2]},)"
         << R"({"name":"Spine","translation":[0,1,0]},)"
         << R"({"name":"Body","mesh":0,"skin":0},)"
         << R"({"name":"Camera","camera":0,"translation":[0,1,8]},)"
         << R"({"name":"Lamp","translation":[3,4,0],"extensions":{"KHR_lights_punctual":{"light":0}}},)"
         << R"({"name":"Sun","rotation":[-0.38268343,0,0,0.92387953],"extensions":{"KHR_lights_punctual":{"light":1}}},)"
         << R"({"name":"Spot","translation":[0,5,0],"rotation":[-0.70710678,0,0,0.70710678],"extensions":{"KHR_lights_punctual":{"light":2}}}],)"
         << R"("cameras":[{"type":"perspective","perspective":{"yfov":0.7,"aspectRatio":1.5,"znear":1,"zfar":200}}],)"
         << R"("materials":[{"name":"Skin","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.6,0.4,1]}}],)"
         << R"("meshes":[{"name":"BodyMesh","primitives":[{"attributes":{"POSITION":)" << pos << R"(,"NORMAL":)" << nor
         << R"(,"TEXCOORD_0":)" << uv << R"(,"JOINTS_0":)" << jnt << R"(,"WEIGHTS_0":)" << wgt << R"(},"indices":)" << idx
         << R"(,"material":0}]}],)"
         << R"("skins":[{"joints":[1,2],"inverseBindMatrices":)" << ibm << R"(}],)"
         << R"("animations":[{"name":"Bend","samplers":[{"input":)" << tim << R"(,"output":)" << rot
         << R"(,"interpolation":"LINEAR"},{"input":)" << tim << R"(,"output":)" << tra
         << R"(,"interpolation":"LINEAR"}],"channels":[{"sampler":0,"target":{"node":2,"path":"rotation"}},)"
         << R"({"sampler":1,"target":{"node":1,"path":"translation"}}]}],)"
         << R"("buffers":[{"byteLength":)" << b.bytes.size() << R"(,"uri":"data:application/octet-stream;base64,)"
         << b.base64() << R"("}],"bufferViews":[)" << b.views << R"(],"accessors":[)" << b.accessors << "]}";
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the tool opens it.
    std::ofstream(path) << json.str();
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Assimp multiplies column vectors and keeps the translation in the last column; D3DX multiplies
// row vectors and keeps it in the last row. Transposing a copy makes the two comparable element by
// element.
D3DXMATRIX rowMatrix(const aiMatrix4x4& m)
{
    aiMatrix4x4 t = m;
    t.Transpose();
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = t[i][j];
    return r;
}

// Assimp's own reading of the animation at a time: linear positions, spherical rotations.
aiMatrix4x4 localAt(const aiNode* node, const aiAnimation* animation, double ms)
{
    // Channels are tied to nodes by name. A node without one is not animated and keeps its own
    // transformation at every time.
    const aiNodeAnim* channel = nullptr;
    for (unsigned c = 0; c < animation->mNumChannels; ++c)
        if (animation->mChannels[c]->mNodeName == node->mName)
            channel = animation->mChannels[c];
    if (!channel)
        return node->mTransformation;
    // Key times are in ticks. Where the animation gives no rate, 25 per second is assumed, so 1000
    // ms is tick 25.
    const double ticks = ms * (animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0) / 1000.0;
    // Times outside the keys hold the first or last value. Between keys at 1000 and 2500 ms, 1750
    // ms gives f = 0.5, halfway. A time exactly on an inner key falls into the span that starts
    // there, with f = 0.
    auto vectorAt = [&](const aiVectorKey* keys, unsigned n) {
        if (ticks <= keys[0].mTime)
            return keys[0].mValue;
        for (unsigned k = 0; k + 1 < n; ++k)
            if (ticks < keys[k + 1].mTime) {
                const float f = float((ticks - keys[k].mTime) / (keys[k + 1].mTime - keys[k].mTime));
                return keys[k].mValue + (keys[k + 1].mValue - keys[k].mValue) * f;
            }
        return keys[n - 1].mValue;
    };
    aiVector3D scaling, position;
    aiQuaternion rotation;
    // The node's own parts are the starting values, so a part without keys keeps its rest value
    // when the matrix is put together again.
    node->mTransformation.Decompose(scaling, rotation, position);
    if (channel->mNumPositionKeys)
        position = vectorAt(channel->mPositionKeys, channel->mNumPositionKeys);
    if (channel->mNumScalingKeys)
        scaling = vectorAt(channel->mScalingKeys, channel->mNumScalingKeys);
    if (channel->mNumRotationKeys) {
        const aiQuatKey* keys = channel->mRotationKeys;
        const unsigned n = channel->mNumRotationKeys;
        // Starting from the last key covers times past the end, such as 4000 ms here, because the
        // loop then finds no span and leaves the rotation alone.
        rotation = keys[n - 1].mValue;
        if (ticks <= keys[0].mTime)
            rotation = keys[0].mValue;
        else
            for (unsigned k = 0; k + 1 < n; ++k)
                if (ticks < keys[k + 1].mTime) {
                    aiQuaternion::Interpolate(rotation, keys[k].mValue, keys[k + 1].mValue,
                        float((ticks - keys[k].mTime) / (keys[k + 1].mTime - keys[k].mTime)));
                    break;
                }
    }
    return aiMatrix4x4(scaling, rotation, position);
}

// Climbs from the node to the root, putting each parent's matrix on the left. With column vectors
// the node's own transform therefore applies first and the root's last. The starting matrix is the
// identity.
aiMatrix4x4 globalAt(const aiNode* node, const aiAnimation* animation, double ms)
{
    aiMatrix4x4 global;
    for (const aiNode* n = node; n; n = n->mParent)
        global = localAt(n, animation, ms) * global;
    return global;
}

// Updates a parent before its children, since each child's matrix is built on the one its parent
// left on the stack. The Push and Pop pair keeps siblings from affecting each other.
void pose(SceneObject& object, std::int32_t time, ID3DXMatrixStack* stack)
{
    stack->Push();
    object.update(time, stack);
    object.world = *stack->GetTop();
    for (auto& child : object.children)
        pose(*child, time, stack);
    stack->Pop();
}

// One line of the tool's object list. The parent is the position of another line, or -1 for a
// root, and the kind is the number that the loaded object's kind() has to return.
struct ObjectName {
    int kind;
    int parent;
    std::string name;
};

// Lists an object before its children, depth first. The walk over the listed parents in the test
// visits in the same order, and the pairing of the two depends on it.
void collect(SceneObject& object, std::vector<SceneObject*>& order)
{
    order.push_back(&object);
    for (auto& child : object.children)
        collect(*child, order);
}

// Treats the point as a row vector with w = 1, so the fourth row is simply added. There is no
// division by w, which suits only matrices without projection.
D3DXVECTOR3 transformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    return D3DXVECTOR3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
        p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

} // namespace

// Two readings of one model are compared: the tool's output loaded by the scene reader, and
// Assimp's scene evaluated by the helpers above. Structure and counts come first, then the
// transforms, the camera and the skinned vertices at several times, all of which use the pairing
// of objects with names made in between.
TEST(SceneImport, GltfCharacterComesBackAsAssimpReportsIt)
{
    const fs::path dir = fs::path(MOONQUARRY_BINARY_DIR) / "scene_import_test";
    // Geometry files are later counted by scanning the output directory, so leftovers from an
    // earlier run would spoil the totals.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path model = dir / "character.gltf";
    writeCharacter(model);
    // This runs the built program itself, so scenetool has to exist in the binary directory. Both
    // of its output streams go to the log, which is shown if the scene fails to load.
    const std::string command = std::string(MOONQUARRY_BINARY_DIR) + "/bin/scenetool import " + model.string() + " -o "
        + (dir / "out").string() + " > " + (dir / "log.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream logFile(dir / "log.txt");
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());

    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    // The steps decide what the comparison can expect: joining vertices and triangulating set the
    // counts, and the left-handed conversion puts matrices and positions in the space of the
    // loaded scene. The importer owns the returned scene and has to outlive every use of it.
    const aiScene* source = importer.ReadFile(model.string(),
        aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals | aiProcess_LimitBoneWeights
            | aiProcess_SortByPType | aiProcess_ConvertToLeftHanded);
    ASSERT_NE(source, nullptr) << importer.GetErrorString();
    ASSERT_EQ(source->mNumAnimations, 1u);
    const aiAnimation* animation = source->mAnimations[0];

    // The object list names every record; the scene file itself holds no names.
    std::vector<ObjectName> names;
    {
        std::ifstream list(dir / "out" / "character_objects.txt");
        std::string line;
        while (std::getline(list, line)) {
            std::istringstream fields(line);
            int index;
            std::string parent;
            ObjectName entry;
            // The index is read only to step over it. A line's position in the vector serves as
            // its number, and the parent fields are taken to refer to that.
            fields >> index >> entry.kind >> parent;
            // Reading the rest of the line, after skipping spaces, keeps a name that contains
            // spaces whole.
            std::getline(fields >> std::ws, entry.name);
            entry.parent = parent == "-" ? -1 : std::stoi(parent);
            names.push_back(entry);
        }
    }

    Scene scene;
    scene.name = "character.scn";
    const auto sceneBytes = readBytes(dir / "out" / "character.scn");
    ASSERT_NO_THROW(scene.loadFrom(sceneBytes.data(), sceneBytes.size(), nullptr, nullptr, nullptr)) << log;
    std::vector<SceneObject*> loaded;
    for (auto& root : scene.roots)
        collect(*root, loaded);
    ASSERT_EQ(loaded.size(), names.size());
    // The loaded tree keeps children in record order: walking the listed parents
    // the same way pairs every loaded object with its record.
    std::vector<SceneObject*> objects(names.size());
    {
        std::vector<int> order;
        // With listed parents -1, 0, 0, 1 the walk gives the order 0, 1, 3, 2, so the third loaded
        // object belongs to record 3, not to record 2.
        std::function<void(int)> walk = [&](int parent) {
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i].parent == parent) {
                    order.push_back(int(i));
                    walk(int(i));
                }
        };
        walk(-1);
        // A record whose parent chain never reaches a root is not visited. Stopping here keeps
        // such a record from leaving a null pointer among the objects.
        ASSERT_EQ(order.size(), names.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            objects[order[i]] = loaded[i];
    }

    // Hierarchy: every node is a dummy object under the object of its parent node.
    std::map<std::string, int> objectOfNode;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].kind == 0 && !objectOfNode.count(names[i].name))
            objectOfNode[names[i].name] = int(i);
    // An assertion that fails inside the lambda leaves only that call: the children of the missing
    // node are skipped, while its siblings and the rest of the test go on.
    std::function<void(const aiNode*)> checkNode = [&](const aiNode* node) {
        ASSERT_TRUE(objectOfNode.count(node->mName.C_Str())) << node->mName.C_Str();
        const int index = objectOfNode[node->mName.C_Str()];
        // The call for the parent has already asserted that its name is present, so this lookup
        // finds it and does not add an entry of 0.
        const int parent = node->mParent ? objectOfNode[node->mParent->mName.C_Str()] : -1;
        EXPECT_EQ(names[index].parent, parent) << node->mName.C_Str();
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            checkNode(node->mChildren[c]);
    };
    checkNode(source->mRootNode);

    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(int(objects[i]->kind()), names[i].kind) << i;

    // Geometry: as many vertices and triangles as Assimp's meshes, each piece with at most four bones.
    std::size_t vertices = 0, triangles = 0, skinnedPieces = 0;
    std::map<std::string, GeometryData> geometries;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        if (entry.path().extension() != ".geo")
            continue;
        const auto bytes = readBytes(entry.path());
        GeometryData data = readGeometryFile(entry.path().filename().string(), bytes.data(), bytes.size());
        // Totals are summed over all files, because one mesh may be written in several pieces. A
        // split that repeated vertices would raise this sum above Assimp's and fail below.
        vertices += data.vertexCount;
        triangles += data.indices.size() / 3;
        // Stored under the file name, which is what a skinned mesh's geometryName is looked up by
        // later.
        geometries[entry.path().filename().string()] = std::move(data);
    }
    std::size_t sourceVertices = 0, sourceTriangles = 0;
    for (unsigned m = 0; m < source->mNumMeshes; ++m) {
        sourceVertices += source->mMeshes[m]->mNumVertices;
        sourceTriangles += source->mMeshes[m]->mNumFaces;
    }
    EXPECT_EQ(vertices, sourceVertices);
    EXPECT_EQ(triangles, sourceTriangles);
    // Two bands of four sides with two triangles each. The fixed number keeps the comparison above
    // from passing with both sides empty.
    EXPECT_EQ(sourceTriangles, 16u);

    // Cameras and lights.
    ASSERT_EQ(scene.cameras.size(), 1u);
    EXPECT_NEAR(scene.cameras[0]->fovController.evaluate(0), 0.7f, 1e-3f) << "vertical field of view";
    EXPECT_FLOAT_EQ(scene.cameras[0]->far, 200.0f);
    ASSERT_EQ(scene.lights.size(), 3u);
    int point = 0, spot = 0, directional = 0;
    for (Light* light : scene.lights) {
        point += light->light.Type == D3DLIGHT_POINT;
        spot += light->light.Type == D3DLIGHT_SPOT;
        directional += light->light.Type == D3DLIGHT_DIRECTIONAL;
        if (light->light.Type == D3DLIGHT_SPOT) {
            // glTF measures cone angles from the axis, while Direct3D lights hold the full angle
            // across the cone, so 0.3 and 0.6 become 0.6 and 1.2.
            EXPECT_NEAR(light->light.Theta, 0.6f, 1e-4f);
            EXPECT_NEAR(light->light.Phi, 1.2f, 1e-4f);
        }
    }
    // With one point and one spot light checked next, a total of three leaves exactly one
    // directional light.
    EXPECT_EQ(point + spot + directional, 3);
    EXPECT_EQ(point, 1);
    EXPECT_EQ(spot, 1);

    // Animated transforms at sample times, inside and between keys and past the end.
    ID3DXMatrixStack* stack = nullptr;
    ASSERT_EQ(D3DXCreateMatrixStack(0, &stack), S_OK);
    for (std::int32_t time : { 0, 250, 500, 1000, 1300, 1750, 2222, 2500, 4000 }) {
        // Everything compared below reads the world matrices left by this pass, the camera's
        // target and the bones included, so it has to come first for each time.
        for (auto& root : scene.roots)
            pose(*root, time, stack);
        std::function<void(const aiNode*)> compare = [&](const aiNode* node) {
            const D3DXMATRIX expected = rowMatrix(globalAt(node, animation, time));
            const D3DXMATRIX& actual = objects[objectOfNode[node->mName.C_Str()]]->world;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(actual.m[r][c], expected.m[r][c], positionTolerance)
                        << node->mName.C_Str() << " at " << time << " ms, element " << r << c;
            for (unsigned k = 0; k < node->mNumChildren; ++k)
                compare(node->mChildren[k]);
        };
        compare(source->mRootNode);

        // The camera sits at its node's origin (Assimp also copies the node's translation
        // into a glTF camera's position: it counts once) and looks down the node's -Z
        // axis, which the change of handedness makes +Z.
        const aiNode* cameraNode = source->mRootNode->FindNode(source->mCameras[0]->mName);
        const aiMatrix4x4 cameraGlobal = globalAt(cameraNode, animation, time);
        const aiVector3D eye = cameraGlobal * aiVector3D(0, 0, 0);
        const Camera& camera = *scene.cameras[0];
        EXPECT_NEAR(camera.world._41, eye.x, positionTolerance);
        EXPECT_NEAR(camera.world._42, eye.y, positionTolerance);
        EXPECT_NEAR(camera.world._43, eye.z, positionTolerance);
        // The 3x3 part leaves out the translation, which must not move a direction.
        aiVector3D look = aiMatrix3x3(cameraGlobal) * aiVector3D(0, 0, 1);
        look.Normalize();
        ASSERT_NE(camera.target, nullptr);
        // Only the direction to the target is compared, so the importer may place the target at
        // any distance along the line of sight.
        D3DXVECTOR3 toTarget(camera.target->world._41 - eye.x, camera.target->world._42 - eye.y,
            camera.target->world._43 - eye.z);
        toTarget /= std::sqrt(toTarget.x * toTarget.x + toTarget.y * toTarget.y + toTarget.z * toTarget.z);
        EXPECT_NEAR(toTarget.x, look.x, 1e-4f);
        EXPECT_NEAR(toTarget.y, look.y, 1e-4f);
        EXPECT_NEAR(toTarget.z, look.z, 1e-4f);

        // Skinned vertices: the blend of bone offset x bone world, as the device
        // blends them, against Assimp's skinning of the same rest position.
        const aiMesh* mesh = source->mMeshes[0];
        for (VisualObject* visual : scene.opaqueObjects) {
            auto* skinned = dynamic_cast<SkinnedMesh*>(visual);
            if (!skinned)
                continue;
            // Counted at the first time only, so each piece counts once and not once for each of
            // the nine sample times.
            if (time == 0)
                ++skinnedPieces;
            ASSERT_LE(skinned->bones.size(), 4u);
            const GeometryData& g = geometries.at(skinned->geometryName);
            // The copy below relies on this format: 44 bytes a vertex, with the position first and
            // three blend weights after it. Any other layout would be misread.
            ASSERT_EQ(g.fvf, 0x11Au);
            for (std::uint32_t v = 0; v < g.vertexCount; ++v) {
                float f[11];
                std::memcpy(f, g.vertices.data() + v * 44, 44);
                const D3DXVECTOR3 rest(f[0], f[1], f[2]);
                const std::size_t n = skinned->bones.size();
                float w[4] = { f[3], f[4], f[5], 0 };
                float used = 0;
                for (std::size_t i = 0; i + 1 < n; ++i)
                    used += w[i];
                // The last bone's weight is not read but derived as what the others leave. With
                // two bones and a first weight of 0.5, the second becomes 0.5 whatever is stored;
                // with a single bone the loop adds nothing and its weight is 1.
                w[n - 1] = 1.0f - used;
                D3DXVECTOR3 blended(0, 0, 0);
                for (std::size_t i = 0; i < n; ++i) {
                    // Row vectors apply from left to right: the offset takes the rest position
                    // into the bone's space, then the bone's world matrix places it.
                    const D3DXMATRIX m = skinned->bones[i].offset * skinned->bones[i].object->world;
                    blended += transformPoint(rest, m) * w[i];
                }
                // The same rest vertex in Assimp's mesh, skinned by Assimp's bones.
                unsigned match = mesh->mNumVertices;
                for (unsigned a = 0; a < mesh->mNumVertices; ++a)
                    if ((mesh->mVertices[a] - aiVector3D(rest.x, rest.y, rest.z)).Length() < 1e-5f)
                        match = a;
                ASSERT_LT(match, mesh->mNumVertices);
                aiVector3D expected(0, 0, 0);
                // Assimp lists weights per bone, not per vertex, so every bone is searched for
                // this vertex and its share added.
                for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                    const aiBone* bone = mesh->mBones[b];
                    for (unsigned k = 0; k < bone->mNumWeights; ++k)
                        if (bone->mWeights[k].mVertexId == match) {
                            const aiNode* boneNode = source->mRootNode->FindNode(bone->mName);
                            // The same product as for the loaded bones in column order: the offset
                            // matrix stands next to the vertex and applies first.
                            expected += (globalAt(boneNode, animation, time) * bone->mOffsetMatrix * mesh->mVertices[match])
                                * bone->mWeights[k].mWeight;
                        }
                }
                EXPECT_NEAR(blended.x, expected.x, positionTolerance) << "vertex " << v << " at " << time;
                EXPECT_NEAR(blended.y, expected.y, positionTolerance) << "vertex " << v << " at " << time;
                EXPECT_NEAR(blended.z, expected.z, positionTolerance) << "vertex " << v << " at " << time;
            }
        }
    }
    stack->Release();
    // Without this the test would pass with no skinned mesh in the scene, as the loop over the
    // pieces would then check nothing.
    EXPECT_GE(skinnedPieces, 1u);
    SceneLibrary::destroyInstance();
}
