// Materials and scene states on the recording device: the technique reductions, the
// recorded colours and blend factors, textures bound by technique, the opacity's
// texture factor, the DOT3 factor, fog, and lights on and off.
#include "SceneRig.h"

#include "render/Materials.h"
#include "render/SceneStates.h"
#include "scene/Material.h"

#include <stb/stb_image_write.h>

#include <bit>

using namespace scenefile;

namespace {

// A square picture whose four channels, alpha included, all have the value grey.
std::vector<std::uint8_t> png(int size, std::uint8_t grey = 0x80)
{
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4, grey);
    std::vector<std::uint8_t> bytes;
    stbi_write_png_to_func(
        [](void* context, void* data, int n) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            // stb may hand over the file in several pieces, so each call appends to what is
            // already there.
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
        },
        &bytes, size, size, 4, pixels.data(), size * 4);
    return bytes;
}

// textures.bin with the given names (format kind per name), and their pictures.
std::map<std::string, std::vector<std::uint8_t>> textureFiles(
    const std::vector<std::pair<std::string, int>>& names)
{
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The reference stays good while pictures are added below, because inserting into a std::map
    // does not move its other elements.
    std::vector<std::uint8_t>& list = files["textures.bin"];
    for (const auto& [name, kind] : names) {
        // The length goes into a single byte, so names must stay below 256 characters. The name
        // follows without a terminator.
        list.push_back(std::uint8_t(name.size()));
        list.push_back(0);
        list.insert(list.end(), name.begin(), name.end());
        for (std::uint8_t b : { 0, 0, 0, 0, 0, 0 }) // no mip chain, no colour key, no alpha test
            list.push_back(b);
        list.push_back(std::uint8_t(kind));
        // The picture is stored under the same name as its record, which is how the two are
        // matched.
        files[name] = png(4);
    }
    return files;
}

// Direct3D 8 takes float render states as the DWORD with the same bits: 1.0f is passed as
// 0x3F800000, not as 1.
DWORD bits(float value)
{
    return std::bit_cast<DWORD>(value);
}

} // namespace

TEST(Materials, TechniquesAreReducedByTheDeviceAndByTheTexturesFound)
{
    // The sets differ by single flags where it matters: bumpTwo and all differ in the last one,
    // and that alone decides whether shading 6 with three textures stays 6 or becomes 5.
    const TechniqueCaps none {}, twoTextures { true, false, false, false },
        bumpTwo { true, true, true, false }, all { true, true, true, true };
    struct Case {
        int shading;
        TechniqueCaps caps;
        // How many of the material's textures exist. Some techniques need none (1), others one
        // (2), and too few lead to a simpler technique: 6 with two found becomes 5, with one found
        // 0.
        int found;
        int technique;
    } cases[] = {
        { 6, bumpTwo, 3, 5 }, // two textures with bump: 6 becomes 5
        { 6, all, 2, 5 }, // three simultaneous textures but two names found
        { 6, all, 1, 0 },
        { 6, all, 3, 6 },
        { 3, all, 1, 0 }, // one texture: modulated alone
        { 3, twoTextures, 2, 3 },
        { 4, twoTextures, 2, 0 }, // no DOT3 on the device
        { 4, all, 1, 0 }, // the normal map is missing
        { 5, none, 2, 0 },
        { 2, none, 0, 0 }, // a sphere map needs its texture
        { 2, none, 1, 2 },
        { 1, none, 0, 1 },
        { 7, all, 3, 0 },
        { -1, all, 3, 0 },
    };
    // The device's limits come first and the texture count is applied to their result. Shading 4
    // without DOT3 is already 0 before its two textures are counted. Values outside the known
    // range, 7 and -1, also end as 0.
    for (const Case& c : cases)
        EXPECT_EQ(textureReducedTechnique(c.caps.reduce(c.shading), c.found), c.technique)
            << "shading " << c.shading << " with " << c.found << " found";
}

