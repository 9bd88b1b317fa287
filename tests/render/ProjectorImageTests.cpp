// What projectors draw on the headless OpenGL device, checked pixel by pixel against
// the formulas: a projected image lands where the projector's matrices put it; a
// colour shadow map and a depth shadow map darken exactly the floor the caster hides
// from the projector (the depth map within its bias), no more and no less; and the
// subtractive mode takes the light away from the picture.
//
// Every expected value is worked out here: the floor point under each pixel centre
// from the camera's matrices, its texel from the projector's, the lamp's lambert
// term interpolated across the floor's triangles as the device interpolates vertex
// colours, and the blend of the light over the camera's picture.
#include "../effects/HeadlessDisplay.h"
#include "ProjectorRig.h"

#include "gfx/gl/GlDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace projectortest;

namespace {

constexpr UINT side = 128; // the back buffer, square: the camera's aspect is 1

// The headless OpenGL device of the effects' image tests, with the depth-texture
// format the display would probe for it.
struct HeadlessGl : imagetest::HeadlessDisplay {
    HeadlessGl()
        : HeadlessDisplay(side, side)
    {
        D3DDISPLAYMODE mode {};
        if (direct3d && SUCCEEDED(direct3d->GetAdapterDisplayMode(0, &mode)))
            profile.probeFormats(*direct3d, 0, mode.Format);
    }
};

using imagetest::near;
using Rgb = imagetest::Pixel;

int byteOf(float value)
{
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// A camera or projector: where it stands, what it looks at, its vertical field of
// view and far plane; its matrices as the renderer aims it (up the y axis).
struct Eye {
    D3DXVECTOR3 position, target;
    float fov, farPlane;

    D3DXMATRIX view() const
    {
        const D3DXVECTOR3 up(0, 1, 0);
        D3DXMATRIX m;
        D3DXMatrixLookAtLH(&m, &position, &target, &up);
        return m;
    }
    D3DXMATRIX projection() const
    {
        D3DXMATRIX m;
        D3DXMatrixPerspectiveFovLH(&m, fov, 1.0f, 1.0f, farPlane);
        return m;
    }
    // Clip-space coordinates of a world point.
    D3DXVECTOR4 clip(const D3DXVECTOR3& point) const
    {
        D3DXMATRIX m;
        const D3DXMATRIX v = view(), p = projection();
        D3DXMatrixMultiply(&m, &v, &p);
        D3DXVECTOR4 out;
        D3DXVec3Transform(&out, &point, &m);
        return out;
    }
    // Where a projected light's stage reads its image or colour map for a world point,
    // in texels of a map `texels` wide: clip coordinates through the bias matrix, rows
    // (0.5, 0, 0, 0), (0, -0.5, 0, 0), (0, 0, 1, 0), (o, o, 0, 1), divided by the third
    // coordinate, clip z.
    D3DXVECTOR2 mapTexel(const D3DXVECTOR3& point, float texels) const
    {
        const D3DXVECTOR4 c = clip(point);
        const float o = 0.5f + 0.5f / texels;
        return D3DXVECTOR2((0.5f * c.x + o * c.w) / c.z * texels, (-0.5f * c.y + o * c.w) / c.z * texels);
    }
    // The world direction whose points were drawn into that place of a map: the map is
    // the projector's view, spread by clip w.
    D3DXVECTOR3 drawnAt(const D3DXVECTOR2& texel, float texels) const
    {
        const float o = 0.5f + 0.5f / texels;
        const D3DXMATRIX p = projection();
        const D3DXVECTOR3 local(
            2 * (texel.x / texels - o) / p._11, -2 * (texel.y / texels - o) / p._22, 1.0f);
        D3DXMATRIX inverse;
        const D3DXMATRIX v = view();
        D3DXMatrixInverse(&inverse, nullptr, &v);
        D3DXVECTOR3 direction;
        D3DXVec3TransformNormal(&direction, &local, &inverse);
        return direction;
    }
    // The world direction through the centre of pixel (x, y) of a square view; pixel
    // centres sit on whole coordinates.
    D3DXVECTOR3 ray(int x, int y) const
    {
        const D3DXMATRIX p = projection();
        const D3DXVECTOR3 camera((2.0f * float(x) / float(side) - 1.0f) / p._11,
            (1.0f - 2.0f * float(y) / float(side)) / p._22, 1.0f);
        D3DXMATRIX inverse;
        const D3DXMATRIX v = view();
        D3DXMatrixInverse(&inverse, nullptr, &v);
        D3DXVECTOR3 direction;
        D3DXVec3TransformNormal(&direction, &camera, &inverse);
        return direction;
    }
};

// The floor point seen through pixel (x, y), if the ray meets the floor's square.
std::optional<D3DXVECTOR3> floorPoint(const Eye& camera, int x, int y, float half)
{
    const D3DXVECTOR3 d = camera.ray(x, y);
    if (d.y >= 0)
        return std::nullopt;
    const D3DXVECTOR3 p = camera.position + d * (-camera.position.y / d.y);
    if (std::fabs(p.x) > half || std::fabs(p.z) > half)
        return std::nullopt;
    return p;
}

// The floor of floorGeometry(2 half): corners (-h, -h), (h, -h), (-h, h), (h, h) in x
// and z, split along x + z = 0 into the triangles (0, 2, 1) and (1, 2, 3). Vertex
// colours are interpolated linearly over each triangle in world space (which is what
// perspective-correct interpolation amounts to).
float interpolatedOverFloor(
    const D3DXVECTOR3& p, float half, const std::function<float(D3DXVECTOR3)>& atVertex)
{
    const D3DXVECTOR3 c0(-half, 0, -half), c1(half, 0, -half), c2(-half, 0, half), c3(half, 0, half);
    const bool first = p.x + p.z <= 0;
    const D3DXVECTOR3 a = first ? c0 : c3, b = c1, c = c2;
    // Barycentric coordinates in the x-z plane.
    const float det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
    const float wb = ((p.x - a.x) * (c.z - a.z) - (c.x - a.x) * (p.z - a.z)) / det;
    const float wc = ((b.x - a.x) * (p.z - a.z) - (p.x - a.x) * (b.z - a.z)) / det;
    const float wa = 1.0f - wb - wc;
    return wa * atVertex(a) + wb * atVertex(b) + wc * atVertex(c);
}

// The projector lamp's lambert term at a floor vertex (normal up, no attenuation).
float lambertFrom(const D3DXVECTOR3& lamp, const D3DXVECTOR3& vertex)
{
    D3DXVECTOR3 l = lamp - vertex;
    D3DXVec3Normalize(&l, &l);
    return std::clamp(l.y, 0.0f, 1.0f);
}

// An axis-aligned box and where a segment from `from` to `to` first enters it, as a
// fraction of the segment (none when it misses).
struct Box {
    D3DXVECTOR3 low, high;

    Box grown(float by) const { return grown(D3DXVECTOR3(by, by, by)); }
    Box grown(D3DXVECTOR3 by) const { return { low - by, high + by }; }
    std::optional<float> entry(const D3DXVECTOR3& from, const D3DXVECTOR3& to) const
    {
        float t0 = 0, t1 = 1;
        for (int axis = 0; axis < 3; ++axis) {
            const float o = (&from.x)[axis], d = (&to.x)[axis] - o;
            const float lo = (&low.x)[axis], hi = (&high.x)[axis];
            if (std::fabs(d) < 1e-9f) {
                if (o < lo || o > hi)
                    return std::nullopt;
                continue;
            }
            float a = (lo - o) / d, b = (hi - o) / d;
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            if (t0 > t1)
                return std::nullopt;
        }
        return t0;
    }
};

// The scene of these tests: a white floor 2 half wide receiving colour shadows, the
// camera above it, one projector of the given settings aimed at a dummy, and
// optionally a white box standing on the floor that casts colour shadows.
SceneSource floorScene(const Eye& camera, const Eye& projector, ProjectorOverride settings, float half,
    std::optional<Box> caster, Bytes image)
{
    SceneSource s;
    scenefile::MaterialRecord white;
    white.name = "White";
    white.texture = "white.png";
    s.scene.materials = { white };
    scenefile::ObjectRecord eye = aimed(ObjectKind::Camera, camera.position, 0);
    eye.fov = camera.fov;
    eye.far = camera.farPlane;
    s.scene.objects = {
        object(ObjectKind::Dummy, camera.target),
        eye,
        object(ObjectKind::Dummy, projector.target),
        aimed(ObjectKind::Projector, projector.position, 2),
        mesh("floor.geo", { 0, 0, 0 }, 1),
    };
    s.geometries = { { "floor.geo", floorGeometry(2 * half) } };
    if (caster) {
        const D3DXVECTOR3 size = caster->high - caster->low;
        s.scene.objects.push_back(mesh(
            "box.geo", { (caster->low.x + caster->high.x) / 2, 0, (caster->low.z + caster->high.z) / 2 }, 2));
        s.geometries.push_back({ "box.geo", boxGeometry(size.x, size.y, size.z) });
    }
    settings.textureName = "image.png";
    settings.coneAngle = projector.fov;
    s.projectors = { settings };
    s.images = { { "white.png", png(4, [](int, int) { return 0xFFFFFFFFu; }) },
        { "image.png", std::move(image) } };
    return s;
}

// Draws the scene once and reads the picture back.
class ProjectorPicture {
public:
    ProjectorPicture()
    {
        if (gl.device)
            rig.emplace(gl.context());
    }
    bool ready() const { return bool(rig); }

    void draw(const SceneSource& source)
    {
        rig->load(source);
        gl.device->BeginScene();
        rig->draw();
        gl.device->EndScene();
        UINT width = 0, height = 0;
        ASSERT_TRUE(gl::readBackBuffer(gl.device.get(), pixels, width, height));
        ASSERT_EQ(width, side);
    }
    Rgb at(int x, int y) const
    {
        const std::uint8_t* p = &pixels[(std::size_t(y) * side + std::size_t(x)) * 4];
        return { p[0], p[1], p[2] };
    }

    HeadlessGl gl;
    std::optional<ProjectorRig> rig;
    std::vector<std::uint8_t> pixels;
};

const Eye overhead { { 0.5f, 13, -5 }, { 0.5f, 0, 1 }, 1.0f, 100 };

} // namespace

#define REQUIRE_GL(picture)                                                                                  \
    if (!(picture).ready())                                                                                  \
    GTEST_SKIP() << "no headless OpenGL device here"

TEST(ProjectorImages, TheImageLandsWhereTheProjectorsMatricesPutIt)
{
    // Quadrants of pure colours, 16 texels wide, thrown from the upper left, from afar
    // and from close by: the image is enlarged by z / (z - 1) in the projector's depth z,
    // a third at 4 units.
    const D3DCOLOR quadrants[4] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF };
    const int texels = 16;
    Bytes image
        = png(texels, [&](int x, int y) { return quadrants[(y >= texels / 2) * 2 + (x >= texels / 2)]; });
    const float half = 8;
    const Eye projectors[] = {
        { { -3, 8, -2 }, { 0.5f, 0, 1 }, 0.8f, 1000000.0f },
        { { -1.5f, 3.2f, -0.5f }, { 0.5f, 0, 1 }, 0.9f, 1000000.0f },
    };
    for (const Eye& projector : projectors) {
        SCOPED_TRACE(projector.position.y);
        ProjectorPicture picture;
        REQUIRE_GL(picture);
        picture.draw(
            floorScene(overhead, projector, ProjectorOverride { {}, 0, 0, 0 }, half, std::nullopt, image));

        int checked = 0;
        for (int y = 1; y < int(side); y += 3)
            for (int x = 1; x < int(side); x += 3) {
                const std::optional<D3DXVECTOR3> p = floorPoint(overhead, x, y, half);
                // Near the projector's near plane (and behind it) clip z runs through 0.
                if (!p || projector.clip(*p).z < 0.5f)
                    continue;
                const D3DXVECTOR2 at = projector.mapTexel(*p, float(texels));
                // Near the quadrants' edges the texel could go either way.
                if (std::fabs(at.x - texels / 2) < 0.15f || std::fabs(at.y - texels / 2) < 0.15f)
                    continue;
                const int tx = std::clamp(int(std::floor(at.x)), 0, texels - 1);
                const int ty = std::clamp(int(std::floor(at.y)), 0, texels - 1);
                const D3DCOLOR texel = quadrants[(ty >= texels / 2) * 2 + (tx >= texels / 2)];
                const float lambert = interpolatedOverFloor(
                    *p, half, [&](D3DXVECTOR3 v) { return lambertFrom(projector.position, v); });
                // Added as source times source over the black camera picture.
                auto channel = [&](int shift) {
                    const float s = float((texel >> shift) & 0xFF) / 255.0f * lambert;
                    return byteOf(s * s);
                };
                EXPECT_TRUE(near(picture.at(x, y), { channel(16), channel(8), channel(0) }, 3))
                    << "pixel " << x << ", " << y << ": floor (" << p->x << ", " << p->z << "), texel "
                    << at.x << ", " << at.y;
                ++checked;
            }
        EXPECT_GT(checked, 1000);
    }
}

