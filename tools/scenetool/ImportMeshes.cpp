// Splitting meshes into geometry files.
#include "ImportMeshes.h"

#include "BoneGroups.h"

#include <assimp/mesh.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

constexpr std::size_t maxBlendBones = 4;
// The highest index in a full piece is 65534, so the 16-bit casts in makePiece can't wrap.
constexpr std::size_t maxVertices = 65535;

using VertexWeights = std::vector<std::vector<std::pair<unsigned, float>>>;

// Turns Assimp's list of vertices per bone into a list of bones per vertex. Weights of zero or
// less are left out so that they don't use up one of a triangle's four bones, and vertex numbers
// past the end are skipped because they would index outside the array.
VertexWeights weightsOf(const aiMesh& mesh)
{
    VertexWeights weights(mesh.mNumVertices);
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        for (unsigned w = 0; w < bone->mNumWeights; ++w)
            if (bone->mWeights[w].mWeight > 0 && bone->mWeights[w].mVertexId < mesh.mNumVertices)
                weights[bone->mWeights[w].mVertexId].push_back({ b, bone->mWeights[w].mWeight });
    }
    return weights;
}

// Each triangle's bones. A triangle touching more than four keeps the four with the
// largest summed weight, and its vertices lose the others.
std::vector<std::vector<unsigned>> triangleBones(
    const aiMesh& mesh, const std::vector<unsigned>& faces, VertexWeights& weights, bool& reduced)
{
    std::vector<std::vector<unsigned>> out;
    for (unsigned f : faces) {
        const aiFace& face = mesh.mFaces[f];
        std::map<unsigned, float> sums;
        for (unsigned k = 0; k < 3; ++k)
            for (const auto& [bone, weight] : weights[face.mIndices[k]])
                sums[bone] += weight;
        std::vector<std::pair<float, unsigned>> order;
        for (const auto& [bone, sum] : sums)
            order.push_back({ -sum, bone });
        // The sums are negated, so ascending order puts the heaviest bone first, and equal sums go
        // to the lower bone number. With sums of 1.2, 0.9, 0.5, 0.3 and 0.1, the bone with 0.1 is
        // cut.
        std::sort(order.begin(), order.end());
        if (order.size() > maxBlendBones) {
            order.resize(maxBlendBones);
            reduced = true;
            std::set<unsigned> kept;
            for (const auto& entry : order)
                kept.insert(entry.second);
            // Trims the shared weights in place. Later triangles that use these vertices see the
            // shorter lists, so the outcome depends on the order of faces. Earlier triangles may
            // still list a bone their vertex has lost, but a vertex's bones always stay within its
            // triangles' lists.
            for (unsigned k = 0; k < 3; ++k)
                std::erase_if(weights[face.mIndices[k]], [&](const auto& e) { return !kept.count(e.first); });
        }
        std::vector<unsigned> bones;
        for (const auto& entry : order)
            bones.push_back(entry.second);
        std::sort(bones.begin(), bones.end());
        // One entry per element of `faces`, in the same order; splitMesh relies on this to get
        // back to face numbers. The list is empty if no corner has a weight.
        out.push_back(std::move(bones));
    }
    return out;
}

// Cuts a group's triangles into runs under the vertex and triangle limits.
std::vector<std::vector<unsigned>> underLimits(
    const aiMesh& mesh, const std::vector<unsigned>& faces, std::uint32_t maxTriangles)
{
    // Starts with one run so that back() is valid. If there are no faces, that run stays empty and
    // splitMesh skips it.
    std::vector<std::vector<unsigned>> runs(1);
    std::set<unsigned> vertices;
    for (unsigned f : faces) {
        const aiFace& face = mesh.mFaces[f];
        std::size_t added = 0;
        for (unsigned k = 0; k < 3; ++k)
            added += vertices.count(face.mIndices[k]) ? 0 : 1;
        // A corner counts only if its vertex is new to the run. After a cut the set starts empty,
        // so a vertex used on both sides is counted, and later written, once in each piece.
        if (vertices.size() + added > maxVertices || runs.back().size() + 1 > maxTriangles) {
            runs.emplace_back();
            vertices.clear();
        }
        runs.back().push_back(f);
        for (unsigned k = 0; k < 3; ++k)
            vertices.insert(face.mIndices[k]);
    }
    return runs;
}