TEST(Materials, RecordedColoursAndBlendFactors)
{
    struct Case {
        // The blend mode decides the destination factor and whether factors are recorded at all,
        // which modes 0 and 3 do not do. A nonzero alpha source changes the source factor from
        // colour to alpha, and in mode 2 the destination factor with it.
        int blendMode, alphaSource;
        DWORD source, destination; // 0: not recorded
    } cases[] = {
        { 1, 0, D3DBLEND_SRCCOLOR, D3DBLEND_ONE },
        { 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE },
        { 2, 0, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR },
        { 2, 2, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA },
        { 0, 1, 0, 0 },
        { 3, 0, 0, 0 },
    };
    RecordingSetup setup;
    TargetTable targets(setup.context(), {});
    TestRenderContext render(setup.context(), targets);
    for (const Case& c : cases) {
        Material material;
        material.blendMode = c.blendMode;
        material.alphaSource = c.alphaSource;
        // Colours are packed as ARGB: alpha 0x80 = 128, red 0xFF = 255, green 0x40 = 64, each
        // divided by 255 for the device.
        material.diffuse = 0x80FF4000;
        material.specular = 0xFF000000; // black: the power is dropped
        material.power = 20.0f;
        recordMaterialStateBlock(material, render);
        ASSERT_TRUE(material.stateBlock.valid);
        // A marker that is no blend factor, written after the recording and before the block is
        // applied. If it survives, the block holds no such state; a default factor in its place
        // would hide the difference.
        setup.device->SetRenderState(D3DRS_SRCBLEND, 0xABCD);
        setup.device->SetRenderState(D3DRS_DESTBLEND, 0xABCD);
        material.stateBlock.apply();
        const auto& states = setup.device->state().renderStates;
        EXPECT_EQ(states[D3DRS_SRCBLEND], c.source ? c.source : 0xABCD)
            << c.blendMode << "/" << c.alphaSource;
        EXPECT_EQ(states[D3DRS_DESTBLEND], c.destination ? c.destination : 0xABCD);
        const D3DMATERIAL8& colours = setup.device->state().material;
        EXPECT_FLOAT_EQ(colours.Diffuse.r, 1.0f);
        EXPECT_FLOAT_EQ(colours.Diffuse.g, 64.0f / 255.0f);
        EXPECT_FLOAT_EQ(colours.Diffuse.a, 128.0f / 255.0f);
        EXPECT_EQ(colours.Power, 0.0f);
    }
    Material shiny;
    // A red of 1 out of 255 is enough to count as not black, so the power of 20 is kept. The alpha
    // byte does not matter, as the black case above has 0xFF there too.
    shiny.specular = 0xFF010000;
    shiny.power = 20.0f;
    recordMaterialStateBlock(shiny, render);
    shiny.stateBlock.apply();
    EXPECT_EQ(setup.device->state().material.Power, 20.0f);
}

TEST(Materials, TheOpacityDrivesTheTextureFactor)
{
    RecordingSetup setup;
    TargetTable targets(setup.context(), {});
    TestRenderContext render(setup.context(), targets);
    struct Case {
        float opacity;
        // The opacity times 255, cut to an integer, goes into the alpha byte: 0.5 gives 127.5 and
        // so 0x7F. Values above 1 are not clamped but wrap: 1.5 gives 382 = 0x17E, of which 0x7E
        // remains.
        DWORD factor;
    } cases[] = { { 0.5f, 0x7F000000 }, { 1.0f, 0xFF000000 }, { 0.0f, 0 }, { 1.5f, 0x7E000000 } };
    for (const Case& c : cases) {
        Material material;
        material.alphaSource = 2;
        material.currentOpacity = c.opacity;
        recordMaterialStateBlock(material, render);
        applyMaterial(material, MaterialPass::camera, render);
        EXPECT_EQ(setup.device->state().renderStates[D3DRS_TEXTUREFACTOR], c.factor) << c.opacity;
        // The factor has an effect only if stage 0 takes its alpha from it, which alpha source 2
        // arranges.
        EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_ALPHAARG1], DWORD(D3DTA_TFACTOR));
    }
}

