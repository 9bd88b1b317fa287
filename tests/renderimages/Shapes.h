// Geometry files for the image tests: a box and a square, their faces wound
// clockwise seen from outside (the device culls counter-clockwise faces), with the
// texture's top-left corner at the top-left of each face.
#pragma once

#include "scene/SceneWriter.h"

#include <cstdint>

namespace sceneimage {

// One face of a box: its normal and the two axes spanning it (right and up as the
// face is seen from outside).
struct Face {
    D3DXVECTOR3 normal, u, v;
};

constexpr Face boxFaces[6] = {
    { { 1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } },
    { { -1, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 } },
    { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } },
    { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } },
    { { 0, 0, 1 }, { -1, 0, 0 }, { 0, 1, 0 } },
    { { 0, 0, -1 }, { 1, 0, 0 }, { 0, 1, 0 } },
};

// Appends a rectangle about `centre` spanning +-halfU along the face's u axis and
// +-halfV along its v axis. Corners in order: bottom-left, bottom-right, top-left,
// top-right; triangles (0, 2, 1) and (1, 2, 3).
inline void addRectangle(
    scenefile::GeometryFile& g, const D3DXVECTOR3& centre, const Face& face, float halfU, float halfV)
{
    const auto base = std::uint16_t(g.positions.size());
    for (int corner = 0; corner < 4; ++corner) {
        const float su = (corner & 1) ? 1.0f : -1.0f, sv = (corner & 2) ? 1.0f : -1.0f;
        g.positions.push_back(centre + face.u * (su * halfU) + face.v * (sv * halfV));
        g.normals.push_back(face.normal);
        g.uvs.push_back((su + 1.0f) / 2.0f);
        g.uvs.push_back((1.0f - sv) / 2.0f);
    }
    for (std::uint16_t q : { 0, 2, 1, 1, 2, 3 })
        g.indices.push_back(std::uint16_t(base + q));
}

// A cube of edge 2 about the origin.
inline scenefile::GeometryFile cube()
{
    scenefile::GeometryFile g;
    for (const Face& face : boxFaces)
        addRectangle(g, face.normal, face, 1.0f, 1.0f);
    return g;
}

// A square of edge 2 about the origin facing -z, toward a camera in front of it.
inline scenefile::GeometryFile square()
{
    scenefile::GeometryFile g;
    addRectangle(g, D3DXVECTOR3(0, 0, 0), boxFaces[5], 1.0f, 1.0f);
    return g;
}

} // namespace sceneimage
