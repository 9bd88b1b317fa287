// The visual kinds on the recording device: the sphere tests of meshes at their
// limits, skinned meshes with one and three bones, billboards facing the camera with
// their spin, and lights handed to the device.
#include "RecordingFixture.h"

#include "gpu/StateBlockRecorders.h"
#include "scene/Geometry.h"
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

D3DXMATRIX translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// A projection whose frustum sides are at |x| = z and |y| = z.
D3DXMATRIX squareProjection()
{
    D3DXMATRIX p = identity();
    p._11 = 1.0f;
    p._22 = 1.0f;
    return p;
}

// Buffers on the recording device for a geometry of one format.
struct GeometryOnDevice {
    // Room for four vertices and, in 12 bytes, six 16-bit indices, which is two triangles.
    GeometryOnDevice(IDirect3DDevice8& device, std::uint32_t fvf)
    {
        device.CreateVertexBuffer(
            4 * geometryVertexSize(fvf), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, vertices.addressOf());
        device.CreateIndexBuffer(
            12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.addressOf());
        // The draw call expected further down shows where these numbers go: 4 vertices, first
        // index 3, and 6 indices, which make 2 triangles. The radius is 1.
        geometry = Geometry { vertices.get(), indices.get(), fvf, 7, 4, 3, 6, 1.0f };
    }
    // These hold the buffers the geometry was built from, and being in the same struct they live
    // as long as it does.
    ComPtr<IDirect3DVertexBuffer8> vertices;
    ComPtr<IDirect3DIndexBuffer8> indices;
    Geometry geometry;
};

// Mirrors the vertex a billboard sends: 12 + 12 + 4 + 4 = 32 bytes, the stride expected in its
// draw call. A change of the vertex format has to be made here as well.
struct SpriteVertex {
    D3DXVECTOR3 position, normal;
    float u, v;
};

std::vector<SpriteVertex> spriteOf(const recording::RecordedCall& call)
{
    // The vertex count comes from the recorded bytes, so a draw with too many or too few vertices
    // shows in the size.
    std::vector<SpriteVertex> vertices(call.vertexData.size() / sizeof(SpriteVertex));
    std::memcpy(vertices.data(), call.vertexData.data(), vertices.size() * sizeof(SpriteVertex));
    return vertices;
}

} // namespace

TEST(VisualObjects, AMeshSphereTouchingALimitIsVisible)
{
    Geometry geometry;
    geometry.radius = 0.5f;
    Mesh mesh;
    mesh.geometry = &geometry;
    // A world whose 3 x 3 part carries (R, R, R) to (R, 0, 0): the sphere's radius is R.
    auto worldAt = [](float x, float z) {
        // With an identity matrix the radius would be the length of (0.5, 0.5, 0.5), about 0.866,
        // and no case could lie exactly on a limit. All-zero second and third rows reduce it to
        // 0.5.
        D3DXMATRIX m {};
        m._11 = 1.0f;
        m._41 = x;
        m._43 = z;
        m._44 = 1.0f;
        return m;
    };
    struct Case {
        // The near plane is at 1: 0.5 + 0.5 touches it, 0.499 + 0.5 does not. At z = 10 the side
        // is at |x| = 10: 10.5 - 0.5 touches it, 10.51 - 0.5 = 10.01 lies outside. Touching counts
        // as visible, so the comparisons must include equality.
        float x, z;
        bool visible;
        const char* what;
    } cases[] = {
        { 0.0f, 0.5f, true, "z + r is exactly the near plane" },
        { 0.0f, 0.499f, false, "just before the near plane" },
        { 10.5f, 10.0f, true, "|x| - r is exactly z / _11" },
        { 10.51f, 10.0f, false, "beside the frustum" },
        { -10.5f, 10.0f, true, "the other side, touching" },
    };
    for (const Case& c : cases) {
        mesh.world = worldAt(c.x, c.z);
        // Not a depth any visible case expects. The first one expects 0.5 - 0.5 = 0, which a start
        // value of 0 would meet by accident.
        float depth = -1.0f;
        EXPECT_EQ(mesh.viewDepth(identity(), squareProjection(), depth), c.visible) << c.what;
        if (c.visible) {
            EXPECT_FLOAT_EQ(depth, c.z - 0.5f) << c.what;
        }
    }
    mesh.geometry = nullptr;
    float depth = 0.0f;
    EXPECT_FALSE(mesh.viewDepth(identity(), squareProjection(), depth)) << "no geometry, never visible";
}

