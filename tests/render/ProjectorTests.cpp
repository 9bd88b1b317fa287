// The projector passes on the recording device: which objects each shadow-map pass and
// each light pass draws, with which textures and texture matrices, for projectors
// without shadows, with colour and with depth maps; the bias matrices; the blend modes
// and their fallback; a missing image; a pool that runs out or cannot bind; and the
// maps after a device reset. Expected matrices are worked out here from the formulas.
#include "ProjectorRig.h"
#include "RecordingFixture.h"

#include "gfx/recording/RecordingResources.h"
#include "gpu/ShadowStateBlocks.h"
#include "gpu/StateBlockRecorders.h"
#include "render/ProjectorPasses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

using namespace projectortest;

namespace {

// Where the test scene's objects stand (their world translations tell the draws apart).
const D3DXVECTOR3 floorAt(0, 0, 0), boxAt(0.5f, 0, 0.5f), plainAt(-1.5f, 0, 0.5f), outsideAt(-9, 0, 3),
    behindAt(0, 0, -20);

// A floor that receives colour shadows, a box that casts them, a box that does
// neither, a receiver the camera sees outside the projector's view and one behind the
// camera; one projector of each of the given settings above them.
SceneSource projectorScene(std::vector<ProjectorOverride> projectors, bool imagesPresent = true)
{
    SceneSource s;
    scenefile::MaterialRecord matte;
    matte.name = "Matte";
    matte.texture = "white.png";
    s.scene.materials = { matte };
    scenefile::ObjectRecord camera = aimed(ObjectKind::Camera, { 0, 6, -12 }, 0);
    camera.fov = 1.0f;
    camera.far = 100.0f;
    s.scene.objects = {
        object(ObjectKind::Dummy, { 0, 0, 0 }),
        camera,
        mesh("floor.geo", floorAt, 1),
        mesh("box.geo", boxAt, 2),
        mesh("box.geo", plainAt, 0),
        mesh("box.geo", outsideAt, 1),
        mesh("box.geo", behindAt, 1),
    };
    const D3DXVECTOR3 lamps[] = { { 1, 10, -1 }, { -2, 9, -2 } };
    for (std::size_t i = 0; i < projectors.size(); ++i)
        s.scene.objects.push_back(aimed(ObjectKind::Projector, lamps[i % 2], 0));
    s.projectors = std::move(projectors);
    s.geometries = { { "floor.geo", floorGeometry(20) }, { "box.geo", boxGeometry(1, 1, 1) } };
    s.images = { { "white.png", png(4, [](int, int) { return 0xFFFFFFFFu; }) } };
    if (imagesPresent) {
        s.images.push_back({ "spot.png", png(8, [](int, int) { return 0xFFFFFF00u; }) });
        s.images.push_back({ "ring.png", png(16, [](int, int) { return 0xFF00FFFFu; }) });
    }
    return s;
}

ProjectorOverride projector(
    std::uint32_t shadowMode, std::uint32_t blendMode = 0, std::string image = "spot.png")
{
    return ProjectorOverride { std::move(image), 0.7f, shadowMode, blendMode };
}

// One draw as the device saw it: the object (by its world translation), the target
// and the textures and texture matrices of stages 0 to 2, and the projector blocks
// applied last.
struct Draw {
    D3DXVECTOR3 position { 0, 0, 0 };
    std::string target;
    std::string texture[3] = { "NULL", "NULL", "NULL" };
    D3DXMATRIX matrix[3] {};
    int blend = -1; // the shadow block of the light's blend mode, 4 to 7
    int stages = -1; // the shadow block of the projected stages, 8 or 9

