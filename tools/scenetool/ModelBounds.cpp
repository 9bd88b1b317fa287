// The bounds of a model in its rest pose and through its animation, and a camera that
// frames them.
#include "ModelBounds.h"

#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

using Globals = std::map<const aiNode*, aiMatrix4x4>;

// Expects at least one key, in ascending time order. Times outside the keys take the first or last
// value; between keys at 10 and 20, tick 15 blends with factor 0.5.
template <typename Key, typename Value, typename Blend>
Value valueAt(const Key* keys, unsigned count, double ticks, Blend blend)
{
    if (ticks <= keys[0].mTime)
        return keys[0].mValue;
    for (unsigned k = 0; k + 1 < count; ++k)
        if (ticks < keys[k + 1].mTime) {
            const double span = keys[k + 1].mTime - keys[k].mTime;
            // `blend` gets 0 when the span is not positive, which avoids a division by zero.
            return blend(
                keys[k].mValue, keys[k + 1].mValue, span > 0 ? float((ticks - keys[k].mTime) / span) : 0.0f);
        }
    return keys[count - 1].mValue;
}

// A node's transform at a time of the animation (its own when no channel moves it).
aiMatrix4x4 localAt(
    const aiNode* node, const std::map<std::string, const aiNodeAnim*>& channels, double ticks)
{
    const auto it = channels.find(node->mName.C_Str());
    if (it == channels.end())
        return node->mTransformation;
    const aiNodeAnim& c = *it->second;
    aiVector3D scaling, position;
    aiQuaternion rotation;
    // The rest transform supplies whichever of the three parts has no keys, so a channel with only
    // rotation keys keeps the node's own position and scaling.
    node->mTransformation.Decompose(scaling, rotation, position);
    auto lerp = [](const aiVector3D& a, const aiVector3D& b, float f) { return a + (b - a) * f; };
    auto slerp = [](const aiQuaternion& a, const aiQuaternion& b, float f) {
        aiQuaternion q;
        aiQuaternion::Interpolate(q, a, b, f);
        return q;
    };
    if (c.mNumPositionKeys)
        position = valueAt<aiVectorKey, aiVector3D>(c.mPositionKeys, c.mNumPositionKeys, ticks, lerp);
    if (c.mNumScalingKeys)
        scaling = valueAt<aiVectorKey, aiVector3D>(c.mScalingKeys, c.mNumScalingKeys, ticks, lerp);
    if (c.mNumRotationKeys)
        rotation = valueAt<aiQuatKey, aiQuaternion>(c.mRotationKeys, c.mNumRotationKeys, ticks, slerp);
    return aiMatrix4x4(scaling, rotation, position);
}

// Fills `out` with the node-to-world matrix of this node and all below it. The parent's matrix
// must be complete first, so children are visited after their node.
void globalMatrices(const aiNode* node, const aiMatrix4x4& parent,
    const std::map<std::string, const aiNodeAnim*>& channels, double ticks, Globals& out)
{
    const aiMatrix4x4 global = parent * localAt(node, channels, ticks);
    out[node] = global;
    for (unsigned c = 0; c < node->mNumChildren; ++c)
        globalMatrices(node->mChildren[c], global, channels, ticks, out);
}

// Skinned vertices as the bones place them: the weighted sum of bone global x
// offset; vertices without weights follow the mesh's node.
void addSkinned(const aiScene& scene, const aiMesh& mesh, const aiMatrix4x4& meshGlobal,
    const Globals& globals, ModelBounds& bounds)
{
    std::vector<aiVector3D> sum(mesh.mNumVertices, aiVector3D(0, 0, 0));
    std::vector<float> weight(mesh.mNumVertices, 0.0f);
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone& bone = *mesh.mBones[b];
        // A bone without a node pointer is matched by name. If that finds nothing, the lookup in
        // `globals` fails and the bone is skipped.
        const aiNode* node = bone.mNode ? bone.mNode : scene.mRootNode->FindNode(bone.mName);
        const auto it = globals.find(node);
        if (it == globals.end())
            continue;
        // The offset matrix takes a vertex from mesh space to the bone's space and the node's
        // matrix from there to the world, so `meshGlobal` must not be applied as well.
        const aiMatrix4x4 m = it->second * bone.mOffsetMatrix;
        for (unsigned w = 0; w < bone.mNumWeights; ++w) {
            const aiVertexWeight& vw = bone.mWeights[w];
            if (vw.mVertexId < mesh.mNumVertices && vw.mWeight > 0) {
                sum[vw.mVertexId] += (m * mesh.mVertices[vw.mVertexId]) * vw.mWeight;
                weight[vw.mVertexId] += vw.mWeight;
            }
        }
    }
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        // Dividing by the weight gathered corrects sums other than 1, for instance after a skipped
        // bone: with only 0.75 gathered, the undivided sum would lie pulled towards the origin.
        const aiVector3D p = weight[v] > 0 ? sum[v] / weight[v] : meshGlobal * mesh.mVertices[v];
        bounds.add(D3DXVECTOR3(p.x, p.y, p.z));
    }
}

