// Importing models through Assimp: node hierarchy, meshes split under the index
// and bone limits, cameras, lights, materials and the first animation, with every
// loss reported as a warning.
#include "SceneImport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#ifdef SCENETOOL_WITH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr float pi = 3.14159265358979f;

float wrapNear(float angle, float near)
{
    const float twoPi = 2.0f * pi;
    return angle + twoPi * std::round((near - angle) / twoPi);
}

} // namespace

D3DXVECTOR3 eulerFromMatrix(const D3DXMATRIX& m, const D3DXVECTOR3& near)
{
    // M = Rx(a) Rz(c) Ry(b):  M01 = sin c,  M00 = cos c cos b,  M02 = -cos c sin b,
    // M11 = cos a cos c,  M21 = -sin a cos c.
    const float sc = std::clamp(m._12, -1.0f, 1.0f);
    float a, b, c = std::asin(sc);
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
    D3DXVECTOR3 second(wrapNear(a + pi, near.x), wrapNear(b + pi, near.y), wrapNear(pi - c, near.z));
    auto distance = [&](const D3DXVECTOR3& v) {
        return std::fabs(v.x - near.x) + std::fabs(v.y - near.y) + std::fabs(v.z - near.z);
    };
    return distance(second) < distance(first) ? second : first;
}

#ifndef SCENETOOL_WITH_ASSIMP

bool importModel(const std::string&, const ImportOptions&, SceneProject&, std::string& error)
{
    error = "this scenetool was built without Assimp: import is not available";
    return false;
}

#else

namespace {

using scenefile::GeometryFile;
using scenefile::Key3;
using scenefile::ObjectRecord;

D3DXMATRIX toRowMatrix(const aiMatrix4x4& m)
{
    D3DXMATRIX r;
    const float c[16] = { m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4 };
    for (int i = 0; i < 16; ++i)
        r.m[i / 4][i % 4] = c[i];
    return r;
}

D3DXVECTOR3 toVector(const aiVector3D& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

// Axis and angle as the scene file stores them.
void setRotation(BaseTransform& base, aiQuaternion q)
{
    q.Normalize();
    if (q.w < 0) {
        q.w = -q.w;
        q.x = -q.x;
        q.y = -q.y;
        q.z = -q.z;
    }
    const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s < 1e-7f) {
        base.axis = D3DXVECTOR3(0, 0, 0);
        base.angle = 0.0f;
        return;
    }
    base.axis = D3DXVECTOR3(q.x / s, q.y / s, q.z / s);
    base.angle = 2.0f * std::atan2(s, q.w);
}

D3DXMATRIX rotationMatrix(const aiQuaternion& q)
{
    const aiMatrix3x3 m = q.GetMatrix();
    aiMatrix4x4 full(m);
    return toRowMatrix(full);
}

struct Importer {
    const aiScene* scene = nullptr;
    ImportOptions options;
    SceneProject& project;
    std::string name;
    std::string modelDirectory;
    std::string outputNote;
    scenefile::SceneFile file;
    std::map<std::string, std::uint16_t> nodeObjects; // node name -> object index
    std::map<const aiNode*, std::uint16_t> nodeIndex;
    const aiAnimation* animation = nullptr;
    double ticksPerMs = 1.0;
    int geometryCount = 0;
    bool gltfFov = false;
    std::vector<std::string> objectNames;

    Importer(SceneProject& p)
        : project(p)
    {
    }

    void warn(const std::string& text) { project.warnings.push_back(text); }

    std::uint16_t addObject(const ObjectRecord& object, const std::string& label)
    {
        if (file.objects.size() >= 65535)
            throw std::string("the model has more than 65535 objects");
        file.objects.push_back(object);
        objectNames.push_back(label);
        return std::uint16_t(file.objects.size() - 1);
    }

