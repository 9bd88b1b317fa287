// Reading geometry files and planning how geometries share vertex and index buffers.
#include "scene/Geometry.h"

#include "scene/SceneReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns a geometry file into interleaved vertices and checked indices, measures a radius for
// culling, and plans how geometries share buffers. readGeometryFile does the first two, handing
// the positions to geometryRadius, and refuses a file by throwing a std::string. packGeometries
// works on counts and formats alone, so it touches no vertex data and creates no buffers. It fills
// its plans in item order, and an item's offsets count from the start of the buffer that
// vertexBufferOf or indexBufferOf names for it.
GeometryData readGeometryFile(const std::string& name, const std::uint8_t* data, std::size_t size)
{
    SceneReader reader(data, size);
    const std::uint32_t magic = reader.u32();
    const std::uint16_t version = reader.u16();
    const std::uint16_t vertexCount = reader.u16();
    const std::uint8_t weights = reader.u8();
    const std::uint16_t triangleCount = reader.u16();
    if (magic != geometryMagic || version != geometryVersion)
        throw "Unknown geometry file format \"" + name + "\"";
    if (weights != 0 && weights != 3)
        throw "Unsupported number of weights in geometry file \"" + name + "\"";

    GeometryData geometry;
    geometry.fvf = weights == 3 ? geometryFvfBlended : geometryFvfRigid;
    geometry.vertexCount = vertexCount;
    const std::size_t stride = geometryVertexSize(geometry.fvf);
    geometry.vertices.assign(stride * vertexCount, 0);

    // Attributes are stored one after another; vertices hold them interleaved:
    // position, [weights], normal, texture coordinates.
    const std::size_t normalOffset = weights == 3 ? 24 : 12;
    // Blended vertices have weights at 12, the normal at 24 and texture coordinates at 36, ending
    // at 44; rigid ones have the last two at 12 and 24, ending at 32. These ends must match
    // geometryVertexSize.
    const std::size_t uvOffset = normalOffset + 12;
    auto spread = [&](std::size_t offset, std::size_t bytesPerVertex) {
        for (std::size_t v = 0; v < vertexCount; ++v)
            reader.read(geometry.vertices.data() + v * stride + offset, bytesPerVertex);
    };
    // Positions pass through a tightly packed array because geometryRadius expects three floats
    // per vertex with no stride.
    std::vector<float> positions(std::size_t(vertexCount) * 3);
    reader.read(positions.data(), positions.size() * sizeof(float));
    for (std::size_t v = 0; v < vertexCount; ++v)
        std::memcpy(geometry.vertices.data() + v * stride, &positions[v * 3], 12);
    // The file stores weights last although they precede the normal in a vertex, so the order of
    // these calls must follow the file.
    spread(normalOffset, 12);
    spread(uvOffset, 8);
    if (weights == 3)
        spread(12, 12);

    geometry.indices.resize(std::size_t(triangleCount) * 3);
    reader.read(geometry.indices.data(), geometry.indices.size() * sizeof(std::uint16_t));
    // An index past the geometry's own vertices would make the device read
    // another geometry's vertices or beyond the buffer.
    for (std::uint16_t index : geometry.indices) {
        if (index >= vertexCount)
            throw "Geometry file \"" + name + "\" has an index outside its vertices";
    }
    geometry.radius = geometryRadius(positions.data(), vertexCount);
    return geometry;
}

float geometryRadius(const float* positions, std::uint32_t count)
{
    // Without vertices there is no mean to divide out; 1.0 is also the default radius of
    // GeometryData.
    if (count == 0)
        return 1.0f;
    double centre[3] = { 0.0, 0.0, 0.0 };
    for (std::uint32_t v = 0; v < count; ++v)
        for (int c = 0; c < 3; ++c)
            centre[c] += positions[v * 3 + c];
    for (double& c : centre)
        c /= count;
    double largest = 0.0;
    for (std::uint32_t v = 0; v < count; ++v) {
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = positions[v * 3 + c] - centre[c];
            d2 += d * d;
        }
        largest = std::max(largest, d2);
    }
    // For points (0,0,0) and (4,0,0) the mean is (2,0,0), the farthest distance 2 and the offset
    // 2, which gives 4.
    const double offset = std::max({ std::fabs(centre[0]), std::fabs(centre[1]), std::fabs(centre[2]) });
    return float(std::sqrt(largest) + offset);
}

GeometryPacking packGeometries(
    const std::vector<GeometryPackingItem>& items, std::uint32_t maxVertices, std::uint32_t maxIndices)
{
    GeometryPacking packing;
    const std::size_t count = items.size();
    packing.baseVertex.assign(count, 0);
    packing.startIndex.assign(count, 0);
    packing.vertexBufferOf.assign(count, 0);
    packing.indexBufferOf.assign(count, 0);
    if (count == 0)
        return packing;

    GeometryBufferPlan vertices { items[0].fvf, items[0].vertexCount, { 0 } };
    GeometryBufferPlan indices { items[0].fvf, items[0].indexCount, { 0 } };
    // The pass runs one step past the last item: a closing item larger than
    // both limits forces the final flush.
    for (std::size_t e = 1; e <= count; ++e) {
        const bool closing = e == count;
        const GeometryPackingItem item
            = closing ? GeometryPackingItem { vertices.fvf, maxVertices + 1, maxIndices + 1 } : items[e];
        // With a limit of 100 and counts 60, 30 and 20 in one format, the first two share a buffer
        // at bases 0 and 60; 90 + 20 is too much, so the third opens a new buffer at base 0. The
        // 64-bit sum cannot wrap.
        const bool vertexFlush = closing || std::uint64_t(vertices.total) + item.vertexCount > maxVertices
            || item.fvf != vertices.fvf;
        const bool indexFlush = closing || std::uint64_t(indices.total) + item.indexCount > maxIndices
            || item.fvf != indices.fvf;
        if (!closing) {
            // Stored before the totals grow below, since the old total is where this item begins.
            packing.baseVertex[e] = vertexFlush ? 0 : vertices.total;
            packing.startIndex[e] = indexFlush ? 0 : indices.total;
        }
        if (vertexFlush) {
            // The size before push_back is the index that the finished plan is about to get.
            for (std::size_t i : vertices.items)
                packing.vertexBufferOf[i] = packing.vertexBuffers.size();
            packing.vertexBuffers.push_back(std::move(vertices));
            vertices = GeometryBufferPlan { item.fvf, item.vertexCount, {} };
        } else {
            vertices.total += item.vertexCount;
        }
        // Decided apart from the vertex flush, so geometries in one index buffer may lie in
        // different vertex buffers.
        if (indexFlush) {
            for (std::size_t i : indices.items)
                packing.indexBufferOf[i] = packing.indexBuffers.size();
            packing.indexBuffers.push_back(std::move(indices));
            indices = GeometryBufferPlan { item.fvf, item.indexCount, {} };
        } else {
            indices.total += item.indexCount;
        }
        if (!closing) {
            vertices.items.push_back(e);
            indices.items.push_back(e);
        }
    }
    return packing;
}