    bool at(const D3DXVECTOR3& p) const { return position == p; }
};

D3DXMATRIX parseMatrix(const std::string& text)
{
    std::string numbers = text;
    for (char& c : numbers)
        if (c == '{' || c == '}' || c == ';' || c == ',')
            c = ' ';
    D3DXMATRIX m {};
    const char* p = numbers.c_str();
    for (int i = 0; i < 16; ++i) {
        char* end = nullptr;
        m.m[i / 4][i % 4] = std::strtof(p, &end);
        p = end;
    }
    return m;
}

// The draws of a call log, with the state the passes set directly or through the
// projector and scene blocks (whose tokens are looked up in their recorders).
struct PassRecord {
    explicit PassRecord(const recording::CallLog& log)
    {
        std::map<DWORD, int> shadowBlocks;
        for (std::size_t i = 0; i < shadowStateBlocks().blocks().size(); ++i)
            shadowBlocks[shadowStateBlocks().blocks()[i].handle] = int(i);
        const DWORD sceneDefaults = scenePassStateBlocks().blocks().size() > 1
            ? scenePassStateBlocks().blocks()[1].handle
            : StateBlock::noHandle;
        Draw state;
        for (const recording::RecordedCall& call : log.calls()) {
            if (call.captured || call.result != D3D_OK)
                continue;
            const auto& a = call.arguments;
            if (call.name == "SetRenderTarget" && a[0] != "NULL") {
                state.target = a[0];
            } else if (call.name == "SetTexture") {
                state.texture[std::stoi(a[0]) % 3] = std::stoi(a[0]) < 3 ? a[1] : "NULL";
            } else if (call.name == "SetTransform") {
                if (a[0] == "D3DTS_WORLD") {
                    const D3DXMATRIX world = parseMatrix(a[1]);
                    state.position = D3DXVECTOR3(world._41, world._42, world._43);
                } else if (a[0] == "D3DTS_TEXTURE1" || a[0] == "D3DTS_TEXTURE2") {
                    state.matrix[a[0].back() - '0'] = parseMatrix(a[1]);
                }
            } else if (call.name == "ApplyStateBlock") {
                const DWORD token = DWORD(std::stoul(a[0]));
                const auto found = shadowBlocks.find(token);
                const int block = found == shadowBlocks.end() ? -1 : found->second;
                if (block >= 4 && block <= 7)
                    state.blend = block;
                if (block == 8 || block == 9)
                    state.stages = block;
                if (block == 8)
                    state.texture[2] = "NULL";
                if (block == ShadowStateBlocks::closing || token == sceneDefaults)
                    state.texture[0] = state.texture[1] = state.texture[2] = "NULL";
            } else if (call.name == "DrawIndexedPrimitive") {
                meshes.push_back(state);
            } else if (call.name == "DrawPrimitiveUP") {
                overlays.push_back(state);
            }
        }
    }

    // The mesh draws into a target that read `texture` on stage 1.
    std::vector<Draw> lit(const std::string& target, const std::string& texture) const
    {
        std::vector<Draw> found;
        for (const Draw& d : meshes)
            if (d.target == target && d.texture[1] == texture)
                found.push_back(d);
        return found;
    }
    std::vector<Draw> into(const std::string& target) const
    {
        std::vector<Draw> found;
        for (const Draw& d : meshes)
            if (d.target == target)
                found.push_back(d);
        return found;
    }

    std::vector<Draw> meshes;
    std::vector<Draw> overlays;
};

std::vector<D3DXVECTOR3> positionsOf(const std::vector<Draw>& draws)
{
    std::vector<D3DXVECTOR3> positions;
    for (const Draw& d : draws)
        positions.push_back(d.position);
    return positions;
}

// The same objects, in any order.
::testing::AssertionResult sameObjects(std::vector<D3DXVECTOR3> actual, std::vector<D3DXVECTOR3> expected)
{
    auto less = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
        return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    };
    std::sort(actual.begin(), actual.end(), less);
    std::sort(expected.begin(), expected.end(), less);
    if (actual == expected)
        return ::testing::AssertionSuccess();
    auto text = [](const std::vector<D3DXVECTOR3>& v) {
        std::string out;
        for (const D3DXVECTOR3& p : v)
            out += "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + ") ";
        return out;
    };
    return ::testing::AssertionFailure() << "drew " << text(actual) << "instead of " << text(expected);
}

// Every element within a relative tolerance of the matrix's largest.
::testing::AssertionResult nearMatrix(
    const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = 1e-4f)
{
    float scale = 0;
    for (int i = 0; i < 16; ++i)
        scale = std::max(scale, std::fabs(expected.m[i / 4][i % 4]));
    for (int i = 0; i < 16; ++i)
        if (std::fabs(actual.m[i / 4][i % 4] - expected.m[i / 4][i % 4]) > tolerance * scale)
            return ::testing::AssertionFailure()
                << "element " << i / 4 + 1 << i % 4 + 1 << " is " << actual.m[i / 4][i % 4] << ", expected "
                << expected.m[i / 4][i % 4];
    return ::testing::AssertionSuccess();
}

D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}