namespace {

// A thin wall standing on the floor, broadside to the projector: the floor right
// behind its foot is where a shadow could come loose from its caster.
const Box slab { { -0.01f, 0, 0.5f }, { 0.01f, 2.5f, 2.5f } };
const Eye sideLight { { -5, 5.5f, 1.5f }, { 1, 0, 1.5f }, 1.0f, 1000000.0f };
// Close to the foot: a pixel spans about a thirtieth of a unit of floor there.
const Eye shadowView { { 1.5f, 4.5f, -1.5f }, { 0.8f, 0, 1.5f }, 0.8f, 100 };

// What a shadowed floor pixel should show: the lambert term squared where the
// projector reaches the floor, black where it does not, nothing where the shadow's
// outline makes the answer depend on a texel.
enum class Expect { lit, dark, either };

// Checks every pixel of the floor against `expect(p)` and counts each kind, and the
// dark ones within a third of a unit of the caster's foot.
void checkShadows(const ProjectorPicture& picture, float half,
    const std::function<Expect(D3DXVECTOR3)>& expect, int& lit, int& dark, int& darkAtFoot)
{
    lit = dark = darkAtFoot = 0;
    for (int y = 0; y < int(side); ++y)
        for (int x = 0; x < int(side); ++x) {
            const std::optional<D3DXVECTOR3> p = floorPoint(shadowView, x, y, half);
            // Pixels that show the wall, or could, are the wall's own.
            if (!p || slab.grown(0.03f).entry(shadowView.position, *p))
                continue;
            const Expect e = expect(*p);
            if (e == Expect::either)
                continue;
            const float lambert = interpolatedOverFloor(
                *p, half, [&](D3DXVECTOR3 v) { return lambertFrom(sideLight.position, v); });
            const int value = e == Expect::lit ? byteOf(lambert * lambert) : 0;
            EXPECT_TRUE(near(picture.at(x, y), { value, value, value }, 3))
                << "pixel " << x << ", " << y << ": floor (" << p->x << ", " << p->z << ") "
                << (e == Expect::lit ? "lit" : "in shadow");
            (e == Expect::lit ? lit : dark)++;
            if (e == Expect::dark && p->x < slab.high.x + 0.35f)
                ++darkAtFoot;
        }
}

// The projector's depth of a world point in the map's 0..1 range.
float mapDepth(const D3DXVECTOR3& point)
{
    const D3DXVECTOR4 c = sideLight.clip(point);
    return c.z / c.w;
}

} // namespace