TEST(Materials, TexturesAreBoundByTechnique)
{
    SceneRig rig;
    SceneFile file = cameraScene();
    // bump.png is the only picture of kind 2, the kind the bump stages accept. flat.png has the
    // same pixels but another kind, so it tells the two checks apart.
    rig.load(file, {},
        textureFiles({ { "base.png", 3 }, { "bump.png", 2 }, { "flat.png", 3 }, { "env.png", 3 } }));
    RecordingSetup& setup = rig.setup;
    // Translates the bound pointer back into a name, so a failure prints which picture was found.
    // A texture that is none of the four reads as "other".
    auto bound = [&](DWORD stage) -> std::string {
        IDirect3DBaseTexture8* texture = setup.device->boundTexture(stage);
        for (const char* name : { "base.png", "bump.png", "flat.png", "env.png" })
            if (texture && texture == rig.textures->find(name)->texture.get())
                return name;
        return texture ? "other" : "none";
    };
    struct Case {
        int shading;
        std::string names[3];
        // The stages do not simply follow the order of the names: shading 4 puts the second
        // texture, the normal map, into stage 0 and the base picture into stage 1.
        std::string stages[3];
        DWORD stage1Op;
    } cases[] = {
        { 4, { "base.png", "missing.png", "" }, { "base.png", "none", "none" },
            D3DTOP_DISABLE }, // reduced to 0
        { 4, { "base.png", "flat.png", "" }, { "flat.png", "base.png", "none" }, D3DTOP_MULTIPLYADD },
        { 3, { "base.png", "env.png", "" }, { "base.png", "env.png", "none" }, D3DTOP_ADD },
        { 5, { "base.png", "flat.png", "" }, { "base.png", "none", "none" },
            D3DTOP_BUMPENVMAP }, // not a du/dv map
        { 6, { "base.png", "bump.png", "env.png" }, { "base.png", "bump.png", "env.png" },
            D3DTOP_BUMPENVMAP },
        { 0, { "missing.png", "", "" }, { "none", "none", "none" }, D3DTOP_DISABLE },
    };
    for (const Case& c : cases) {
        Material material;
        material.shading = c.shading;
        for (int i = 0; i < 3; ++i)
            material.textureNames[i] = c.names[i];
        recordMaterialStateBlock(material, rig.context());
        // Leaves a foreign texture in stage 1 after the recording. Where "none" is expected,
        // applyMaterial must therefore unbind it actively. Stage 2 is tested by the order of the
        // cases: the last one follows shading 6, which left env.png there.
        setup.device->SetTexture(1, rig.textures->find("env.png")->texture.get());
        applyMaterial(material, MaterialPass::camera, rig.context());
        for (DWORD stage = 0; stage < 3; ++stage)
            EXPECT_EQ(bound(stage), c.stages[stage]) << "shading " << c.shading << ", stage " << stage;
        // The operation follows the technique and not the texture: shading 5 with the wrong kind
        // of map keeps its bump operation although nothing is bound to stage 1.
        EXPECT_EQ(setup.device->state().stageStates[1][D3DTSS_COLOROP], c.stage1Op)
            << "shading " << c.shading;
    }
    // The light pass binds the first texture only and leaves stages 1 and 2 alone.
    Material light;
    light.shading = 6;
    light.textureNames[0] = "base.png";
    recordMaterialStateBlock(light, rig.context());
    // Serves as a marker again, this time one that must survive, since the light pass may not
    // touch stage 1.
    setup.device->SetTexture(1, rig.textures->find("env.png")->texture.get());
    applyMaterial(light, MaterialPass::light, rig.context());
    EXPECT_EQ(bound(0), "base.png");
    EXPECT_EQ(bound(1), "env.png");
    // SELECTARG2 passes the second argument through alone, without multiplying in the first as a
    // modulating stage would.
    EXPECT_EQ(setup.device->state().stageStates[0][D3DTSS_COLOROP], DWORD(D3DTOP_SELECTARG2));
}

TEST(Materials, TheDot3FactorPointsFromTheLightInTheScreenPlane)
{
    RecordingSetup setup;
    Material dot3;
    dot3.shading = 4;
    Billboard object;
    // setDot3Factor finds the shading through the object's material, so changing dot3 further down
    // changes what the same object does.
    object.material = &dot3;
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    struct Case {
        // With the identity view only the difference object - light counts. (5, 0, 0) turns into
        // (-1, 0) and thus the bytes 0x00, 0x7F, 0x7F; (0, 2, 0) turns into (0, 1) and thus 0x7F,
        // 0xFF, 0x7F. In the third case x and y are both 0 and there is no length to divide by.
        D3DXVECTOR3 object, light;
        DWORD factor;
    } cases[] = {
        // (-v.x, v.y) normalised, each component c as (c + 1) * 127.5: x -1 -> 0, y 0 -> 127, z 0 -> 127.
        { { 5, 0, 3 }, { 0, 0, 3 }, 0x007F7F },
        { { 0, 2, 0 }, { 0, 0, 0 }, 0x7FFF7F },
        // Straight in front of the light: no direction in the plane, a fixed factor.
        { { 0, 0, 5 }, { 0, 0, 0 }, 0x7F7FFF },
    };
    for (const Case& c : cases) {
        D3DXMatrixTranslation(&object.world, c.object.x, c.object.y, c.object.z);
        setDot3Factor(*setup.device, object, c.light, view);
        EXPECT_EQ(setup.device->state().renderStates[D3DRS_TEXTUREFACTOR], c.factor);
    }
    // Other shadings leave the factor alone.
    dot3.shading = 0;
    // A value that none of the cases above yields, so an unwanted write would show.
    setup.device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
    setDot3Factor(*setup.device, object, D3DXVECTOR3(1, 1, 1), view);
    EXPECT_EQ(setup.device->state().renderStates[D3DRS_TEXTUREFACTOR], 0x12345678u);
}