// Camera space to the projector's clip space: the inverse of the camera's view, the
// projector's view and projection.
D3DXMATRIX cameraToProjector(const Scene& scene, std::size_t projector = 0)
{
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &scene.cameras[0]->view);
    const Projector& p = *scene.projectors[projector];
    return product(product(inverse, p.view), p.projection);
}

// Clip space to a map of `size` texels: rows (0.5, 0, 0, 0), (0, -0.5, 0, 0),
// (0, 0, 1, 0), (o, o, 0, 1) with o = 0.5 + 0.5 / size; the stage divides by the third
// coordinate, clip z.
D3DXMATRIX expectedImageBias(float size)
{
    const float o = 0.5f + 0.5f / size;
    D3DXMATRIX t {};
    t._11 = 0.5f;
    t._22 = -0.5f;
    t._33 = 1.0f;
    t._41 = t._42 = o;
    t._44 = 1.0f;
    return t;
}

// For a depth map of b bits, divided by w: the third coordinate is R z / w - 0.001 R
// with R = 2^b - 1.
D3DXMATRIX expectedDepthBias(float size, int bits)
{
    const float r = float(std::pow(2.0, bits) - 1.0);
    const float o = 0.5f + 0.5f / size;
    D3DXMATRIX t {};
    t._11 = 0.5f;
    t._22 = -0.5f;
    t._33 = r;
    t._41 = t._42 = o;
    t._43 = -0.001f * r;
    t._44 = 1.0f;
    return t;
}

std::string label(IUnknown* object)
{
    return recording::labelOf(object);
}

// A recording device that offers 24-bit depth textures, and the rig on it. One at a
// time: the scene library is shared.
struct ProjectorSetup {
    explicit ProjectorSetup(
        Bytes targetsFile = {}, const std::function<void(recording::AdapterConfig&)>& adjust = {})
        : setup(1024, 768, adjust)
        , rig((setup.profile.depthTextureFormat = D3DFMT_D24S8, setup.context()), std::move(targetsFile))
    {
    }
    Scene& load(std::vector<ProjectorOverride> projectors, bool imagesPresent = true,
        const std::function<void()>& beforeScenes = {})
    {
        Scene& scene = rig.load(projectorScene(std::move(projectors), imagesPresent), beforeScenes);
        setup.log().clear();
        return scene;
    }
    PassRecord drawn()
    {
        setup.log().clear();
        rig.draw();
        return PassRecord(setup.log());
    }
    std::string backBuffer() const { return label(setup.device->backBuffer()); }
    std::string image(const std::string& name) const
    {
        return label(rig.textures->find(name)->texture.get());
    }

    RecordingSetup setup;
    ProjectorRig rig;
};

} // namespace

TEST(ProjectorBias, HalfATexelAndTheDepthFormatsUnits)
{
    // The map's half texel: 512 pixels give o = 0.5 + 0.5 / 512 exactly.
    EXPECT_EQ(projectedImageBias(512)._41, 0.5009765625f);
    EXPECT_EQ(projectedImageBias(512)._42, 0.5009765625f);
    EXPECT_EQ(projectedDepthBias(512, 24)._41, 0.5009765625f);
    const struct {
        int bits;
        float units;
    } formats[] = { { 15, 32767.0f }, { 16, 65535.0f }, { 24, 16777215.0f }, { 32, 4294967296.0f } };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.bits);
        const D3DXMATRIX t = projectedDepthBias(256, f.bits);
        EXPECT_EQ(t._33, f.units);
        EXPECT_EQ(t._43, -0.001f * f.units);
        EXPECT_EQ(t._34, 0.0f);
        EXPECT_EQ(t._44, 1.0f);
    }
    EXPECT_NEAR(projectedDepthBias(256, 24)._43, -16777.215f, 0.002f);

    // The image stage divides by its third coordinate, clip z; the depth stage by its
    // fourth, clip w, which spreads the frustum's -1..1 over the map.
    const float size = 64, o = 0.5f + 0.5f / size;
    for (const D3DXVECTOR4 clip :
        { D3DXVECTOR4(0, 0, 1.2f, 2.2f), D3DXVECTOR4(3, -2, 9, 10), D3DXVECTOR4(-1.5f, 1.5f, 0.5f, 1.5f) }) {
        D3DXVECTOR4 image, depth;
        const D3DXMATRIX imageBias = projectedImageBias(size), depthBias = projectedDepthBias(size, 24);
        D3DXVec4Transform(&image, &clip, &imageBias);
        D3DXVec4Transform(&depth, &clip, &depthBias);
        EXPECT_NEAR(image.x / image.z, (0.5f * clip.x + o * clip.w) / clip.z, 1e-5f);
        EXPECT_NEAR(image.y / image.z, (-0.5f * clip.y + o * clip.w) / clip.z, 1e-5f);
        EXPECT_NEAR(depth.x / depth.w, 0.5f * clip.x / clip.w + o, 1e-6f);
        EXPECT_NEAR(depth.y / depth.w, -0.5f * clip.y / clip.w + o, 1e-6f);
        EXPECT_NEAR(depth.z / depth.w, 16777215.0f * (clip.z / clip.w - 0.001f), 2.0f);
    }
}

