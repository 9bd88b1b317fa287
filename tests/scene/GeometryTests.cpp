// Geometry files: interleaving, the bounding radius, format errors, and how
// geometries are packed into shared buffers under the device limits.
#include "scene/Geometry.h"
#include "scene/SceneWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scenefile;

namespace {

// Exercises geometry files and buffer packing on small inputs with known answers. The file tests
// build a three-vertex geometry, turn it into bytes with the writer and read those bytes back, so
// each success case checks writer and reader together. The error cases take one well-formed byte
// array and change a single thing in each copy, which ties every message to one cause. The packing
// tests need no files: they pass format, vertex count and index count straight to the packer and
// compare buffer totals and offsets.
GeometryFile triangleGeometry(bool weights)
{
    GeometryFile g;
    g.positions = { { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } };
    g.normals = { { 0, 0, 1 }, { 0, 1, 0 }, { 1, 0, 0 } };
    g.uvs = { 0.0f, 0.5f, 1.0f, 0.25f, 0.75f, 1.0f };
    if (weights)
        g.weights = { { 1, 0, 0 }, { 0.5f, 0.5f, 0 }, { 0.2f, 0.3f, 0.5f } };
    g.indices = { 0, 1, 2, 2, 1, 0 };
    return g;
}

// The stride follows from the format, so one helper serves both layouts: 32 bytes give 8 floats,
// 44 give 11. The vertex number is not checked here; callers assert the size of the vertex data
// first.
std::vector<float> vertexFloats(const GeometryData& data, std::size_t vertex)
{
    const std::size_t stride = geometryVertexSize(data.fvf);
    std::vector<float> floats(stride / 4);
    std::memcpy(floats.data(), data.vertices.data() + vertex * stride, stride);
    return floats;
}

// Returns the thrown text, or an empty string when the read succeeds. The reader's errors may
// arrive as a plain C string or as a std::string, hence two handlers; an exception of another type
// passes through and fails the test.
std::string errorOf(const std::vector<std::uint8_t>& bytes)
{
    try {
        readGeometryFile("Body.geo", bytes.data(), bytes.size());
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    }
    return "";
}

} // namespace

TEST(GeometryFile, InterleavesAttributesInBothFormats)
{
    const auto rigidBytes = writeGeometryFile(triangleGeometry(false));
    const GeometryData rigid = readGeometryFile("a", rigidBytes.data(), rigidBytes.size());
    EXPECT_EQ(rigid.fvf, 0x112u);
    EXPECT_EQ(rigid.vertexCount, 3u);
    ASSERT_EQ(rigid.vertices.size(), 3u * 32);
    // Texture coordinates are a flat list with two floats per vertex, so vertex 1 takes elements 2
    // and 3: 1.0 and 0.25. Exact comparison works because the values are stored and read back
    // without arithmetic.
    EXPECT_EQ(vertexFloats(rigid, 1), (std::vector<float> { 4, 5, 6, 0, 1, 0, 1.0f, 0.25f }));
    EXPECT_EQ(rigid.indices, (std::vector<std::uint16_t> { 0, 1, 2, 2, 1, 0 }));

    const auto blendedBytes = writeGeometryFile(triangleGeometry(true));
    const GeometryData blended = readGeometryFile("b", blendedBytes.data(), blendedBytes.size());
    EXPECT_EQ(blended.fvf, 0x11Au);
    ASSERT_EQ(blended.vertices.size(), 3u * 44);
    // The three weights sit between position and normal, which adds 12 bytes to the 32 of the
    // plain layout.
    EXPECT_EQ(vertexFloats(blended, 2), (std::vector<float> { 7, 8, 9, 0.2f, 0.3f, 0.5f, 1, 0, 0, 0.75f, 1.0f }));
}

TEST(GeometryFile, Radius)
{
    GeometryFile g;
    // Three coincident points have no extent of their own, yet the radius is 5: it is measured
    // from the origin, so the distance of the centre counts too. The geometry has no indices, and
    // the reader accepts that.
    g.positions = { { 5, 0, 0 }, { 5, 0, 0 }, { 5, 0, 0 } };
    g.normals.assign(3, { 0, 1, 0 });
    g.uvs.assign(6, 0.0f);
    const auto bytes = writeGeometryFile(g);
    EXPECT_FLOAT_EQ(readGeometryFile("p", bytes.data(), bytes.size()).radius, 5.0f);

    // Centre (1, 0, 0), farthest point 2 away: 2 + 1.
    const float spread[] = { -1, 0, 0, 3, 0, 0, 1, 2, 0, 1, -2, 0 };
    EXPECT_FLOAT_EQ(geometryRadius(spread, 4), 3.0f);
    EXPECT_FLOAT_EQ(geometryRadius(nullptr, 0), 1.0f);
}