TEST(ProjectorImages, AColourMapPaintsTheCastersShadowOnTheFloor)
{
    // A white image: the map is white but where the wall stands in it, black.
    const float half = 6;
    ProjectorPicture picture;
    REQUIRE_GL(picture);
    picture.draw(floorScene(shadowView, sideLight, ProjectorOverride { {}, 0, 1, 0 }, half, slab,
        png(4, [](int, int) { return 0xFFFFFFFFu; })));
    ASSERT_EQ(picture.rig->pool->depthBits(0), 0) << "a colour map";

    // The map is 256 texels across the cone; two of them at the wall's distance. A floor
    // point reads the map where its clip coordinates divided by clip z put it; the map
    // holds there what lies along another ray from the projector, which the shadow's
    // outline follows: the shadow is enlarged by z / (z - 1) about the cone's axis.
    const float texels = 256;
    const float margin = 2 * 2 * 7 * std::tan(sideLight.fov / 2) / texels;
    int lit = 0, dark = 0, darkAtFoot = 0;
    checkShadows(
        picture, half,
        [&](D3DXVECTOR3 p) {
            const D3DXVECTOR3 far
                = sideLight.position + sideLight.drawnAt(sideLight.mapTexel(p, texels), texels) * 100.0f;
            // Two texels inside the outline the projector sees (the wall's thickness lies
            // along the light).
            const bool surely
                = bool(slab.grown(D3DXVECTOR3(0, -margin, -margin)).entry(sideLight.position, far));
            const bool possibly = bool(slab.grown(margin).entry(sideLight.position, far));
            return surely ? Expect::dark : possibly ? Expect::either : Expect::lit;
        },
        lit, dark, darkAtFoot);
    // The picture holds enough of each. (Enlarged about the cone's axis, the shadow
    // comes loose from the wall's foot: no count of it there.)
    EXPECT_GT(dark, 2000);
    EXPECT_GT(lit, 4000);
}