TEST(ProjectorPasses, WithoutShadowsEveryObjectTheCameraSeesIsLit)
{
    ProjectorSetup t;
    Scene& scene = t.load({ projector(0) });
    const PassRecord pass = t.drawn();
    EXPECT_TRUE(t.rig.pool->entries().empty()) << "nothing reserved";
    EXPECT_EQ(scene.projectors[0]->shadowMapIndex, -1);
    for (const Draw& d : pass.meshes)
        EXPECT_EQ(d.target, t.backBuffer()) << "no shadow pass";
    const std::vector<Draw> lit = pass.lit(t.backBuffer(), t.image("spot.png"));
    EXPECT_TRUE(sameObjects(positionsOf(lit), { floorAt, boxAt, plainAt, outsideAt }));
    const D3DXMATRIX expected = product(cameraToProjector(scene), expectedImageBias(8));
    for (const Draw& d : lit) {
        EXPECT_TRUE(nearMatrix(d.matrix[1], expected));
        EXPECT_EQ(d.texture[2], "NULL");
        EXPECT_EQ(d.blend, int(ShadowStateBlocks::blendAdd));
        EXPECT_EQ(d.stages, int(ShadowStateBlocks::colourProjection));
    }
    // The lamp at the projector, and the defaults once the projectors are done.
    D3DLIGHT8 lamp {};
    t.setup.device->GetLight(0, &lamp);
    EXPECT_EQ(lamp.Type, D3DLIGHT_POINT);
    EXPECT_EQ(D3DXVECTOR3(lamp.Position.x, lamp.Position.y, lamp.Position.z), D3DXVECTOR3(1, 10, -1));
    EXPECT_EQ(lamp.Attenuation0, 1.0f);
    EXPECT_FLOAT_EQ(lamp.Range, std::sqrt(FLT_MAX));
    BOOL enabled = TRUE;
    t.setup.device->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(t.setup.device->state().renderStates.at(D3DRS_ALPHABLENDENABLE), DWORD(FALSE));
}

TEST(ProjectorPasses, AColourMapPaintsTheCastersIntoTheImageAndShadowsTheReceivers)
{
    ProjectorSetup t;
    Scene& scene = t.load({ projector(1) });
    ASSERT_EQ(t.rig.pool->entries().size(), 1u) << "reserved while loading";
    const PassRecord pass = t.drawn();
    ASSERT_EQ(scene.projectors[0]->shadowMapIndex, 0);
    const ShadowMap& map = t.rig.pool->entries()[0];
    ASSERT_EQ(map.usage, DWORD(D3DUSAGE_RENDERTARGET));

    // The map: the image over all of it, then only the casters, black.
    ASSERT_FALSE(pass.overlays.empty());
    EXPECT_EQ(pass.overlays[0].target, label(map.surface.get()));
    EXPECT_EQ(pass.overlays[0].texture[0], t.image("spot.png"));
    EXPECT_TRUE(sameObjects(positionsOf(pass.into(label(map.surface.get()))), { boxAt }));

    // The light: the casters with the plain image, the receivers in the projector's
    // view with the map; objects with neither flag, or outside its view, stay unlit.
    const std::vector<Draw> casters = pass.lit(t.backBuffer(), t.image("spot.png"));
    const std::vector<Draw> receivers = pass.lit(t.backBuffer(), label(map.texture.get()));
    EXPECT_TRUE(sameObjects(positionsOf(casters), { boxAt }));
    EXPECT_TRUE(sameObjects(positionsOf(receivers), { floorAt }));
    const D3DXMATRIX m = cameraToProjector(scene);
    for (const Draw& d : casters)
        EXPECT_TRUE(nearMatrix(d.matrix[1], product(m, expectedImageBias(8))));
    for (const Draw& d : receivers) {
        EXPECT_TRUE(nearMatrix(d.matrix[1], product(m, expectedImageBias(256))));
        EXPECT_EQ(d.texture[2], "NULL");
        EXPECT_EQ(d.stages, int(ShadowStateBlocks::colourProjection));
    }
}