TEST(GeometryFile, Errors)
{
    const auto good = writeGeometryFile(triangleGeometry(false));
    auto magic = good;
    magic[0] = 'X';
    auto version = good;
    version[4] = 0x31;
    auto weights = good;
    // Byte 8 holds the number of weights, which is 0 in the unchanged file.
    weights[8] = 2;
    auto shortIndices = good;
    shortIndices.resize(shortIndices.size() - 1);
    auto header = good;
    header.resize(10);
    auto outside = good;
    // Indices are 16-bit, low byte first, and end the file. The last one is 0, so setting its low
    // byte makes it 3, one past the highest valid vertex, 2.
    outside[outside.size() - 2] = 3; // the last index names a fourth vertex
    EXPECT_EQ(errorOf(magic), "Unknown geometry file format \"Body.geo\"");
    EXPECT_EQ(errorOf(version), "Unknown geometry file format \"Body.geo\"");
    EXPECT_EQ(errorOf(weights), "Unsupported number of weights in geometry file \"Body.geo\"");
    EXPECT_EQ(errorOf(shortIndices), "Damaged data");
    EXPECT_EQ(errorOf(header), "Damaged data");
    EXPECT_EQ(errorOf(outside), "Geometry file \"Body.geo\" has an index outside its vertices");
    // The unchanged bytes must read without error, or the messages above could come from something
    // other than the edits.
    EXPECT_EQ(errorOf(good), "");
}

TEST(GeometryPacking, TwoFormatsOnALargeDevice)
{
    // Sorted by format, then vertex count: 50 and 100 plain vertices, 10 weighted.
    const std::vector<GeometryPackingItem> items = { { 0x112, 50, 30 }, { 0x112, 100, 60 }, { 0x11A, 10, 9 } };
    const GeometryPacking packing = packGeometries(items, 65535, 0xFFFFF / 3);
    ASSERT_EQ(packing.vertexBuffers.size(), 2u);
    EXPECT_EQ(packing.vertexBuffers[0].fvf, 0x112u);
    EXPECT_EQ(packing.vertexBuffers[0].total, 150u);
    EXPECT_EQ(packing.vertexBuffers[0].items, (std::vector<std::size_t> { 0, 1 }));
    EXPECT_EQ(packing.vertexBuffers[1].fvf, 0x11Au);
    EXPECT_EQ(packing.vertexBuffers[1].total, 10u);
    EXPECT_EQ(packing.baseVertex, (std::vector<std::uint32_t> { 0, 50, 0 }));
    EXPECT_EQ(packing.startIndex, (std::vector<std::uint32_t> { 0, 30, 0 }));
    // The 9 weighted indices would fit beside the other 90, but a change of format starts a new
    // index buffer as well as a new vertex buffer.
    ASSERT_EQ(packing.indexBuffers.size(), 2u);
    EXPECT_EQ(packing.indexBuffers[0].total, 90u);
    EXPECT_EQ(packing.vertexBufferOf, (std::vector<std::size_t> { 0, 0, 1 }));
    EXPECT_EQ(packing.indexBufferOf, (std::vector<std::size_t> { 0, 0, 1 }));
}

TEST(GeometryPacking, ThreeHundredPrimitiveLimit)
{
    // MaxPrimitiveCount 300: at most 300 vertices and 100 indices per buffer.
    const std::vector<GeometryPackingItem> items(4, GeometryPackingItem { 0x112, 40, 90 });
    const GeometryPacking packing = packGeometries(items, 300, 100);
    // Two geometries would need 180 indices, over the limit of 100, while all 160 vertices fit
    // within 300. The two kinds of buffer therefore split independently: base vertices keep
    // growing while each start index returns to 0.
    ASSERT_EQ(packing.indexBuffers.size(), 4u);
    for (const auto& buffer : packing.indexBuffers)
        EXPECT_EQ(buffer.total, 90u);
    ASSERT_EQ(packing.vertexBuffers.size(), 1u);
    EXPECT_EQ(packing.vertexBuffers[0].total, 160u);
    EXPECT_EQ(packing.baseVertex, (std::vector<std::uint32_t> { 0, 40, 80, 120 }));
    EXPECT_EQ(packing.startIndex, (std::vector<std::uint32_t> { 0, 0, 0, 0 }));

    // Vertices overflow too: 8 geometries of 40 vertices need two vertex buffers.
    const std::vector<GeometryPackingItem> many(8, GeometryPackingItem { 0x112, 40, 30 });
    const GeometryPacking split = packGeometries(many, 300, 100);
    ASSERT_EQ(split.vertexBuffers.size(), 2u);
    // Seven geometries make 280 vertices and an eighth would make 320, so it opens the second
    // buffer at base vertex 0. Its indices still join those of the seventh, giving the last index
    // buffer 60.
    EXPECT_EQ(split.vertexBuffers[0].total, 280u);
    EXPECT_EQ(split.vertexBuffers[1].total, 40u);
    EXPECT_EQ(split.baseVertex[7], 0u);
    EXPECT_EQ(split.indexBuffers.size(), 3u); // 90 + 90 + 60 indices

    // A geometry beyond the limits is never split: it gets a buffer of its own.
    const std::vector<GeometryPackingItem> large = { { 0x112, 10, 3 }, { 0x112, 400, 600 } };
    const GeometryPacking alone = packGeometries(large, 300, 100);
    ASSERT_EQ(alone.vertexBuffers.size(), 2u);
    EXPECT_EQ(alone.vertexBuffers[1].total, 400u);
    EXPECT_EQ(alone.indexBuffers[1].total, 600u);
}

TEST(GeometryPacking, NothingToPack)
{
    const GeometryPacking packing = packGeometries({}, 300, 100);
    EXPECT_TRUE(packing.vertexBuffers.empty());
    EXPECT_TRUE(packing.indexBuffers.empty());
}
