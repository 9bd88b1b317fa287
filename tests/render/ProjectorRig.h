// A scene with projectors loaded as the player loads one (targets, the shadow-map pool
// the projectors reserve from while loading, textures, scenes and geometries) on any
// device, with the render context to draw it; and the geometry the projector tests
// stand on the floor.
#pragma once

#include "SceneFixtures.h"

#include "gpu/DeviceContext.h"
#include "gpu/ShadowMapPool.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "render/SceneRenderer.h"
#include "render/ShadowMapReservations.h"
#include "scene/RandomState.h"
#include "scene/Scene.h"

#include <stb/stb_image_write.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace projectortest {

using Bytes = std::vector<std::uint8_t>;

// A square PNG filled by `fill(x, y)` with 0xAARRGGBB colours.
template <class Fill> Bytes png(int side, Fill fill)
{
    std::vector<std::uint8_t> rgba(std::size_t(side) * std::size_t(side) * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::uint32_t c = fill(x, y);
            std::uint8_t* p = &rgba[(std::size_t(y) * std::size_t(side) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(c >> 16);
            p[1] = std::uint8_t(c >> 8);
            p[2] = std::uint8_t(c);
            p[3] = std::uint8_t(c >> 24);
        }
    Bytes bytes;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<Bytes*>(context);
            out->insert(
                out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, side, side, 4, rgba.data(), side * 4);
    return bytes;
}

// textures.bin listing the images in order, without mip maps, colour key or alpha
// test, as 32-bit colour.
inline Bytes texturesBin(const std::vector<std::string>& names)
{
    Bytes bytes;
    for (const std::string& name : names) {
        bytes.push_back(std::uint8_t(name.size()));
        bytes.push_back(std::uint8_t(name.size() >> 8));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(0); // no mip maps
        bytes.insert(bytes.end(), { 0, 0, 0, 0, 0 }); // colour key, alpha reference
        bytes.push_back(3); // 32-bit colour
    }
    return bytes;
}

// A rectangle from `corner` along `du` and `dv`, facing `normal` (its triangles wound
// clockwise as seen from that side, so that the default culling keeps them).
inline void appendFace(
    scenefile::GeometryFile& g, D3DXVECTOR3 corner, D3DXVECTOR3 du, D3DXVECTOR3 dv, D3DXVECTOR3 normal)
{
    const auto base = std::uint16_t(g.positions.size());
    g.positions.insert(g.positions.end(), { corner, corner + du, corner + dv, corner + du + dv });
    g.normals.insert(g.normals.end(), 4, normal);
    g.uvs.insert(g.uvs.end(), { 0, 0, 1, 0, 0, 1, 1, 1 });
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &du, &dv);
    if (D3DXVec3Dot(&cross, &normal) > 0)
        g.indices.insert(g.indices.end(),
            { std::uint16_t(base), std::uint16_t(base + 1), std::uint16_t(base + 2), std::uint16_t(base + 2),
                std::uint16_t(base + 1), std::uint16_t(base + 3) });
    else
        g.indices.insert(g.indices.end(),
            { std::uint16_t(base), std::uint16_t(base + 2), std::uint16_t(base + 1), std::uint16_t(base + 1),
                std::uint16_t(base + 2), std::uint16_t(base + 3) });
}

// A square in the x-z plane at y = 0, `side` wide, centred at the origin, facing up.
inline scenefile::GeometryFile floorGeometry(float side)
{
    scenefile::GeometryFile g;
    const float h = side / 2;
    appendFace(g, { -h, 0, -h }, { side, 0, 0 }, { 0, 0, side }, { 0, 1, 0 });
    return g;
}

// A box of the given sizes standing on y = 0, centred on the y axis.
inline scenefile::GeometryFile boxGeometry(float width, float height, float depth)
{
    scenefile::GeometryFile g;
    const float x = width / 2, z = depth / 2;
    appendFace(g, { -x, height, -z }, { width, 0, 0 }, { 0, 0, depth }, { 0, 1, 0 }); // top
    appendFace(g, { -x, 0, -z }, { width, 0, 0 }, { 0, 0, depth }, { 0, -1, 0 }); // bottom
    appendFace(g, { -x, 0, -z }, { width, 0, 0 }, { 0, height, 0 }, { 0, 0, -1 }); // front
    appendFace(g, { -x, 0, z }, { width, 0, 0 }, { 0, height, 0 }, { 0, 0, 1 }); // back
    appendFace(g, { -x, 0, -z }, { 0, 0, depth }, { 0, height, 0 }, { -1, 0, 0 }); // left
    appendFace(g, { x, 0, -z }, { 0, 0, depth }, { 0, height, 0 }, { 1, 0, 0 }); // right
    return g;
}

inline scenefile::ObjectRecord object(ObjectKind kind, D3DXVECTOR3 position)
{
    scenefile::ObjectRecord record = objectOfKind(kind);
    record.base.position = position;
    return record;
}

// A mesh of a geometry file; draw flags 1: receives colour shadows, 2: casts them.
inline scenefile::ObjectRecord mesh(
    const std::string& geometry, D3DXVECTOR3 position, std::uint8_t drawFlags, std::uint16_t material = 0)
{
    scenefile::ObjectRecord record = object(ObjectKind::Mesh, position);
    record.geometry = geometry;
    record.drawFlags = drawFlags;
    record.material = material;
    return record;
}

inline scenefile::ObjectRecord aimed(ObjectKind kind, D3DXVECTOR3 position, std::uint16_t target)
{
    scenefile::ObjectRecord record = object(kind, position);
    record.target = target;
    return record;
}

// What a test loads: the scene file, its projectors' settings from scenes.bin, the
// geometry files and the images textures.bin lists (in id order).
struct SceneSource {
    scenefile::SceneFile scene;
    std::vector<ProjectorOverride> projectors;
    std::vector<MaterialOverride> materials;
    std::vector<std::pair<std::string, scenefile::GeometryFile>> geometries;
    std::vector<std::pair<std::string, Bytes>> images;
    D3DCOLOR background = 0;
    D3DCOLOR ambient = 0;
};

class ProjectorRig {
public:
    // `targetsFile`: the bytes of targets.bin (its first byte is the shadow size code).
    ProjectorRig(const DeviceContext& device, Bytes targetsFile = {})
        : device_(device)
        , targetsFile_(std::move(targetsFile))
    {
    }
    ~ProjectorRig()
    {
        if (scene_)
            scene_->releaseStateBlocks();
    }

    // `beforeScenes` runs once the targets, the pool and the textures are made.
    Scene& load(const SceneSource& source, const std::function<void()>& beforeScenes = {})
    {
        SceneListEntry entry = listEntry("s.scn");
        entry.projectorOverrides = source.projectors;
        entry.materialOverrides = source.materials;
        entry.backgroundColour = source.background;
        entry.ambientColour = source.ambient;
        data.files["s.scn"] = scenefile::writeSceneFile(source.scene);
        data.files["scenes.bin"] = scenefile::writeSceneList({ entry });
        for (const auto& [name, geometry] : source.geometries)
            data.files[name] = scenefile::writeGeometryFile(geometry);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : source.images) {
            data.files[name] = bytes;
            names.push_back(name);
        }
        data.files["textures.bin"] = texturesBin(names);
        data.publish();

        targets.emplace(device_, targetsFile_);
        pool.emplace(device_, targets->shadowSizeCode());
        reservations.emplace(*pool);
        textures.emplace(device_, *data.table, &*targets);
        if (beforeScenes)
            beforeScenes();
        SceneLoadContext context = data.context(&device_.device);
        context.limits = SceneDeviceLimits::of(device_.profile);
        context.shadowMaps = &*reservations;
        SceneLibrary::instance().loadAll(context);
        render.emplace(RenderContext { device_, *targets, *textures, &*pool, random, scratch });
        scene_ = SceneLibrary::instance().find("s.scn");
        if (!scene_)
            throw std::string("the test scene did not load");
        return *scene_;
    }

    void draw(std::int32_t time = 0, std::int32_t target = 0)
    {
        targets->beginFrame();
        drawScene(*scene_, target, 0, time, *render);
    }

    TestDataFiles data;
    std::optional<TargetTable> targets;
    std::optional<ShadowMapPool> pool;
    std::optional<ShadowMapReservations> reservations;
    std::optional<TextureTable> textures;
    RandomState random { 1 };
    RenderScratch scratch;
    std::optional<RenderContext> render;

private:
    DeviceContext device_;
    Bytes targetsFile_;
    Scene* scene_ = nullptr;
};

} // namespace projectortest