TEST(ProjectorPasses, BlendedCastersGetTheImageBackAfterTheReceiversTookTheMap)
{
    // A blended caster and a blended receiver beside the opaque ones: the map holds
    // both casters, and the blended walk, which follows the opaque receivers' walk with
    // the map on stage 1, sets the image back before it lights the blended caster.
    const D3DXVECTOR3 glassCasterAt(2, 0, -1), glassReceiverAt(-1, 0, 2);
    ProjectorSetup t;
    SceneSource source = projectorScene({ projector(1) });
    scenefile::MaterialRecord glass;
    glass.name = "Glass";
    glass.texture = "white.png";
    source.scene.materials.push_back(glass);
    MaterialOverride blended;
    blended.name = "Glass";
    blended.textureNames[0] = "white.png";
    blended.blendMode = 1;
    blended.diffuse = 0xFFFFFFFF;
    source.materials = { blended };
    source.scene.objects.push_back(mesh("box.geo", glassCasterAt, 2, 1));
    source.scene.objects.push_back(mesh("box.geo", glassReceiverAt, 1, 1));
    Scene& scene = t.rig.load(source);
    ASSERT_EQ(scene.blendedObjects.size(), 2u);
    const PassRecord pass = t.drawn();
    const ShadowMap& map = t.rig.pool->entries()[0];
    EXPECT_TRUE(sameObjects(positionsOf(pass.into(label(map.surface.get()))), { boxAt, glassCasterAt }));

    const std::vector<Draw> casters = pass.lit(t.backBuffer(), t.image("spot.png"));
    const std::vector<Draw> receivers = pass.lit(t.backBuffer(), label(map.texture.get()));
    EXPECT_TRUE(sameObjects(positionsOf(casters), { boxAt, glassCasterAt }));
    EXPECT_TRUE(sameObjects(positionsOf(receivers), { floorAt, glassReceiverAt }));
    const D3DXMATRIX m = cameraToProjector(scene);
    for (const Draw& d : casters)
        EXPECT_TRUE(nearMatrix(d.matrix[1], product(m, expectedImageBias(8))));
    for (const Draw& d : receivers)
        EXPECT_TRUE(nearMatrix(d.matrix[1], product(m, expectedImageBias(256))));
}

TEST(ProjectorPasses, ADepthMapHoldsEverythingInViewAndLightsWhatItsViewHolds)
{
    ProjectorSetup t;
    Scene& scene = t.load({ projector(2) });
    const PassRecord pass = t.drawn();
    ASSERT_EQ(scene.projectors[0]->shadowMapIndex, 0);
    const ShadowMap& map = t.rig.pool->entries()[0];
    ASSERT_EQ(map.usage, DWORD(D3DUSAGE_DEPTHSTENCIL));
    EXPECT_EQ(t.rig.pool->depthBits(0), 24);

    // Every object in the projector's view goes into the map (through the pool's colour
    // target); no image is drawn there.
    std::string colourTarget;
    for (const Draw& d : pass.meshes)
        if (d.target != t.backBuffer())
            colourTarget = d.target;
    EXPECT_NE(colourTarget, label(map.surface.get()));
    EXPECT_TRUE(sameObjects(positionsOf(pass.into(colourTarget)), { floorAt, boxAt, plainAt }));
    EXPECT_TRUE(pass.overlays.empty());

    // The light reaches every object in the projector's view, whatever its flags, with
    // the depths compared on stage 2 in the units of a 24-bit format.
    const std::vector<Draw> lit = pass.lit(t.backBuffer(), t.image("spot.png"));
    EXPECT_TRUE(sameObjects(positionsOf(lit), { floorAt, boxAt, plainAt }));
    const D3DXMATRIX m = cameraToProjector(scene);
    for (const Draw& d : lit) {
        EXPECT_EQ(d.texture[2], label(map.texture.get()));
        EXPECT_EQ(d.stages, int(ShadowStateBlocks::depthProjection));
        EXPECT_TRUE(nearMatrix(d.matrix[1], product(m, expectedImageBias(8))));
    }
    D3DXMATRIX recorded;
    t.setup.device->GetTransform(D3DTS_TEXTURE2, &recorded);
    EXPECT_TRUE(nearMatrix(recorded, product(m, expectedDepthBias(256, 24)), 1e-5f));
}