void addPose(const aiScene& scene, const Globals& globals, ModelBounds& bounds)
{
    // A mesh used by several nodes is added once for each, under that node's matrix. The map's
    // order by pointer does not matter, since the box comes out the same in any order.
    for (const auto& [node, global] : globals) {
        for (unsigned n = 0; n < node->mNumMeshes; ++n) {
            const aiMesh& mesh = *scene.mMeshes[node->mMeshes[n]];
            if (mesh.mNumBones > 0) {
                addSkinned(scene, mesh, global, globals, bounds);
                continue;
            }
            for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
                const aiVector3D p = global * mesh.mVertices[v];
                bounds.add(D3DXVECTOR3(p.x, p.y, p.z));
            }
        }
    }
}

} // namespace

void ModelBounds::add(const D3DXVECTOR3& p)
{
    // A single infinite or NaN coordinate would spoil the box and the camera derived from it, so
    // such points are dropped.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return;
    // The first point sets both corners. Growing from the initial zeros would pull the origin in:
    // points at x 5 to 7 would give 0 to 7.
    if (empty) {
        min = max = p;
        empty = false;
        return;
    }
    min = D3DXVECTOR3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
    max = D3DXVECTOR3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
}

D3DXVECTOR3 ModelBounds::centre() const
{
    return (min + max) * 0.5f;
}

// Radius of the sphere around centre() through the box's corners: sides of 2, 4 and 4 halve to 1,
// 2 and 2 and give 3. The lower limit keeps a model of one point from having radius zero.
float ModelBounds::radius() const
{
    if (empty)
        return 1.0f;
    const D3DXVECTOR3 d = (max - min) * 0.5f;
    return std::max(1e-3f, std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

ModelBounds modelBounds(const aiScene& scene, const aiAnimation* animation, int samples)
{
    std::map<std::string, const aiNodeAnim*> channels;
    ModelBounds bounds;
    Globals globals;
    // `channels` is still empty here, so localAt returns each node's own transform and the time is
    // not used: this is the rest pose.
    globalMatrices(scene.mRootNode, aiMatrix4x4(), channels, 0, globals);
    addPose(scene, globals, bounds);
    if (!animation)
        return bounds;
    // emplace keeps the first channel when two name the same node.
    for (unsigned c = 0; c < animation->mNumChannels; ++c)
        channels.emplace(animation->mChannels[c]->mNodeName.C_Str(), animation->mChannels[c]);
    for (int s = 0; s <= samples; ++s) {
        globals.clear();
        // `samples` is a divisor and must be at least 1. The duration is a double, so the division
        // is not truncated: 48 ticks in 24 samples are posed at 0, 2, 4 and so on to 48, both ends
        // included.
        globalMatrices(scene.mRootNode, aiMatrix4x4(), channels, animation->mDuration * s / samples, globals);
        addPose(scene, globals, bounds);
    }
    return bounds;
}

FramingCamera frameBounds(const ModelBounds& bounds, float fov)
{
    const float r = bounds.radius();
    // The sine, not the tangent, gives the distance at which the cone of the view angle touches
    // the sphere; 1.05 adds a margin. `fov` is in radians: at 60 degrees, radius 3 gives 3 / 0.5 *
    // 1.05 = 6.3, while radius 0.5 gives 1.05 and is raised to 1.5.
    const float distance = std::max(r / std::sin(fov * 0.5f) * 1.05f, r + 1.0f);
    FramingCamera camera;
    camera.at = bounds.centre();
    // A little above the front, so that a box shows its top as well as its face.
    const float elevation = 20.0f * 3.14159265f / 180.0f;
    // Sine and cosine form a unit vector, so the eye is exactly `distance` from the centre despite
    // the tilt.
    camera.eye = camera.at + D3DXVECTOR3(0, std::sin(elevation), -std::cos(elevation)) * distance;
    // The sphere's far side lies at distance + r; twice that keeps it inside the far plane for
    // models too large for 1000. With radius 1000 and 60 degrees, the distance is 2100 and the
    // plane 6200.
    camera.far = std::max(1000.0f, 2.0f * (distance + r));
    return camera;
}
