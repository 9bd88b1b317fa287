// Scenes drawn headless on the OpenGL device and read back: the demo data a test
// writes (targets, pictures, geometry and scene files) loaded onto a headless device as
// the player loads them, with a frame around the drawing.
#pragma once

#include "EffectMaking.h"
#include "HeadlessDisplay.h"
#include "RenderFixture.h"

#include "archive/FileTable.h"
#include "effects/EffectRegistry.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/ResourceText.h"
#include "gpu/StateBlock.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneWriter.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sceneimage {

using imagetest::HeadlessDisplay;
using imagetest::near;
using imagetest::Pixel;

struct Rgba8 {
    std::uint8_t r, g, b, a;
};

// The files of a small demo, written by the test and loaded onto the screen's device
// in the player's order: targets, textures, scenes with their geometry.
class SceneWorld {
public:
    SceneWorld(HeadlessDisplay& screen, const std::string& targetsText)
        : screen_(screen)
        , device_(screen.context())
        , targets(device_, compileTargetsText(targetsText))
    {
    }
    SceneWorld(const SceneWorld&) = delete;
    SceneWorld& operator=(const SceneWorld&) = delete;

    // A square picture, painted texel by texel, listed in textures.bin without mip
    // levels and kept exact (A8R8G8B8).
    void addPicture(const std::string& name, int size, const std::function<Rgba8(int x, int y)>& paint)
    {
        std::vector<std::uint8_t> rgba;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgba8 c = paint(x, y);
                rgba.insert(rgba.end(), { c.r, c.g, c.b, c.a });
            }
        std::vector<std::uint8_t>& png = files_[name];
        stbi_write_png_to_func(
            [](void* out, void* data, int count) {
                auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
                bytes->insert(
                    bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + count);
            },
            &png, size, size, 4, rgba.data(), size * 4);
        texturesText_ += "texture \"" + name + "\" nomip format=argb\n";
    }
    void addGeometry(const std::string& name, const scenefile::GeometryFile& geometry)
    {
        files_[name] = scenefile::writeGeometryFile(geometry);
    }
    void addScene(const SceneListEntry& entry, const scenefile::SceneFile& file)
    {
        entries_.push_back(entry);
        files_[entry.name] = scenefile::writeSceneFile(file);
    }

    // Loads the textures and the scenes; the render context is usable from here on.
    void load()
    {
        files_["textures.bin"] = compileTexturesText(texturesText_);
        files_["scenes.bin"] = scenefile::writeSceneList(entries_);
        FileTable::Entries entries;
        for (const auto& [name, bytes] : files_)
            entries[name] = FileData(bytes.data(), bytes.size());
        FileTable table(std::move(entries));
        textures.emplace(device_, table, &targets);
        SceneLoadContext context;
        context.files = &table;
        context.device = screen_.device.get();
        context.limits = SceneDeviceLimits::of(screen_.profile);
        library.loadAll(context);
        render.emplace(device_, targets, &*textures);
    }

    Scene& scene(const std::string& name)
    {
        Scene* found = library.find(name.c_str());
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }

    // What the main loop does around the effects of one frame.
    void beginFrame()
    {
        IDirect3DDevice8& device = *screen_.device;
        targets.beginFrame();
        device.BeginScene();
        device.SetRenderState(D3DRS_DITHERENABLE, TRUE);
        for (DWORD stage = 0; stage < 3; ++stage)
            screen_.profile.setStageFiltering(device, stage, true);
    }
    // Ends the frame; the screen's next pixel look-up reads the new picture.
    void endFrame()
    {
        screen_.device->EndScene();
        screen_.readAgain();
    }

    // An effect made through the registry with the scenes to find (the test owns it).
    std::unique_ptr<Effect> makeEffect(
        const std::string& name, std::int32_t target, const ScriptArgumentList& arguments)
    {
        EffectLoadContext context;
        context.scenes = &library;
        context.device = screen_.device.get();
        context.profile = &screen_.profile;
        return ::makeEffect(name, 0, 100000, target, arguments, context);
    }