TEST(ProjectorPasses, AMapOf512PixelsIsSampledHalfATexelIn)
{
    ProjectorSetup t({ 1 });
    Scene& scene = t.load({ projector(1) });
    t.drawn();
    ASSERT_EQ(t.rig.pool->size(), 512u);
    // The receivers' pass comes last: its matrix reads the map.
    D3DXMATRIX recorded;
    t.setup.device->GetTransform(D3DTS_TEXTURE1, &recorded);
    const D3DXMATRIX bias = expectedImageBias(512);
    ASSERT_EQ(bias._41, 0.5009765625f);
    EXPECT_TRUE(nearMatrix(recorded, product(cameraToProjector(scene), bias), 1e-5f));
}

TEST(ProjectorPasses, ModesWithoutBlendOperationsAreAdded)
{
    const struct {
        std::uint32_t mode;
        bool blendOp;
        int block;
    } cases[] = {
        { 0, true, ShadowStateBlocks::blendAdd },
        { 1, true, ShadowStateBlocks::blendMax },
        { 2, true, ShadowStateBlocks::blendSubtract },
        { 3, true, ShadowStateBlocks::blendMultiply },
        { 1, false, ShadowStateBlocks::blendAdd },
        { 2, false, ShadowStateBlocks::blendAdd },
        { 3, false, ShadowStateBlocks::blendMultiply },
        // A mode the renderer does not know would apply a stage or the closing block
        // in place of a blend: it is added.
        { 4, true, ShadowStateBlocks::blendAdd },
        { 6, true, ShadowStateBlocks::blendAdd },
        { 255, true, ShadowStateBlocks::blendAdd },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "mode " << c.mode << (c.blendOp ? " with" : " without") << " BLENDOP");
        ProjectorSetup t({}, [&](recording::AdapterConfig& adapter) {
            if (!c.blendOp)
                adapter.caps.PrimitiveMiscCaps &= ~D3DPMISCCAPS_BLENDOP;
        });
        EXPECT_EQ(projectedLightBlendMode(c.mode, t.setup.profile.caps) + 4, c.block);
        t.load({ projector(0, c.mode) });
        const std::vector<Draw> lit = t.drawn().lit(t.backBuffer(), t.image("spot.png"));
        ASSERT_FALSE(lit.empty());
        for (const Draw& d : lit)
            EXPECT_EQ(d.blend, c.block);
    }
}

TEST(ProjectorPasses, AMissingImage)
{
    // With a depth map: the map is drawn, but without an image nothing is projected.
    {
        ProjectorSetup t;
        Scene& scene = t.load({ projector(2, 0, "absent.png") });
        const PassRecord pass = t.drawn();
        ASSERT_EQ(scene.projectors[0]->shadowMapIndex, 0);
        EXPECT_TRUE(
            sameObjects(positionsOf(pass.into(t.backBuffer())), { floorAt, boxAt, plainAt, outsideAt }))
            << "the camera pass alone";
        std::size_t shadowDraws = 0;
        for (const Draw& d : pass.meshes) {
            EXPECT_EQ(d.texture[1], "NULL");
            shadowDraws += d.target != t.backBuffer();
        }
        EXPECT_EQ(shadowDraws, 3u);
    }
    // With a colour map: the receivers are lit through the map, whose image part stays
    // white; the casters get nothing.
    ProjectorSetup t;
    t.load({ projector(1, 0, "absent.png") });
    const PassRecord pass = t.drawn();
    EXPECT_TRUE(pass.overlays.empty()) << "no image drawn into the map";
    EXPECT_TRUE(
        sameObjects(positionsOf(pass.lit(t.backBuffer(), label(t.rig.pool->texture(0)))), { floorAt }));
    EXPECT_EQ(pass.meshes.size(), 1u + 4u + 1u) << "the caster into the map, the camera pass, the receiver";
}

