// How the visual kinds are culled against a view and drawn, and how lights hand
// themselves to the device.
#include "scene/SceneObjects.h"

#include "gpu/StateBlockRecorders.h"

#include <cmath>

namespace {

// Vertices the billboards and particles build on the CPU (FVF 0x112).
struct SpriteVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 32);

D3DXVECTOR3 translationOf(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

const D3DXMATRIX& identityMatrix()
{
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

// The sphere of radius R about the transform's origin against a view: visible unless
// wholly before the near plane at 1.0 or beside the frustum. Touching counts as
// visible. The radius is the length of (R, R, R) carried by the transform, which is
// conservative. `depth` gets the nearest view-space z of the sphere.
bool sphereInView(const D3DXMATRIX& transform, float radius, const D3DXMATRIX& view,
    const D3DXMATRIX& projection, float& depth)
{
    const D3DXVECTOR3 origin = translationOf(transform);
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &origin, &view);
    const D3DXVECTOR3 extent(radius, radius, radius);
    D3DXVECTOR3 carried;
    D3DXVec3TransformNormal(&carried, &extent, &transform);
    const float r = D3DXVec3Length(&carried);
    depth = c.z - r;
    if (c.z + r < 1.0f)
        return false;
    if (std::fabs(c.x) - r > c.z / projection._11)
        return false;
    return !(std::fabs(c.y) - r > c.z / projection._22);
}

void drawIndexed(const SceneDrawContext& context, const Geometry& geometry, UINT stride)
{
    IDirect3DDevice8& device = context.device;
    device.SetVertexShader(geometry.fvf);
    device.SetStreamSource(0, geometry.vertexBuffer, stride);
    device.SetIndices(geometry.indexBuffer, geometry.baseVertex);
    device.DrawIndexedPrimitive(
        D3DPT_TRIANGLELIST, 0, geometry.vertexCount, geometry.startIndex, geometry.indexCount / 3);
}

bool drawable(const Geometry* geometry, std::uint32_t fvf)
{
    // A geometry without triangles kept no buffers: there is nothing to draw.
    return geometry && geometry->fvf == fvf && geometry->vertexBuffer && geometry->indexBuffer
        && geometry->indexCount >= 3;
}

// The four corners (top-left, top-right, bottom-left, bottom-right as the camera
// sees them) of a square about `centre`, facing the viewer.
void spriteCorners(SpriteVertex (&corners)[4], const D3DXVECTOR3& centre, const D3DXVECTOR3& right,
    const D3DXVECTOR3& down, const D3DXVECTOR3& normal)
{
    corners[0] = { centre - right - down, normal, 0.0f, 0.0f };
    corners[1] = { centre + right - down, normal, 1.0f, 0.0f };
    corners[2] = { centre - right + down, normal, 0.0f, 1.0f };
    corners[3] = { centre + right + down, normal, 1.0f, 1.0f };
}

} // namespace

bool VisualObject::viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth)
{
    depth = view._13 * world._41 + view._23 * world._42 + view._33 * world._43 + view._43 * world._44;
    return true;
}

bool Mesh::viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth)
{
    if (!geometry)
        return false;
    return sphereInView(world, geometry->radius, view, projection, depth);
}

void Mesh::render(const SceneDrawContext& context)
{
    if (!drawable(geometry, geometryFvfRigid))
        return;
    context.device.SetTransform(D3DTS_WORLD, &world);
    vertexBlendStateBlocks().apply(context, 0);
    drawIndexed(context, *geometry, geometryVertexSize(geometryFvfRigid));
}

D3DXMATRIX SkinnedMesh::boneMatrix(std::size_t i) const
{
    D3DXMATRIX matrix;
    D3DXMatrixMultiply(&matrix, &bones[i].offset, &bones[i].object->world);
    return matrix;
}

bool SkinnedMesh::viewDepth(const D3DXMATRIX& view, const D3DXMATRIX& projection, float& depth)
{
    if (!geometry || bones.empty())
        return false;
    bool visible = false;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        float boneDepth = 0.0f;
        visible = sphereInView(boneMatrix(i), geometry->radius, view, projection, boneDepth) || visible;
        depth = i == 0 ? boneDepth : std::fmin(depth, boneDepth);
    }
    return visible;
}

void SkinnedMesh::render(const SceneDrawContext& context)
{
    if (!drawable(geometry, geometryFvfBlended))
        return;
    IDirect3DDevice8& device = context.device;
    const std::size_t count = std::min<std::size_t>(bones.size(), 4);
    for (std::size_t i = 0; i < 4; ++i) {
        const D3DXMATRIX matrix = i < count ? boneMatrix(i) : identityMatrix();
        device.SetTransform(D3DTS_WORLDMATRIX(UINT(i)), &matrix);
    }
    // One bone blends nothing (block 1 disables blending); n bones use n - 1 weights.
    vertexBlendStateBlocks().apply(context, count);
    drawIndexed(context, *geometry, geometryVertexSize(geometryFvfBlended));
}

void Billboard::render(const SceneDrawContext& context)
{
    IDirect3DDevice8& device = context.device;
    device.SetTransform(D3DTS_WORLD, &identityMatrix());
    const BillboardBasis& basis = context.basis;
    D3DXVECTOR3 right = basis.right * halfWidth;
    D3DXVECTOR3 down = basis.down * halfHeight;
    // The spin is the x angle of the last Euler evaluation (0 with a constant rotation).
    if (const float spin = tm.lastAngle; spin != 0.0f) {
        D3DXMATRIX rotation;
        D3DXMatrixRotationAxis(&rotation, &basis.towardViewer, spin);
        D3DXVec3TransformNormal(&right, &right, &rotation);
        D3DXVec3TransformNormal(&down, &down, &rotation);
    }
    SpriteVertex corners[4];
    spriteCorners(corners, translationOf(world), right, down, basis.towardViewer);
    vertexBlendStateBlocks().apply(context, 0);
    device.SetVertexShader(geometryFvfRigid);
    device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(SpriteVertex));
}

void ParticleSystem::render(const SceneDrawContext& context)
{
    simulate(context.random);
    IDirect3DDevice8& device = context.device;
    device.SetTransform(D3DTS_WORLD, &identityMatrix());
    const BillboardBasis& basis = context.basis;
    const D3DXVECTOR3 right = basis.right * particleSize;
    const D3DXVECTOR3 down = basis.down * particleSize;
    vertexBlendStateBlocks().apply(context, 0);
    device.SetVertexShader(geometryFvfRigid);
    SpriteVertex corners[4];
    for (const Particle& particle : particles) {
        spriteCorners(corners, particle.position, right, down, basis.towardViewer);
        device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof(SpriteVertex));
    }
}

void PointLight::apply(IDirect3DDevice8& device, DWORD lightIndex)
{
    light.Position = translationOf(world);
    device.SetLight(lightIndex, &light);
}

void AimedLight::apply(IDirect3DDevice8& device, DWORD lightIndex)
{
    const D3DXVECTOR3 position = translationOf(world);
    light.Position = position;
    // The loader refuses aimed lights without a target; not normalised, as given.
    if (target)
        light.Direction = translationOf(target->world) - position;
    device.SetLight(lightIndex, &light);
}
