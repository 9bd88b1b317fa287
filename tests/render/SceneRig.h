// A scene on the recording device for the renderer tests: the scene file a test
// describes, loaded with its geometries into the library, and the render context to
// draw it with (a 1024 x 768 back buffer, no letterbox, optional textures).
#pragma once

#include "RecordingFixture.h"
#include "RenderFixture.h"
#include "SceneFixtures.h"

#include "gpu/TargetTable.h"
#include "render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// A quad of two triangles in the x-y plane, facing -z, `size` wide, centred at 0.
inline scenefile::GeometryFile quadGeometry(float size = 1.0f, bool weighted = false)
{
    scenefile::GeometryFile g;
    const float h = size / 2;
    g.positions = { { -h, h, 0 }, { h, h, 0 }, { -h, -h, 0 }, { h, -h, 0 } };
    g.normals.assign(4, D3DXVECTOR3(0, 0, -1));
    g.uvs = { 0, 0, 1, 0, 0, 1, 1, 1 };
    if (weighted)
        g.weights.assign(4, D3DXVECTOR3(1, 0, 0));
    g.indices = { 0, 1, 2, 2, 1, 3 };
    return g;
}

class SceneRig {
public:
    explicit SceneRig(std::vector<std::uint8_t> targetsFile = {})
        : targetsFile_(std::move(targetsFile))
    {
    }

    // Loads the scene "s.scn" with the given geometry files, and makes the targets,
    // the textures (from textures.bin and images, when given) and the render context.
    Scene& load(const scenefile::SceneFile& file,
        const std::vector<std::pair<std::string, scenefile::GeometryFile>>& geometries = {},
        const std::map<std::string, std::vector<std::uint8_t>>& images = {})
    {
        data.files["s.scn"] = scenefile::writeSceneFile(file);
        data.files["scenes.bin"] = scenefile::writeSceneList({ listEntry("s.scn") });
        for (const auto& [name, geometry] : geometries)
            data.files[name] = scenefile::writeGeometryFile(geometry);
        for (const auto& [name, bytes] : images)
            data.files[name] = bytes;
        data.publish();
        SceneLibrary::instance().loadAll(data.context(setup.device));
        targets.emplace(setup.context(), targetsFile_);
        textures.emplace(setup.context(), *data.table, &*targets);
        render.emplace(setup.context(), *targets, &*textures);
        Scene* scene = SceneLibrary::instance().find("s.scn");
        if (!scene)
            throw std::string("the test scene did not load");
        return *scene;
    }

    void draw(Scene& scene, std::int32_t time, std::int32_t camera = 0, std::int32_t target = 0)
    {
        drawScene(scene, target, camera, time, render->context);
    }

    const RenderContext& context() const { return render->context; }

    RecordingSetup setup;
    TestDataFiles data;
    std::optional<TargetTable> targets;
    std::optional<TextureTable> textures;
    std::optional<TestRenderContext> render;

private:
    std::vector<std::uint8_t> targetsFile_;
};

// A camera at `position` aimed at a dummy at `at`: the least a drawn scene needs.
// The dummy is object 0, the camera object 1.
inline scenefile::SceneFile cameraScene(D3DXVECTOR3 position = { 0, 0, -10 }, D3DXVECTOR3 at = { 0, 0, 0 })
{
    scenefile::SceneFile scene;
    scenefile::ObjectRecord target;
    target.kind = 0;
    target.base.position = at;
    scenefile::ObjectRecord camera;
    camera.kind = 5;
    camera.target = 0;
    camera.base.position = position;
    camera.far = 500.0f;
    camera.fov = 1.0f;
    scene.objects = { target, camera };
    return scene;
}