TEST(ProjectorPasses, WhenThePoolRunsOutAProjectorGoesWithoutShadows)
{
    // The first projector's map is made; the second's cannot be, neither while loading
    // nor when drawing.
    ProjectorSetup t;
    Scene& scene = t.load({ projector(1), projector(1, 0, "ring.png") }, true,
        [&] { t.setup.log().failCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, -1, 1); });
    EXPECT_EQ(t.rig.pool->entries().size(), 1u);
    const PassRecord pass = t.drawn();
    EXPECT_EQ(scene.projectors[0]->shadowMapIndex, 0);
    EXPECT_EQ(scene.projectors[1]->shadowMapIndex, -1);
    EXPECT_EQ(errorLogLines("CreateTexture"), 2u);
    EXPECT_TRUE(sameObjects(
        positionsOf(pass.lit(t.backBuffer(), t.image("ring.png"))), { floorAt, boxAt, plainAt, outsideAt }))
        << "lit as a projector without shadows";
    EXPECT_TRUE(
        sameObjects(positionsOf(pass.lit(t.backBuffer(), label(t.rig.pool->texture(0)))), { floorAt }))
        << "the first keeps its shadows";
}

TEST(ProjectorPasses, AMapThatCannotBeBoundIsNotUsedThatTime)
{
    ProjectorSetup t;
    Scene& scene = t.load({ projector(1) });
    t.drawn();
    // The next drawing cannot make the map its target: the projector lights what the
    // camera sees, as without shadows, and uses no map of an earlier drawing.
    // The frame's clear of the back buffer sets the first target; the map's is the second.
    t.setup.log().failCall("SetRenderTarget", D3DERR_INVALIDCALL, 1, 1);
    PassRecord pass = t.drawn();
    EXPECT_EQ(errorLogLines("SetRenderTarget"), 1u);
    EXPECT_EQ(scene.projectors[0]->shadowMapIndex, -1);
    const std::string mapTexture = label(t.rig.pool->texture(0));
    EXPECT_TRUE(pass.lit(t.backBuffer(), mapTexture).empty());
    EXPECT_TRUE(sameObjects(
        positionsOf(pass.lit(t.backBuffer(), t.image("spot.png"))), { floorAt, boxAt, plainAt, outsideAt }));
    EXPECT_TRUE(pass.overlays.empty());
    // The drawing after that has its map again.
    pass = t.drawn();
    EXPECT_EQ(scene.projectors[0]->shadowMapIndex, 0);
    EXPECT_TRUE(sameObjects(positionsOf(pass.lit(t.backBuffer(), mapTexture)), { floorAt }));
}

TEST(ProjectorPasses, MapsAreMadeAgainAfterADeviceReset)
{
    for (std::uint32_t shadowMode : { 1u, 2u }) {
        SCOPED_TRACE(shadowMode);
        ProjectorSetup t;
        Scene& scene = t.load({ projector(shadowMode) });
        t.drawn();
        const std::string before = label(t.rig.pool->texture(0));

        // What the main loop does around a reset.
        scene.releaseStateBlocks();
        StateBlockRegistry::instance().releaseAll();
        t.rig.targets->releaseAll();
        t.rig.pool->release();
        t.rig.textures->bindTargets(*t.rig.targets);
        D3DPRESENT_PARAMETERS parameters = t.setup.profile.presentParameters;
        ASSERT_EQ(t.setup.device->Reset(&parameters), D3D_OK) << "nothing of the pool is held";
        t.rig.targets->restore();
        t.rig.pool->restore();
        t.rig.textures->bindTargets(*t.rig.targets);

        const PassRecord pass = t.drawn();
        const std::string after = label(t.rig.pool->texture(0));
        EXPECT_NE(after, before);
        EXPECT_EQ(scene.projectors[0]->shadowMapIndex, 0);
        EXPECT_EQ(t.rig.pool->entries().size(), 1u);
        // The light reads the new map: a colour map on stage 1, a depth map on stage 2.
        const std::vector<Draw> lit = pass.lit(t.backBuffer(), shadowMode == 1 ? after : t.image("spot.png"));
        EXPECT_TRUE(sameObjects(positionsOf(lit),
            shadowMode == 1 ? std::vector { floorAt } : std::vector { floorAt, boxAt, plainAt }));
        for (const Draw& d : lit)
            EXPECT_EQ(shadowMode == 1 ? d.texture[1] : d.texture[2], after);
    }
}
