// One indexed triangle list of a geometry file, as placed in the scene library's
// shared vertex and index buffers.
#pragma once

#include "gfx/d3d8.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr std::uint32_t geometryFvfRigid = 0x112; // XYZ | NORMAL | TEX1
constexpr std::uint32_t geometryFvfBlended = 0x11A; // XYZB3 | NORMAL | TEX1
constexpr std::uint32_t geometryVertexSize(std::uint32_t fvf)
{
    return fvf == geometryFvfBlended ? 44 : 32;
}

constexpr std::uint32_t geometryMagic = 0x4D4F4547; // "GEOM"
constexpr std::uint16_t geometryVersion = 560;

struct Geometry {
    IDirect3DVertexBuffer8* vertexBuffer = nullptr; // owned by the library's list
    IDirect3DIndexBuffer8* indexBuffer = nullptr;
    std::uint32_t fvf = 0;
    std::uint32_t baseVertex = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t startIndex = 0;
    std::uint32_t indexCount = 0;
    float radius = 0.0f;
};

// Every geometry the scenes' meshes name, by file name as the scene files write it.
// Meshes keep pointers to the values, so entries are never removed while scenes exist.
using GeometryTable = std::map<std::string, Geometry>;

// A geometry file read and interleaved, before it is placed in buffers.
struct GeometryData {
    std::uint32_t fvf = geometryFvfRigid;
    std::uint32_t vertexCount = 0;
    std::vector<std::uint8_t> vertices; // interleaved, vertexCount * vertex size bytes
    std::vector<std::uint16_t> indices;
    float radius = 1.0f;
};

// Reads one geometry file; the name is only used in error texts.
GeometryData readGeometryFile(const std::string& name, const std::uint8_t* data, std::size_t size);

// Radius of a sphere about the local origin holding every position.
float geometryRadius(const float* positions, std::uint32_t count);

// Where geometries go: the plan of vertex and index buffers for a sorted list of
// geometries of the given sizes and formats under the device limits.
struct GeometryPackingItem {
    std::uint32_t fvf;
    std::uint32_t vertexCount;
    std::uint32_t indexCount;
};
struct GeometryBufferPlan {
    std::uint32_t fvf;
    std::uint32_t total; // vertices or indices
    std::vector<std::size_t> items; // positions in the item list, in buffer order
};
struct GeometryPacking {
    std::vector<GeometryBufferPlan> vertexBuffers;
    std::vector<GeometryBufferPlan> indexBuffers;
    std::vector<std::uint32_t> baseVertex; // per item
    std::vector<std::uint32_t> startIndex;
    std::vector<std::size_t> vertexBufferOf; // per item: index into vertexBuffers
    std::vector<std::size_t> indexBufferOf;
};
GeometryPacking packGeometries(
    const std::vector<GeometryPackingItem>& sortedItems, std::uint32_t maxVertices, std::uint32_t maxIndices);