    // --- materials ---
    void importMaterials()
    {
        for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
            const aiMaterial* m = scene->mMaterials[i];
            scenefile::MaterialRecord record;
            aiString materialName;
            if (m->Get(AI_MATKEY_NAME, materialName) == AI_SUCCESS)
                record.name = materialName.C_Str();
            if (record.name.size() > 255) {
                warn("material name \"" + record.name.substr(0, 40) + "...\" shortened to 255 bytes");
                record.name.resize(255);
            }
            aiColor4D diffuse(1, 1, 1, 1), ambient(1, 1, 1, 1), specular(0, 0, 0, 1), emissive(0, 0, 0, 1);
            if (m->Get(AI_MATKEY_BASE_COLOR, diffuse) != AI_SUCCESS)
                m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
            if (m->Get(AI_MATKEY_COLOR_AMBIENT, ambient) != AI_SUCCESS || (ambient.r == 0 && ambient.g == 0 && ambient.b == 0))
                ambient = diffuse;
            auto toBytes = [](const aiColor4D& c, std::uint8_t out[3]) {
                const float v[3] = { c.r, c.g, c.b };
                for (int k = 0; k < 3; ++k)
                    out[k] = std::uint8_t(std::lround(std::clamp(v[k], 0.0f, 1.0f) * 255.0f));
            };
            toBytes(diffuse, record.diffuse);
            toBytes(ambient, record.ambient);
            float opacity = diffuse.a;
            float explicitOpacity = 1.0f;
            if (m->Get(AI_MATKEY_OPACITY, explicitOpacity) == AI_SUCCESS)
                opacity = std::min(opacity, explicitOpacity);
            if (opacity < 0.999f) {
                record.opacity.keys = { scenefile::Key1 { 0, 0, opacity, 0, 0 } };
                warn("material \"" + record.name
                    + "\" is translucent: the scene file keeps its opacity, but blending needs a material "
                      "override with a blend mode in scenes.bin");
            }
            if (m->Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS && (specular.r > 0 || specular.g > 0 || specular.b > 0))
                warn("material \"" + record.name + "\": its specular colour is not held by scene files (scenes.bin overrides can set it)");
            if (m->Get(AI_MATKEY_COLOR_EMISSIVE, emissive) == AI_SUCCESS && (emissive.r > 0 || emissive.g > 0 || emissive.b > 0))
                warn("material \"" + record.name + "\": its emissive colour is not held by scene files (scenes.bin overrides can set it)");
            record.texture = firstTexture(m, record.name, i);
            project.addTexture(record.texture);
            file.materials.push_back(record);
        }
    }

    std::string firstTexture(const aiMaterial* m, const std::string& materialName, unsigned index)
    {
        const aiTextureType order[] = { aiTextureType_BASE_COLOR, aiTextureType_DIFFUSE };
        aiString path;
        bool found = false;
        for (aiTextureType type : order) {
            if (m->GetTextureCount(type) > 0 && m->GetTexture(type, 0, &path) == AI_SUCCESS) {
                found = true;
                if (m->GetTextureCount(type) > 1)
                    warn("material \"" + materialName + "\": only its first texture is kept");
                break;
            }
        }
        for (int type = aiTextureType_NONE + 1; type <= AI_TEXTURE_TYPE_MAX; ++type) {
            if (type == aiTextureType_BASE_COLOR || type == aiTextureType_DIFFUSE)
                continue;
            if (m->GetTextureCount(aiTextureType(type)) > 0) {
                warn("material \"" + materialName + "\": textures of type " + std::to_string(type)
                    + " (not colour) are not held by scene files");
                break;
            }
        }
        if (!found)
            return "";
        std::string texture = path.C_Str();
        if (const aiTexture* embedded = scene->GetEmbeddedTexture(path.C_Str())) {
            if (embedded->mHeight != 0) {
                warn("material \"" + materialName + "\": its embedded raw texture is not written");
                return "";
            }
            std::string hint = embedded->achFormatHint;
            if (hint.empty())
                hint = "bin";
            texture = name + "_texture" + std::to_string(index) + "." + hint;
            outputFiles[texture] = std::vector<std::uint8_t>(reinterpret_cast<const std::uint8_t*>(embedded->pcData),
                reinterpret_cast<const std::uint8_t*>(embedded->pcData) + embedded->mWidth);
            return texture;
        }
        texture = std::filesystem::path(texture).filename().string();
        if (texture.size() > 255) {
            warn("texture name of material \"" + materialName + "\" is longer than 255 bytes: dropped");
            return "";
        }
        return texture;
    }