TEST(ProjectorImages, ADepthMapDarkensExactlyTheHiddenFloor)
{
    // A floor point is dark when the wall lies in front of it, as the projector sees
    // them, by more than the bias of a thousandth of the depth range: the floor never
    // shadows itself (no acne), and behind the wall's foot the light reaches only the
    // band the bias lets through, here narrower than a pixel.
    const float half = 6;
    ProjectorPicture picture;
    REQUIRE_GL(picture);
    ASSERT_NE(picture.gl.profile.depthTextureFormat, D3DFMT_UNKNOWN) << "the device offers depth textures";
    picture.draw(floorScene(shadowView, sideLight, ProjectorOverride { {}, 0, 2, 0 }, half, slab,
        png(4, [](int, int) { return 0xFFFFFFFFu; })));
    ASSERT_GT(picture.rig->pool->depthBits(0), 0) << "a depth map";

    const float margin = 2 * 2 * 7 * std::tan(sideLight.fov / 2) / 256;
    const float depthMargin = 0.0003f;
    int lit = 0, dark = 0, darkAtFoot = 0;
    checkShadows(
        picture, half,
        [&](D3DXVECTOR3 p) {
            const float reference = mapDepth(p) - 0.001f;
            auto hidden = [&](const Box& box, float slack) {
                const std::optional<float> t = box.entry(sideLight.position, p);
                return t && mapDepth(sideLight.position + (p - sideLight.position) * *t) < reference + slack;
            };
            if (hidden(slab.grown(D3DXVECTOR3(0, -margin, -margin)), -depthMargin))
                return Expect::dark;
            if (hidden(slab.grown(margin), depthMargin))
                return Expect::either;
            return Expect::lit; // in the open, or right behind the foot within the bias
        },
        lit, dark, darkAtFoot);
    EXPECT_GT(dark, 2000);
    EXPECT_GT(darkAtFoot, 100);
    EXPECT_GT(lit, 4000);
}