private:
    HeadlessDisplay& screen_;
    DeviceContext device_;
    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::string texturesText_;
    std::vector<SceneListEntry> entries_;

public:
    TargetTable targets;
    std::optional<TextureTable> textures;
    SceneLibrary library;
    std::optional<TestRenderContext> render;
};

// Object records of the scenes the tests build.
inline scenefile::ObjectRecord dummyAt(const D3DXVECTOR3& position, std::uint16_t parent = noObjectIndex)
{
    scenefile::ObjectRecord object;
    object.kind = std::uint8_t(ObjectKind::Dummy);
    object.parent = parent;
    object.base.position = position;
    return object;
}

inline scenefile::ObjectRecord cameraAt(const D3DXVECTOR3& eye, std::uint16_t target, float fov, float far)
{
    scenefile::ObjectRecord camera;
    camera.kind = std::uint8_t(ObjectKind::Camera);
    camera.base.position = eye;
    camera.target = target;
    camera.fov = fov;
    camera.far = far;
    return camera;
}

inline scenefile::ObjectRecord meshAt(
    const std::string& geometry, std::uint16_t material, const D3DXVECTOR3& position)
{
    scenefile::ObjectRecord mesh;
    mesh.kind = std::uint8_t(ObjectKind::Mesh);
    mesh.geometry = geometry;
    mesh.material = material;
    mesh.base.position = position;
    return mesh;
}

inline scenefile::ObjectRecord lightAt(ObjectKind kind, const D3DXVECTOR3& position,
    const D3DXVECTOR3& colour, std::uint16_t target = noObjectIndex)
{
    scenefile::ObjectRecord light;
    light.kind = std::uint8_t(kind);
    light.base.position = position;
    light.colour = colour;
    light.colourTrack.keys = { scenefile::Key3 { 0, 0, colour, colour, colour } };
    light.target = target;
    return light;
}

// A material record and the override that gives it every parameter: one texture,
// its colours, blend mode and alpha source.
struct MaterialSetup {
    std::string name;
    std::string texture;
    D3DCOLOR ambient = 0xFF000000;
    D3DCOLOR diffuse = 0xFF000000;
    D3DCOLOR emissive = 0xFF000000;
    std::int32_t blendMode = 0;
    std::int32_t alphaSource = 0;
    float opacity = 1.0f;
};

inline void addMaterial(scenefile::SceneFile& file, SceneListEntry& entry, const MaterialSetup& setup)
{
    scenefile::MaterialRecord record;
    record.name = setup.name;
    record.texture = setup.texture;
    record.opacity.keys = { scenefile::Key1 { 0, 0, setup.opacity, setup.opacity, setup.opacity } };
    file.materials.push_back(record);
    MaterialOverride o;
    o.name = setup.name;
    o.textureNames[0] = setup.texture;
    o.ambient = setup.ambient;
    o.diffuse = setup.diffuse;
    o.emissive = setup.emissive;
    o.specular = 0xFF000000;
    o.blendMode = setup.blendMode;
    o.alphaSource = setup.alphaSource;
    entry.materialOverrides.push_back(o);
}

// A picture of four flat quarters: top-left, top-right, bottom-left, bottom-right.
constexpr int quartersSize = 64;
constexpr Rgba8 quarterColours[4]
    = { { 220, 80, 60, 255 }, { 70, 210, 90, 255 }, { 60, 100, 230, 255 }, { 235, 225, 130, 255 } };

// The quarter's colour at texture coordinates (u, v), v running down.
inline Rgba8 quarterAt(float u, float v)
{
    return quarterColours[(v >= 0.5f ? 2 : 0) + (u >= 0.5f ? 1 : 0)];
}

inline void addQuartersPicture(SceneWorld& world, const std::string& name)
{
    world.addPicture(name, quartersSize, [](int x, int y) {
        return quarterAt((float(x) + 0.5f) / quartersSize, (float(y) + 0.5f) / quartersSize);
    });
}

// One flat colour, opaque.
inline std::function<Rgba8(int, int)> flat(Rgba8 colour)
{
    return [colour](int, int) { return colour; };
}

} // namespace sceneimage