    // --- meshes ---
    struct Piece {
        std::vector<unsigned> faces;
        std::vector<unsigned> bones; // mesh bone indices, at most four
    };

    // Splits a mesh's triangles into pieces under the vertex, triangle and bone
    // limits. A triangle touching more than four bones keeps its four strongest.
    std::vector<Piece> splitMesh(const aiMesh* mesh, std::vector<std::vector<std::pair<unsigned, float>>>& weights)
    {
        std::vector<Piece> pieces(1);
        std::set<unsigned> pieceVertices;
        bool reduced = false;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            std::set<unsigned> faceBones;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                for (const auto& [bone, weight] : weights[face.mIndices[k]])
                    faceBones.insert(bone);
            if (faceBones.size() > 4) {
                // Keep the four bones with the largest summed weight in this triangle.
                std::map<unsigned, float> sums;
                for (unsigned k = 0; k < face.mNumIndices; ++k)
                    for (const auto& [bone, weight] : weights[face.mIndices[k]])
                        sums[bone] += weight;
                std::vector<std::pair<float, unsigned>> order;
                for (const auto& [bone, sum] : sums)
                    order.push_back({ -sum, bone });
                std::sort(order.begin(), order.end());
                faceBones.clear();
                for (int b = 0; b < 4; ++b)
                    faceBones.insert(order[b].second);
                for (unsigned k = 0; k < face.mNumIndices; ++k) {
                    auto& w = weights[face.mIndices[k]];
                    std::erase_if(w, [&](const auto& entry) { return !faceBones.count(entry.first); });
                }
                reduced = true;
            }
            Piece* piece = &pieces.back();
            std::set<unsigned> bones(piece->bones.begin(), piece->bones.end());
            bones.insert(faceBones.begin(), faceBones.end());
            std::size_t newVertices = 0;
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                newVertices += pieceVertices.count(face.mIndices[k]) ? 0 : 1;
            if (bones.size() > 4 || pieceVertices.size() + newVertices > 65535
                || piece->faces.size() + 1 > options.maxTrianglesPerGeometry) {
                pieces.emplace_back();
                piece = &pieces.back();
                pieceVertices.clear();
                bones = faceBones;
            }
            piece->faces.push_back(f);
            piece->bones.assign(bones.begin(), bones.end());
            for (unsigned k = 0; k < face.mNumIndices; ++k)
                pieceVertices.insert(face.mIndices[k]);
        }
        if (reduced)
            warn("mesh \"" + std::string(mesh->mName.C_Str())
                + "\": triangles touched by more than four bones keep only their four strongest");
        return pieces;
    }

    std::map<std::string, std::vector<std::uint8_t>> outputFiles;

    void importMeshes(const aiNode* node, std::uint16_t parent)
    {
        for (unsigned n = 0; n < node->mNumMeshes; ++n) {
            const unsigned meshIndex = node->mMeshes[n];
            const aiMesh* mesh = scene->mMeshes[meshIndex];
            if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) {
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\" has only points or lines: not imported");
                continue;
            }
            if (mesh->mPrimitiveTypes & (aiPrimitiveType_POINT | aiPrimitiveType_LINE))
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": its points and lines are dropped");
            if (!mesh->HasTextureCoords(0))
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\" has no texture coordinates: 0, 0 written");
            if (mesh->GetNumUVChannels() > 1)
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": only its first texture coordinate set is kept");
            if (mesh->GetNumColorChannels() > 0)
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": vertex colours are not held by geometry files");
            if (mesh->mNumAnimMeshes > 0)
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": morph targets are not held by scene files");

            std::vector<std::vector<std::pair<unsigned, float>>> weights(mesh->mNumVertices);
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                for (unsigned w = 0; w < bone->mNumWeights; ++w)
                    if (bone->mWeights[w].mWeight > 0 && bone->mWeights[w].mVertexId < mesh->mNumVertices)
                        weights[bone->mWeights[w].mVertexId].push_back({ b, bone->mWeights[w].mWeight });
            }
            const bool skinned = mesh->mNumBones > 0;
            const auto pieces = splitMesh(mesh, weights);
            if (pieces.size() > 1)
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\" split into " + std::to_string(pieces.size())
                    + " geometries (" + (skinned ? "four bones" : "16-bit index limit") + ")");
            bool unweighted = false;
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                const Piece& piece = pieces[p];
                GeometryFile g;
                std::map<unsigned, std::uint16_t> remap;
                for (unsigned f : piece.faces) {
                    const aiFace& face = mesh->mFaces[f];
                    for (unsigned k = 0; k < 3; ++k) {
                        const unsigned v = face.mIndices[k];
                        auto [it, inserted] = remap.try_emplace(v, std::uint16_t(g.positions.size()));
                        if (inserted) {
                            g.positions.push_back(toVector(mesh->mVertices[v]));
                            g.normals.push_back(mesh->HasNormals() ? toVector(mesh->mNormals[v]) : D3DXVECTOR3(0, 1, 0));
                            if (mesh->HasTextureCoords(0)) {
                                g.uvs.push_back(mesh->mTextureCoords[0][v].x);
                                g.uvs.push_back(mesh->mTextureCoords[0][v].y);
                            } else {
                                g.uvs.push_back(0.0f);
                                g.uvs.push_back(0.0f);
                            }
                            if (skinned) {
                                // Weights of the piece's first three bones; the
                                // device gives the last bone what remains of 1.
                                float w[4] = { 0, 0, 0, 0 };
                                float total = 0;
                                for (const auto& [bone, weight] : weights[v]) {
                                    const auto slot = std::find(piece.bones.begin(), piece.bones.end(), bone) - piece.bones.begin();
                                    if (slot < 4) {
                                        w[slot] += weight;
                                        total += weight;
                                    }
                                }
                                if (total <= 0) {
                                    unweighted = true;
                                    total = 1;
                                }
                                const std::size_t used = piece.bones.size();
                                D3DXVECTOR3 stored(0, 0, 0);
                                float* out[3] = { &stored.x, &stored.y, &stored.z };
                                for (std::size_t s = 0; s + 1 < used && s < 3; ++s)
                                    *out[s] = w[s] / total;
                                g.weights.push_back(stored);
                            }
                        }
                        g.indices.push_back(it->second);
                    }
                }
                std::string geometryName = name + "_" + std::to_string(geometryCount++) + ".geo";
                ObjectRecord object;
                object.kind = std::uint8_t(skinned ? ObjectKind::SkinnedMesh : ObjectKind::Mesh);
                object.parent = parent;
                object.material = std::uint16_t(mesh->mMaterialIndex < scene->mNumMaterials ? mesh->mMaterialIndex : 0xFFFF);
                object.geometry = geometryName;
                for (unsigned b : piece.bones) {
                    const aiBone* bone = mesh->mBones[b];
                    const auto it = nodeObjects.find(bone->mName.C_Str());
                    if (it == nodeObjects.end())
                        throw std::string("bone \"") + bone->mName.C_Str() + "\" names no node";
                    scenefile::BoneRecord record(it->second);
                    record.offset = decompose(bone->mOffsetMatrix, "bone \"" + std::string(bone->mName.C_Str()) + "\" offset");
                    object.bones.push_back(record);
                }
                project.geometries[geometryName] = std::move(g);
                addObject(object, std::string(mesh->mName.C_Str()) + (pieces.size() > 1 ? "#" + std::to_string(p) : ""));
            }
            if (unweighted)
                warn("mesh \"" + std::string(mesh->mName.C_Str()) + "\": vertices without bone weights follow the piece's last bone");
        }
    }

    BaseTransform decompose(const aiMatrix4x4& m, const std::string& what)
    {
        aiVector3D scaling, position;
        aiQuaternion rotation;
        m.Decompose(scaling, rotation, position);
        BaseTransform base;
        base.position = toVector(position);
        base.scale = toVector(scaling);
        setRotation(base, rotation);
        // A shear cannot be held: compare the recomposition with the matrix.
        const aiMatrix4x4 back(scaling, rotation, position);
        float error = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                error = std::max(error, std::fabs(back[r][c] - m[r][c]));
        float size = 1e-3f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                size = std::max(size, std::fabs(m[r][c]));
        if (error > 1e-3f * size)
            warn(what + " has a shear, which scene files cannot hold");
        return base;
    }

    // --- nodes, cameras, lights ---
    void importNode(const aiNode* node, std::uint16_t parent)
    {
        ObjectRecord object;
        object.kind = std::uint8_t(ObjectKind::Dummy);
        object.parent = parent;
        object.base = decompose(node->mTransformation, "node \"" + std::string(node->mName.C_Str()) + "\"");
        const std::uint16_t index = addObject(object, node->mName.C_Str());
        if (!nodeObjects.emplace(node->mName.C_Str(), index).second)
            warn("two nodes are named \"" + std::string(node->mName.C_Str())
                + "\": bones, cameras, lights and animations naming it use the first");
        nodeIndex[node] = index;
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            importNode(node->mChildren[c], index);
    }

    // Meshes come after all nodes, so that bones can name any node.
    void importNodeContents(const aiNode* node)
    {
        const std::uint16_t index = nodeIndex.at(node);
        importMeshes(node, index);
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            importNodeContents(node->mChildren[c]);
    }

    std::uint16_t addTarget(std::uint16_t parent, const D3DXVECTOR3& position, const std::string& label)
    {
        ObjectRecord target;
        target.kind = std::uint8_t(ObjectKind::Dummy);
        target.parent = parent;
        target.base.position = position;
        return addObject(target, label + " target");
    }

    void importCameras()
    {
        for (unsigned i = 0; i < scene->mNumCameras; ++i) {
            const aiCamera* camera = scene->mCameras[i];
            const auto it = nodeObjects.find(camera->mName.C_Str());
            if (it == nodeObjects.end()) {
                warn("camera \"" + std::string(camera->mName.C_Str()) + "\" belongs to no node: not imported");
                continue;
            }
            if (camera->mOrthographicWidth > 0)
                warn("camera \"" + std::string(camera->mName.C_Str()) + "\" is orthographic: imported as a perspective camera");
            ObjectRecord record;
            record.kind = std::uint8_t(ObjectKind::Camera);
            record.parent = it->second;
            record.base.position = toVector(camera->mPosition);
            const float aspect = camera->mAspect > 0 ? camera->mAspect : 4.0f / 3.0f;
            // Cameras here keep the whole vertical angle. Assimp documents half the
            // horizontal angle, but its glTF reader stores yfov times the aspect ratio.
            record.fov = gltfFov ? camera->mHorizontalFOV / aspect
                                 : 2.0f * std::atan(std::tan(camera->mHorizontalFOV) / aspect);
            record.far = camera->mClipPlaneFar > 0 ? camera->mClipPlaneFar : 1000.0f;
            if (std::fabs(camera->mClipPlaneNear - 1.0f) > 1e-3f)
                warn("camera \"" + std::string(camera->mName.C_Str()) + "\": the near plane is always 1.0 here, not "
                    + std::to_string(camera->mClipPlaneNear));
            aiVector3D look = camera->mLookAt;
            look.Normalize();
            const std::uint16_t target = addTarget(it->second, toVector(camera->mPosition + look * 10.0f), camera->mName.C_Str());
            record.target = target;
            addObject(record, camera->mName.C_Str());
            checkUp(camera, it->second);
        }
    }

    // Cameras here are aimed with the world's up axis; a rolled camera loses its roll.
    void checkUp(const aiCamera* camera, std::uint16_t)
    {
        const aiNode* node = scene->mRootNode->FindNode(camera->mName);
        aiMatrix4x4 global;
        for (const aiNode* n = node; n; n = n->mParent)
            global = n->mTransformation * global;
        aiMatrix3x3 rotation(global);
        aiVector3D up = rotation * camera->mUp, look = rotation * camera->mLookAt;
        up.Normalize();
        look.Normalize();
        aiVector3D worldUp(0, 1, 0);
        aiVector3D right = worldUp ^ look;
        if (right.Length() < 1e-3f)
            return;
        right.Normalize();
        const aiVector3D expected = look ^ right;
        if ((expected - up).Length() > 0.02f)
            warn("camera \"" + std::string(camera->mName.C_Str()) + "\" is rolled; cameras here are aimed with the world's "
                + "up axis and keep no roll from the model");
    }

    void importLights()
    {
        for (unsigned i = 0; i < scene->mNumLights; ++i) {
            const aiLight* light = scene->mLights[i];
            const std::string lightName = light->mName.C_Str();
            const auto it = nodeObjects.find(lightName);
            if (it == nodeObjects.end()) {
                warn("light \"" + lightName + "\" belongs to no node: not imported");
                continue;
            }
            ObjectRecord record;
            record.parent = it->second;
            record.base.position = toVector(light->mPosition);
            record.colour = D3DXVECTOR3(light->mColorDiffuse.r, light->mColorDiffuse.g, light->mColorDiffuse.b);
            aiVector3D direction = light->mDirection;
            if (direction.Length() > 0)
                direction.Normalize();
            switch (light->mType) {
            case aiLightSource_POINT:
                record.kind = std::uint8_t(ObjectKind::PointLight);
                break;
            case aiLightSource_SPOT:
                record.kind = std::uint8_t(ObjectKind::SpotLight);
                // Assimp gives the angles from the axis; the device wants whole cone angles.
                record.theta = 2.0f * light->mAngleInnerCone;
                record.phi = 2.0f * light->mAngleOuterCone;
                break;
            case aiLightSource_DIRECTIONAL:
                record.kind = std::uint8_t(ObjectKind::DirectionalLight);
                break;
            default:
                warn("light \"" + lightName + "\" is neither a point, spot nor directional light: not imported");
                continue;
            }
            if (light->mType != aiLightSource_DIRECTIONAL
                && (light->mAttenuationLinear != 0 || light->mAttenuationQuadratic != 0 || light->mAttenuationConstant != 1))
                warn("light \"" + lightName + "\": its attenuation is not held (lights here do not fade with distance)");
            if (light->mType != aiLightSource_POINT)
                record.target = addTarget(it->second, toVector(light->mPosition + direction * 10.0f), lightName);
            addObject(record, lightName);
        }
    }

    void addDefaultCamera()
    {
        warn("the model has no camera: a camera looking at the origin from (0, 0, -10) is added");
        const std::uint16_t target = addTarget(0xFFFF, D3DXVECTOR3(0, 0, 0), "default camera");
        ObjectRecord camera;
        camera.kind = std::uint8_t(ObjectKind::Camera);
        camera.base.position = D3DXVECTOR3(0, 0, -10);
        camera.target = target;
        camera.fov = 0.785398f;
        camera.far = 10000.0f;
        addObject(camera, "default camera");
    }

    // --- animation ---
    std::int32_t toMs(double ticks) const { return std::int32_t(std::llround(ticks / ticksPerMs)); }

    template <typename Key> std::vector<std::pair<std::int32_t, const Key*>> keyTimes(const Key* keys, unsigned count, bool& merged)
    {
        std::vector<std::pair<std::int32_t, const Key*>> out;
        for (unsigned k = 0; k < count; ++k) {
            const std::int32_t t = toMs(keys[k].mTime);
            if (!out.empty() && t <= out.back().first) {
                merged = true;
                continue;
            }
            out.push_back({ t, &keys[k] });
        }
        return out;
    }

    static void straight(scenefile::Track3& track)
    {
        for (std::size_t i = 0; i + 1 < track.keys.size(); ++i) {
            const D3DXVECTOR3 a = track.keys[i].value, b = track.keys[i + 1].value;
            track.keys[i].control1 = a + (b - a) * (1.0f / 3.0f);
            track.keys[i].control2 = a + (b - a) * (2.0f / 3.0f);
        }
    }

    void importAnimation()
    {
        if (scene->mNumAnimations == 0)
            return;
        animation = scene->mAnimations[0];
        if (scene->mNumAnimations > 1)
            warn("the model has " + std::to_string(scene->mNumAnimations)
                + " animations; a scene holds one timeline, so only the first (\"" + animation->mName.C_Str()
                + "\") is imported");
        const double ticksPerSecond = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : 25.0;
        ticksPerMs = ticksPerSecond / 1000.0;
        if (animation->mNumMeshChannels > 0 || animation->mNumMorphMeshChannels > 0)
            warn("mesh and morph animations are not held by scene files");
        bool merged = false;
        for (unsigned c = 0; c < animation->mNumChannels; ++c) {
            const aiNodeAnim* channel = animation->mChannels[c];
            const auto it = nodeObjects.find(channel->mNodeName.C_Str());
            if (it == nodeObjects.end()) {
                warn(std::string("animation channel of \"") + channel->mNodeName.C_Str() + "\" names no node");
                continue;
            }
            if (channel->mPreState != aiAnimBehaviour_DEFAULT || channel->mPostState != aiAnimBehaviour_DEFAULT)
                if (channel->mPreState == aiAnimBehaviour_REPEAT || channel->mPostState == aiAnimBehaviour_REPEAT)
                    warn(std::string("channel of \"") + channel->mNodeName.C_Str() + "\" repeats; scene files hold it once");
            ObjectRecord& object = file.objects[it->second];
            // Positions and scales are interpolated linearly: straight Bezier segments hold them exactly.
            if (channel->mNumPositionKeys > 1) {
                for (const auto& [t, key] : keyTimes(channel->mPositionKeys, channel->mNumPositionKeys, merged))
                    object.tm.position.keys.push_back(Key3 { t, 0, toVector(key->mValue), {}, {} });
                straight(object.tm.position);
            } else if (channel->mNumPositionKeys == 1) {
                object.base.position = toVector(channel->mPositionKeys[0].mValue);
            }
            if (channel->mNumScalingKeys > 1) {
                for (const auto& [t, key] : keyTimes(channel->mScalingKeys, channel->mNumScalingKeys, merged))
                    object.tm.scale.keys.push_back(Key3 { t, 0, toVector(key->mValue), {}, {} });
                straight(object.tm.scale);
            } else if (channel->mNumScalingKeys == 1) {
                object.base.scale = toVector(channel->mScalingKeys[0].mValue);
            }
            if (channel->mNumRotationKeys > 1)
                importRotation(object, channel, merged);
            else if (channel->mNumRotationKeys == 1)
                setRotation(object.base, channel->mRotationKeys[0].mValue);
        }
        if (merged)
            warn("keys closer than a millisecond were merged (key times here are whole milliseconds)");
    }

    // Spherical interpolation is resampled into Euler keys close enough to follow it;
    // angles are unwrapped so that no segment turns the long way round.
    void importRotation(ObjectRecord& object, const aiNodeAnim* channel, bool& merged)
    {
        const auto keys = keyTimes(channel->mRotationKeys, channel->mNumRotationKeys, merged);
        auto& track = object.tm.rotation.keys;
        D3DXVECTOR3 previous(0, 0, 0);
        auto add = [&](std::int32_t t, const aiQuaternion& q) {
            previous = eulerFromMatrix(rotationMatrix(q), previous);
            if (!track.empty() && t <= track.back().time)
                return;
            track.push_back(Key3 { t, 0, previous, {}, {} });
        };
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const aiQuaternion& q0 = keys[k].second->mValue;
            add(keys[k].first, q0);
            if (k + 1 == keys.size())
                break;
            const aiQuaternion& q1 = keys[k + 1].second->mValue;
            const float dot = std::fabs(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w);
            const float angle = 2.0f * std::acos(std::min(1.0f, dot));
            const int steps = std::max(1, int(std::ceil(angle / options.maxRotationStep)));
            const std::int32_t t0 = keys[k].first, t1 = keys[k + 1].first;
            for (int s = 1; s < steps; ++s) {
                const std::int32_t t = t0 + std::int32_t(std::llround(double(t1 - t0) * s / steps));
                if (t <= t0 || t >= t1)
                    continue;
                aiQuaternion q;
                aiQuaternion::Interpolate(q, q0, q1, float(t - t0) / float(t1 - t0));
                add(t, q);
            }
        }
        straight(object.tm.rotation);
    }

    void run(const std::string& path)
    {
        name = options.name.empty() ? std::filesystem::path(path).stem().string() : options.name;
        std::string extension = std::filesystem::path(path).extension().string();
        for (char& c : extension)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        gltfFov = extension == ".gltf" || extension == ".glb";
        if (name.empty() || name.size() > 200)
            throw std::string("the scene name must have 1 to 200 bytes");
        importMaterials();
        importNode(scene->mRootNode, 0xFFFF);
        importNodeContents(scene->mRootNode);
        importCameras();
        importLights();
        bool haveCamera = false;
        for (const auto& object : file.objects)
            haveCamera = haveCamera || ObjectKind(object.kind) == ObjectKind::Camera;
        if (!haveCamera)
            addDefaultCamera();
        importAnimation();

        SceneProjectScene result;
        result.entry.name = name + ".scn";
        result.file = std::move(file);
        project.scenes.push_back(std::move(result));
        std::string list;
        for (std::size_t i = 0; i < objectNames.size(); ++i) {
            const auto& o = project.scenes.back().file.objects[i];
            list += std::to_string(i) + " " + std::to_string(o.kind) + " "
                + (o.parent == 0xFFFF ? std::string("-") : std::to_string(o.parent)) + " " + objectNames[i] + "\n";
        }
        outputFiles[name + "_objects.txt"] = std::vector<std::uint8_t>(list.begin(), list.end());
    }
};

} // namespace

bool importModel(const std::string& path, const ImportOptions& options, SceneProject& project, std::string& error)
{
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_LBW_MAX_WEIGHTS, 4);
    const unsigned flags = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals
        | aiProcess_LimitBoneWeights | aiProcess_SortByPType | aiProcess_ConvertToLeftHanded
        | aiProcess_ValidateDataStructure;
    const aiScene* scene = importer.ReadFile(path, flags);
    if (!scene || !scene->mRootNode) {
        error = "cannot import " + path + ": " + importer.GetErrorString();
        return false;
    }
    if (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)
        project.warnings.push_back("Assimp reports the model as incomplete");
    Importer run(project);
    run.scene = scene;
    run.options = options;
    try {
        run.run(path);
    } catch (const std::string& text) {
        error = path + ": " + text;
        return false;
    }
    project.extraFiles.insert(run.outputFiles.begin(), run.outputFiles.end());
    return true;
}

#endif