TEST(VisualObjects, ASkinnedMeshIsAsNearAsItsNearestBoneAndSeenThroughAnyOfThem)
{
    Geometry geometry;
    geometry.radius = 1.0f;
    SceneObject near, far;
    near.world = translation(0, 0, 5);
    // At z = 50 the frustum reaches to |x| = 50, and 100 - 1.73 is far beyond it.
    far.world = translation(100, 0, 50); // beside the frustum
    SkinnedMesh skin;
    skin.geometry = &geometry;
    float depth = 0.0f;
    EXPECT_FALSE(skin.viewDepth(identity(), squareProjection(), depth)) << "no bones";
    // The hidden bone comes first, so the search may not stop at the first bone, neither for the
    // visibility nor for the depth.
    skin.bones = { Bone { &far, identity() }, Bone { &near, identity() } };
    ASSERT_TRUE(skin.viewDepth(identity(), squareProjection(), depth));
    // A translation leaves (1, 1, 1) as it is, so the radius is its length, the square root of 3:
    // 5 - 1.732 = 3.268.
    EXPECT_FLOAT_EQ(depth, 5.0f - std::sqrt(3.0f));
    skin.bones = { Bone { &far, identity() } };
    EXPECT_FALSE(skin.viewDepth(identity(), squareProjection(), depth));
    EXPECT_FLOAT_EQ(depth, 50.0f - std::sqrt(3.0f)) << "the depth is kept even when not visible";
}

TEST(VisualObjects, SkinnedMeshBonesAndBlendBlocks)
{
    RecordingSetup setup;
    GeometryOnDevice buffers(*setup.device, geometryFvfBlended);
    SceneObject first, second, third;
    first.world = translation(1, 0, 0);
    second.world = translation(0, 2, 0);
    third.world = translation(0, 0, 3);
    SkinnedMesh skin;
    skin.geometry = &buffers.geometry;
    const D3DXMATRIX offset = translation(0, 0, 10);
    BillboardBasis basis;
    RandomState random(1);
    const SceneDrawContext context { setup.context(), basis, random };

    struct Case {
        std::vector<SceneObject*> bones;
        // The index of the blend block is the number of bones. The blend state counts weights
        // instead, one fewer than the matrices, because the last weight is what the others leave
        // of 1: three bones use D3DVBF_2WEIGHTS.
        std::size_t block;
        DWORD blend;
    } cases[] = {
        { { &first }, 1, D3DVBF_DISABLE },
        { { &first, &second, &third }, 3, D3DVBF_2WEIGHTS },
    };
    for (const Case& c : cases) {
        skin.bones.clear();
        for (SceneObject* bone : c.bones)
            skin.bones.push_back(Bone { bone, offset });
        // The log is cleared for each case, so the expected lists hold the calls of one render
        // alone.
        setup.log().clear();
        skin.render(context);
        // All four matrices are checked, not just those in use: the ones beyond the last bone must
        // be identity. For the first bone the offset and its world give a translation of (1, 0,
        // 10).
        for (std::size_t i = 0; i < 4; ++i) {
            const D3DMATRIX m = setup.device->state().transform(D3DTS_WORLDMATRIX(UINT(i)));
            D3DXMATRIX expected = identity();
            if (i < c.bones.size())
                D3DXMatrixMultiply(&expected, &offset, &c.bones[i]->world);
            // Compares bytes, so even a -0 in place of a 0 would count as a difference.
            EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0) << "matrix " << i;
        }
        const auto& blocks = vertexBlendStateBlocks().blocks();
        ASSERT_EQ(blocks.size(), 5u);
        EXPECT_EQ(setup.calls("ApplyStateBlock"),
            (std::vector<std::string> { "ApplyStateBlock(" + std::to_string(blocks[c.block].handle) + ")" }));
        EXPECT_EQ(setup.device->state().renderStates[D3DRS_VERTEXBLEND], c.blend);
        EXPECT_EQ(setup.calls("DrawIndexedPrimitive"),
            (std::vector<std::string> { "DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2)" }));
        // In Direct3D 8 a vertex format is set through SetVertexShader, so the format code appears
        // as the current shader.
        EXPECT_EQ(setup.device->state().vertexShader, DWORD(geometryFvfBlended));
    }
    // A geometry of the other format is culled normally but draws nothing.
    buffers.geometry.fvf = geometryFvfRigid;
    setup.log().clear();
    skin.render(context);
    EXPECT_EQ(setup.log().count("DrawIndexedPrimitive"), 0u);
}