TEST(SceneStates, FogTakesTheFirstCamerasFarPlaneAndTheStartPercentage)
{
    struct Case {
        std::uint8_t startPercent;
        DWORD rasterCaps;
        DWORD enabled;
        // 991 is 1 + 0.99 * 1000 and not 0.99 * 1001 = 990.99: the percentage runs over a span of
        // 1000 that starts at 1. With table fog the same percentage becomes a fraction between 0
        // and 1. From 100 percent on there is no room left for fog and it is switched off.
        float start, end;
    } cases[] = {
        { 99, D3DPRASTERCAPS_FOGVERTEX, TRUE, 991.0f, 1001.0f },
        { 40, D3DPRASTERCAPS_FOGTABLE, TRUE, 40.0f * 0.01f, 1.0f }, // table fog without W-fog: depth units
        { 100, D3DPRASTERCAPS_FOGVERTEX, FALSE, 0, 0 },
        { 200, D3DPRASTERCAPS_FOGVERTEX, FALSE, 0, 0 },
    };
    for (const Case& c : cases) {
        SceneRig rig;
        // The capabilities are set before the scene is loaded and its blocks are recorded, as the
        // choice between vertex and table fog is fixed in the recorded states.
        rig.setup.profile.caps.RasterCaps = c.rasterCaps;
        SceneFile file = cameraScene();
        file.objects[1].far = 1001.0f;
        ObjectRecord second = file.objects[1];
        // A second camera with a far plane at 5. If the last camera counted, or the nearest far
        // plane, the fog would end at 5 and not at 1001.
        second.far = 5.0f;
        file.objects.push_back(second);
        Scene& scene = rig.load(file);
        scene.fogStartPercent = c.startPercent;
        scene.fogColour = 0xFF112233;
        scene.ambientColour = 0xFF404040;
        recordSceneStateBlocks(scene, rig.context());
        EXPECT_FALSE(scene.stateBlocksDirty);
        // Neither TRUE nor FALSE, so the cases without fog prove that the block writes FALSE and
        // does not just leave the state out.
        rig.setup.device->SetRenderState(D3DRS_FOGENABLE, 0xABCD);
        scene.sceneStateBlock.apply();
        const auto& states = rig.setup.device->state().renderStates;
        EXPECT_EQ(states[D3DRS_FOGENABLE], c.enabled) << int(c.startPercent);
        if (c.enabled) {
            // The bits are compared, without tolerance, so the expected values have to round
            // exactly as the computed ones do.
            EXPECT_EQ(states[D3DRS_FOGSTART], bits(c.start));
            EXPECT_EQ(states[D3DRS_FOGEND], bits(c.end));
            EXPECT_EQ(states[D3DRS_FOGCOLOR], 0xFF112233u);
        }
        EXPECT_EQ(states[D3DRS_AMBIENT], 0xFF404040u);
        EXPECT_EQ(states[D3DRS_ALPHAFUNC], DWORD(D3DCMP_GREATEREQUAL));
        EXPECT_EQ(states[D3DRS_NORMALIZENORMALS], DWORD(TRUE));
    }
}

TEST(SceneStates, LightsGoOnByIndexAndTheirBlockSwitchesThemOff)
{
    SceneRig rig;
    SceneFile file = cameraScene();
    ObjectRecord point = objectOfKind(ObjectKind::PointLight);
    point.base.position = { 1, 2, 3 };
    ObjectRecord directional = objectOfKind(ObjectKind::DirectionalLight);
    directional.target = 0;
    // The order in the file gives the device index: the point light becomes 0 and the directional
    // light 1. Only lights are counted, for the scene's other objects stand before them.
    file.objects.push_back(point);
    file.objects.push_back(directional);
    Scene& scene = rig.load(file);
    RecordingSetup& setup = rig.setup;
    rig.draw(scene, 0);
    recordSceneStateBlocks(scene, rig.context());
    enableLights(scene, *setup.device);
    const auto& lights = setup.device->state().lights;
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_TRUE(lights.at(0).enabled);
    EXPECT_EQ(lights.at(0).light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(lights.at(0).light.Position.y, 2.0f);
    EXPECT_EQ(lights.at(1).light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(setup.device->state().renderStates[D3DRS_SPECULARENABLE], DWORD(TRUE));
    // Switching off keeps the lights on the device: at() would throw if they were gone, and only
    // their enabled flag changes. Specular lighting goes on and off together with them.
    scene.lightsOffStateBlock.apply();
    EXPECT_FALSE(setup.device->state().lights.at(0).enabled);
    EXPECT_FALSE(setup.device->state().lights.at(1).enabled);
    EXPECT_EQ(setup.device->state().renderStates[D3DRS_SPECULARENABLE], DWORD(FALSE));
}
