// Damaged scene data of every shape: cut short at every length and with random
// bytes changed, a scene file, scenes.bin and a geometry file either load or fail
// with a text; nothing reads outside the data, crashes or hangs.
#include "SceneFixtures.h"

#include "scene/Geometry.h"
#include "scene/Scene.h"
#include "scene/SceneReader.h"

#include <gtest/gtest.h>

#include <random>

using namespace scenefile;

namespace {

// Extends the minimal scene with records that take different paths through the reader: an animated
// material opacity, a mesh with bones, a particle system with references, a projector with a
// target and a roll track, and a force field with separate position tracks and a negative key
// time. The more of them there are, the more places a cut or a changed byte can hit.
SceneFile richScene()
{
    SceneFile file = minimalScene();
    MaterialRecord material;
    material.name = "m";
    material.opacity.keys = { Key1 { 0, 0, 1 }, Key1 { 10, 1, 0.5f } };
    file.materials = { material };
    auto skinned = objectOfKind(ObjectKind::SkinnedMesh, 0);
    skinned.geometry = "g";
    skinned.bones = { BoneRecord(0), BoneRecord(1) };
    auto particles = objectOfKind(ObjectKind::ParticleSystem, 0);
    particles.references = { 5, 5 };
    auto projector = objectOfKind(ObjectKind::Projector);
    projector.target = 0;
    projector.tm.roll.keys = { Key1 { 0 }, Key1 { 5, 0, 1 } };
    auto field = objectOfKind(ObjectKind::ForceField, 2);
    field.tm.position.separate = true;
    field.tm.position.y.keys = { Key1 { -5 }, Key1 { 5 } };
    file.objects.insert(file.objects.end(), { skinned, particles, projector, field });
    return file;
}

// Loads and reports whether the outcome was a load or a thrown text.
bool loadsOrFailsWithText(const std::vector<std::uint8_t>& bytes)
{
    Scene scene;
    scene.name = "fuzz";
    try {
        scene.loadFrom(bytes.data(), bytes.size(), nullptr, nullptr, nullptr);
        return true;
    } catch (const char*) {
        return true;
    } catch (const std::string&) {
        return true;
    } catch (...) {
        // Anything else, such as std::bad_alloc or std::length_error after a damaged count was
        // used as a size, counts as a failure.
        return false;
    }
}

} // namespace

TEST(DamagedFiles, SceneFileCutAndMutated)
{
    TestDataFiles data;
    const auto good = writeSceneFile(richScene());
    {
        // The undamaged bytes must load first; otherwise the errors expected below would prove
        // nothing about the damage.
        Scene scene;
        ASSERT_NO_THROW(scene.loadFrom(good.data(), good.size(), nullptr, nullptr, nullptr));
    }
    for (std::size_t length = 0; length < good.size(); ++length) {
        // The prefix gets a vector of its own. Passing good.data() with a shorter length would
        // leave valid bytes behind the cut, and reading past the end would go unnoticed.
        const std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(length));
        Scene scene;
        try {
            scene.loadFrom(cut.data(), cut.size(), nullptr, nullptr, nullptr);
            // Bytes after the last field the reader looks at may be missing only
            // if no field needs them: the last record's padding.
        } catch (const char* text) {
            EXPECT_STREQ(text, "Damaged data") << "cut at " << length;
        } catch (const std::string& text) {
            // The bytes before the cut are all valid, so an error about their content would mean
            // the reader had judged something that was not there.
            ADD_FAILURE() << "cut at " << length << ": " << text;
        }
    }
    // The fixed seed gives the same sequence on each run, so the round number in a failure is
    // enough to repeat it.
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        auto bytes = good;
        const int changes = 1 + int(random() % 4);
        for (int c = 0; c < changes; ++c)
            bytes[random() % bytes.size()] = std::uint8_t(random());
        EXPECT_TRUE(loadsOrFailsWithText(bytes)) << "round " << round;
    }
}

TEST(DamagedFiles, SceneListAndGeometryMutated)
{
    SceneListEntry entry;
    entry.name = "a";
    entry.materialOverrides.resize(2);
    entry.projectorOverrides.resize(1);
    entry.particleOverrides.resize(1);
    const auto list = writeSceneList({ entry, entry });
    GeometryFile geometry;
    geometry.positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    geometry.normals.assign(3, D3DXVECTOR3(0, 0, 1));
    geometry.uvs.assign(6, 0.5f);
    geometry.weights.assign(3, D3DXVECTOR3(1, 0, 0));
    geometry.indices = { 0, 1, 2 };
    const auto geo = writeGeometryFile(geometry);
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        auto a = list;
        auto b = geo;
        a[random() % a.size()] = std::uint8_t(random());
        b[random() % b.size()] = std::uint8_t(random());
        // The list is also cut, to any length from 0 to its full size. The geometry below has one
        // byte changed and keeps its length.
        a.resize(random() % (a.size() + 1));
        try {
            SceneReader reader(a.data(), a.size());
            // Ends only if each entry read moves the reader forward or throws.
            while (!reader.atEnd())
                readSceneListEntry(reader);
        } catch (const char* text) {
            EXPECT_STREQ(text, "Damaged data");
        }
        try {
            const GeometryData data = readGeometryFile("g", b.data(), b.size());
            // A geometry that loads in spite of the damage must still be consistent: the vertex
            // bytes match the count and the format's vertex size, and no index points past the
            // last vertex.
            EXPECT_EQ(data.vertices.size(), data.vertexCount * geometryVertexSize(data.fvf));
            for (std::uint16_t index : data.indices)
                EXPECT_LT(index, data.vertexCount);
        } catch (const char* text) {
            EXPECT_STREQ(text, "Damaged data");
        } catch (const std::string&) {
        }
    }
}