TEST(ProjectorImages, TheSubtractiveModeTakesTheLightAway)
{
    // The camera's picture is the floor in the scene's ambient light, 128 grey; the
    // projector subtracts a grey image of 96 times its lambert term.
    const float half = 8;
    const Eye projector { { -3, 8, -2 }, { 0.5f, 0, 1 }, 0.8f, 1000000.0f };
    SceneSource source = floorScene(overhead, projector, ProjectorOverride { {}, 0, 0, 2 }, half,
        std::nullopt, png(4, [](int, int) { return 0xFF606060u; }));
    source.ambient = 0xFF808080;
    ProjectorPicture picture;
    REQUIRE_GL(picture);
    ASSERT_TRUE(picture.gl.profile.caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
    picture.draw(source);
    int checked = 0;
    for (int y = 1; y < int(side); y += 3)
        for (int x = 1; x < int(side); x += 3) {
            const std::optional<D3DXVECTOR3> p = floorPoint(overhead, x, y, half);
            if (!p)
                continue;
            // The whole image is grey: inside the cone and, through its clamped
            // border, outside it alike.
            const float lambert = interpolatedOverFloor(
                *p, half, [&](D3DXVECTOR3 v) { return lambertFrom(projector.position, v); });
            const int value = byteOf(128.0f / 255.0f - 96.0f / 255.0f * lambert);
            EXPECT_TRUE(near(picture.at(x, y), { value, value, value }, 3)) << "pixel " << x << ", " << y;
            ++checked;
        }
    EXPECT_GT(checked, 1000);
}
