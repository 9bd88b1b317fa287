// What the fixed-function pipeline makes of a scene, worked out here from its
// formulas, independently of the renderer: the camera's view and where a point lands
// on the screen, per-vertex lighting, linear fog and the blend factors.
#pragma once

#include "SceneWorld.h"

#include "gfx/d3dx8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace sceneimage {

struct Colour {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

inline Colour operator*(Colour a, Colour b)
{
    return { a.r * b.r, a.g * b.g, a.b * b.b };
}
inline Colour operator*(Colour a, float s)
{
    return { a.r * s, a.g * s, a.b * s };
}
inline Colour operator+(Colour a, Colour b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}

inline Colour colourOf(D3DCOLOR c)
{
    return { float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f };
}
inline Colour colourOf(Rgba8 c)
{
    return { c.r / 255.0f, c.g / 255.0f, c.b / 255.0f };
}
inline Colour saturate(Colour c)
{
    return { std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f) };
}
inline Pixel toPixel(Colour c)
{
    const Colour s = saturate(c);
    return { int(std::lround(s.r * 255.0f)), int(std::lround(s.g * 255.0f)), int(std::lround(s.b * 255.0f)) };
}

inline float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
inline D3DXVECTOR3 unit(const D3DXVECTOR3& v)
{
    return v / std::sqrt(dot(v, v));
}

// A point or direction turned by `angle` radians about `axis` as Direct3D's rotation
// matrices turn it: (1, 0, 0) turned a quarter about y is (0, 0, -1).
inline D3DXVECTOR3 turned(const D3DXVECTOR3& v, const D3DXVECTOR3& axis, float angle)
{
    const D3DXVECTOR3 k = unit(axis);
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + cross(k, v) * s + k * (dot(k, v) * (1.0f - c));
}

// A camera at `eye` looking at `at` with the y axis up, its vertical field of view and
// aspect, over a viewport of width x height pixels.
struct View {
    D3DXVECTOR3 eye, right, up, forward;
    float yScale = 1.0f, aspect = 1.0f;
    float width = 1.0f, height = 1.0f;

    View(const D3DXVECTOR3& eye, const D3DXVECTOR3& at, float fov, float aspect, int width, int height)
        : eye(eye)
        , forward(unit(at - eye))
        , yScale(1.0f / std::tan(fov / 2.0f))
        , aspect(aspect)
        , width(float(width))
        , height(float(height))
    {
        right = unit(cross(D3DXVECTOR3(0, 1, 0), forward));
        up = cross(forward, right);
    }

    float depth(const D3DXVECTOR3& p) const { return dot(p - eye, forward); }
    // The screen position of a point, in pixels; pixel (i, j) is sampled at (i, j).
    D3DXVECTOR2 project(const D3DXVECTOR3& p) const
    {
        const D3DXVECTOR3 d = p - eye;
        const float z = dot(d, forward);
        const float x = dot(d, right) * yScale / aspect / z, y = dot(d, up) * yScale / z;
        return { (x + 1.0f) * 0.5f * width, (1.0f - y) * 0.5f * height };
    }
    // The direction from the eye through pixel (i, j)'s sample point.
    D3DXVECTOR3 ray(int i, int j) const
    {
        const float x = 2.0f * float(i) / width - 1.0f, y = 1.0f - 2.0f * float(j) / height;
        return right * (x * aspect / yScale) + up * (y / yScale) + forward;
    }
};

// The pixel of the screen whose sample point is nearest to where `point` lands.
inline Pixel seenAt(HeadlessDisplay& screen, const View& view, const D3DXVECTOR3& point)
{
    const D3DXVECTOR2 p = view.project(point);
    return screen.at(UINT(std::lround(p.x)), UINT(std::lround(p.y)));
}

// A light as the scene hands it to the device: no attenuation terms but the constant
// one, an unlimited range, no ambient part.
struct SceneLight {
    enum Kind { point, directional } kind;
    D3DXVECTOR3 position; // point lights
    D3DXVECTOR3 direction; // directional lights: from the light toward its target
    Colour colour;
};

struct MaterialColours {
    Colour ambient, diffuse, emissive;
};

// The lit vertex colour: saturate(Ca * Ga + Cd * sum(Ld * max(N.L, 0) * Att) + Ce),
// with Att = 1 / (a0 + a1 d + a2 d^2) for the lights' (1, 0, 0).
inline Colour litVertex(const MaterialColours& material, Colour sceneAmbient,
    const std::vector<SceneLight>& lights, const D3DXVECTOR3& position, const D3DXVECTOR3& normal)
{
    Colour diffuse;
    const D3DXVECTOR3 n = unit(normal);
    for (const SceneLight& light : lights) {
        D3DXVECTOR3 toLight = light.kind == SceneLight::point ? light.position - position : -light.direction;
        const float distance = std::sqrt(dot(toLight, toLight));
        const float a0 = 1.0f, a1 = 0.0f, a2 = 0.0f;
        const float attenuation
            = light.kind == SceneLight::point ? 1.0f / (a0 + a1 * distance + a2 * distance * distance) : 1.0f;
        diffuse = diffuse + light.colour * (std::max(dot(n, toLight / distance), 0.0f) * attenuation);
    }
    return saturate(material.ambient * sceneAmbient + material.diffuse * diffuse + material.emissive);
}

// The linear fog factor of a view depth: 1 before the start, 0 from the end on.
inline float linearFog(float depth, float start, float end)
{
    return std::clamp((end - depth) / (end - start), 0.0f, 1.0f);
}

inline Colour fogged(Colour colour, Colour fog, float factor)
{
    return colour * factor + fog * (1.0f - factor);
}

// A blended material's colour over what the target holds: additive (mode 1) adds
// src x SRC to the target, blended (mode 2) mixes src x SRC + dst x (1 - SRC), where
// SRC is the source colour (alpha source 0) or its alpha (otherwise).
inline Colour blended(Colour src, float srcAlpha, Colour dst, int blendMode, int alphaSource)
{
    const Colour factor = alphaSource != 0 ? Colour { srcAlpha, srcAlpha, srcAlpha } : src;
    const Colour inverse { 1.0f - factor.r, 1.0f - factor.g, 1.0f - factor.b };
    if (blendMode == 1)
        return saturate(src * factor + dst);
    return saturate(src * factor + dst * inverse);
}

// Where a ray meets a triangle: the distance along it and the weights of the three
// corners, or nothing.
struct Hit {
    float distance;
    std::array<float, 3> weights;
};

inline std::optional<Hit> intersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
    const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const D3DXVECTOR3 e1 = b - a, e2 = c - a;
    const D3DXVECTOR3 p = cross(direction, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-9f)
        return std::nullopt;
    const D3DXVECTOR3 s = origin - a;
    const float u = dot(s, p) / det;
    const D3DXVECTOR3 q = cross(s, e1);
    const float v = dot(direction, q) / det;
    const float t = dot(e2, q) / det;
    if (u < 0.0f || v < 0.0f || u + v > 1.0f || t <= 0.0f)
        return std::nullopt;
    return Hit { t, { 1.0f - u - v, u, v } };
}

} // namespace sceneimage