// The blend weights of one vertex in a piece: the first three bones' shares; the
// device gives the last bone what remains of 1.
D3DXVECTOR3 blendWeights(const std::vector<std::pair<unsigned, float>>& weights,
    const std::vector<unsigned>& bones, bool& unweighted)
{
    float w[maxBlendBones] = { 0, 0, 0, 0 };
    float total = 0;
    for (const auto& [bone, weight] : weights) {
        // The position in the piece's bone list is the weight slot, so `bones` must be in the
        // order the piece is drawn with.
        const auto slot = std::size_t(std::find(bones.begin(), bones.end(), bone) - bones.begin());
        if (slot < maxBlendBones) {
            w[slot] += weight;
            total += weight;
        }
    }
    // Avoids dividing by zero. The stored shares are then all 0, which leaves the full weight to
    // the last bone.
    if (total <= 0) {
        unweighted = true;
        total = 1;
    }
    D3DXVECTOR3 stored(0, 0, 0);
    float* out[3] = { &stored.x, &stored.y, &stored.z };
    // Dividing by the total makes up for weights that were cut. For bones 2, 5, 7 with weight 1 on
    // bone 5 and 3 on bone 7, it stores 0, 0.25, 0, and the last bone gets the remaining 0.75.
    for (std::size_t s = 0; s + 1 < bones.size() && s < 3; ++s)
        *out[s] = w[s] / total;
    return stored;
}

MeshPiece makePiece(const aiMesh& mesh, const std::vector<unsigned>& faces, std::vector<unsigned> bones,
    const VertexWeights& weights, bool& unweighted)
{
    MeshPiece piece;
    piece.bones = std::move(bones);
    scenefile::GeometryFile& g = piece.geometry;
    std::map<unsigned, std::uint16_t> remap;
    for (unsigned f : faces) {
        for (unsigned k = 0; k < 3; ++k) {
            const unsigned v = mesh.mFaces[f].mIndices[k];
            // The next free position becomes the vertex's new index: faces 10, 11, 12 and 12, 11,
            // 13 become 0, 1, 2 and 2, 1, 3.
            const auto [it, inserted] = remap.try_emplace(v, std::uint16_t(g.positions.size()));
            g.indices.push_back(it->second);
            // A vertex's data is appended once, on first use, which keeps positions, normals, uv
            // pairs and weights in step.
            if (!inserted)
                continue;
            const aiVector3D& p = mesh.mVertices[v];
            g.positions.push_back(D3DXVECTOR3(p.x, p.y, p.z));
            const aiVector3D n = mesh.HasNormals() ? mesh.mNormals[v] : aiVector3D(0, 1, 0);
            g.normals.push_back(D3DXVECTOR3(n.x, n.y, n.z));
            const aiVector3D uv = mesh.HasTextureCoords(0) ? mesh.mTextureCoords[0][v] : aiVector3D(0, 0, 0);
            g.uvs.push_back(uv.x);
            g.uvs.push_back(uv.y);
            // Meshes without bones leave the weights empty.
            if (mesh.mNumBones > 0)
                g.weights.push_back(blendWeights(weights[v], piece.bones, unweighted));
        }
    }
    return piece;
}

} // namespace

MeshSplit splitMesh(const aiMesh& mesh, BoneGrouping grouping, std::uint32_t maxTrianglesPerGeometry)
{
    MeshSplit split;
    // Points, lines and larger polygons are left out, since the helpers read exactly three indices
    // per face.
    std::vector<unsigned> faces;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f)
        if (mesh.mFaces[f].mNumIndices == 3)
            faces.push_back(f);
    VertexWeights weights = weightsOf(mesh);
    std::vector<BoneGroup> groups;
    if (mesh.mNumBones == 0) {
        groups.push_back(BoneGroup { {}, faces });
    } else {
        // Has to run before any piece is made, because it trims the weights that makePiece reads.
        const auto bones = triangleBones(mesh, faces, weights, split.reducedBones);
        groups
            = grouping == BoneGrouping::Packed ? packBoneGroups(bones, maxBlendBones) : groupByBoneSet(bones);
        // The groupers number triangles by their place in `faces`. With faces 0, 2, 5, triangle 1
        // is turned back into face 2.
        for (BoneGroup& group : groups)
            for (unsigned& t : group.triangles)
                t = faces[t];
    }
    // Runs cut from one group each get the group's full bone list. The limit is raised to at least
    // 1, so a setting of 0 gives one triangle per piece.
    for (const BoneGroup& group : groups)
        for (const auto& run :
            underLimits(mesh, group.triangles, std::max<std::uint32_t>(1, maxTrianglesPerGeometry)))
            if (!run.empty())
                split.pieces.push_back(makePiece(mesh, run, group.bones, weights, split.unweightedVertices));
    return split;
}