TEST(VisualObjects, BillboardsFaceTheViewerAndSpinAboutTheViewDirection)
{
    RecordingSetup setup;
    BillboardBasis basis; // right +x, down -y, toward the viewer -z
    RandomState random(1);
    const SceneDrawContext context { setup.context(), basis, random };
    Billboard board;
    // The half sizes are the lengths of the two edge vectors: R = (2, 0, 0) and D = (0, -1, 0).
    board.halfWidth = 2.0f;
    board.halfHeight = 1.0f;
    board.world = translation(5, 6, 7);

    // A quarter turn about the direction toward the viewer carries R = (2, 0, 0) to
    // (0, -2, 0) and D = (0, -1, 0) to (-1, 0, 0), as Direct3D turns row vectors.
    struct Case {
        float spin;
        // Without spin (5, 6, 7) - (2, 0, 0) - (0, -1, 0) = (3, 7, 7). After the quarter turn (5,
        // 6, 7) - (0, -2, 0) - (-1, 0, 0) = (6, 8, 7).
        D3DXVECTOR3 topLeft; // P - R - D
    } cases[] = {
        { 0.0f, { 3, 7, 7 } },
        { 1.5707964f, { 6, 8, 7 } },
    };
    for (const Case& c : cases) {
        board.tm.lastAngle = c.spin;
        setup.log().clear();
        board.render(context);
        const auto draws = setup.log().callsNamed("DrawPrimitiveUP");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].text(), "DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, 32)");
        const auto v = spriteOf(draws[0]);
        ASSERT_EQ(v.size(), 4u);
        EXPECT_NEAR(v[0].position.x, c.topLeft.x, 1e-5f) << c.spin;
        EXPECT_NEAR(v[0].position.y, c.topLeft.y, 1e-5f) << c.spin;
        EXPECT_NEAR(v[0].position.z, c.topLeft.z, 1e-5f) << c.spin;
        EXPECT_EQ(v[0].normal, basis.towardViewer);
        // The last vertex of the strip is the corner opposite the first and takes the far end of
        // the texture in both directions.
        EXPECT_EQ(v[3].u, 1.0f);
        EXPECT_EQ(v[3].v, 1.0f);
        // Opposite corners lie symmetric about the centre.
        EXPECT_NEAR(v[0].position.x + v[3].position.x, 10.0f, 1e-5f);
        EXPECT_NEAR(v[1].position.y + v[2].position.y, 12.0f, 1e-5f);
    }
    // The vertices already contain the board's position, so a world matrix that still held its
    // translation would move the board twice.
    const D3DMATRIX world = setup.device->state().transform(D3DTS_WORLD);
    EXPECT_EQ(world.m[3][0], 0.0f) << "drawn in world coordinates";
}

TEST(VisualObjects, LightsTakeTheirPositionAndAimedLightsTheirDirection)
{
    RecordingSetup setup;
    PointLight point;
    point.world = translation(1, 2, 3);
    // The caller chooses the device index; 2 is used here although lights 0 and 1 have not been
    // set.
    point.apply(*setup.device, 2);
    AimedLight spot(ObjectKind::SpotLight);
    SceneObject target;
    target.world = translation(4, 2, 7);
    spot.target = &target;
    spot.world = translation(1, 1, 1);
    spot.apply(*setup.device, 0);
    const auto& lights = setup.device->state().lights;
    ASSERT_EQ(lights.count(2), 1u);
    EXPECT_EQ(lights.at(2).light.Position.x, 1.0f);
    EXPECT_EQ(lights.at(2).light.Type, D3DLIGHT_POINT);
    const D3DLIGHT8& aimed = lights.at(0).light;
    EXPECT_EQ(aimed.Type, D3DLIGHT_SPOT);
    // The direction is target minus position: (4, 2, 7) - (1, 1, 1) = (3, 1, 6), handed over at
    // its full length.
    EXPECT_EQ(aimed.Direction.x, 3.0f) << "not normalised";
    EXPECT_EQ(aimed.Direction.y, 1.0f);
    EXPECT_EQ(aimed.Direction.z, 6.0f);
}
