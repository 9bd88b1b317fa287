// Writing scene files, geometry files and scenes.bin from plain descriptions:
// what the scene tool produces and what the tests build their fixtures from.
#pragma once

#include "scene/Controllers.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneObjects.h"

#include <cstdint>
#include <string>
#include <vector>

namespace scenefile {

struct Key1 {
    std::int32_t time = 0;
    std::uint8_t flags = 0;
    float value = 0.0f;
    float control1 = 0.0f;
    float control2 = 0.0f;
};
// No keys: the reader uses the default it is given.
struct Track1 {
    std::vector<Key1> keys;
};

struct Key3 {
    std::int32_t time = 0;
    std::uint8_t flags = 0;
    D3DXVECTOR3 value { 0, 0, 0 };
    D3DXVECTOR3 control1 { 0, 0, 0 };
    D3DXVECTOR3 control2 { 0, 0, 0 };
};
struct Track3 {
    bool separate = false; // three 1D tracks instead of combined keys
    std::vector<Key3> keys;
    Track1 x, y, z;
};

struct TransformTracks {
    Track3 position;
    Track3 rotation; // Euler form
    Track1 roll; // Roll form
    Track3 scale;
};

struct MaterialRecord {
    std::string name;
    std::string texture;
    std::uint8_t diffuse[3] = { 255, 255, 255 };
    std::uint8_t ambient[3] = { 255, 255, 255 };
    Track1 opacity;
    std::uint8_t kind = 1;
};

struct BoneRecord {
    explicit BoneRecord(std::uint16_t index = 0)
        : index(index)
    {
    }
    std::uint16_t index;
    BaseTransform offset;
};

struct ObjectRecord {
    std::uint8_t kind = 0; // ObjectKind, or any byte for damaged test files
    std::uint16_t parent = noObjectIndexValue;
    BaseTransform base;
    TransformTracks tm;
    // Visual kinds.
    std::uint8_t drawFlags = 0;
    std::uint16_t material = 0;
    std::string geometry;
    std::vector<BoneRecord> bones;
    float width = 1.0f, height = 1.0f;
    std::vector<std::uint16_t> references;
    // Aiming kinds and lights.
    std::uint16_t target = noObjectIndexValue;
    float fov = 0.785398f;
    float far = 1000.0f;
    Track1 fovTrack;
    D3DXVECTOR3 colour { 1, 1, 1 };
    Track3 colourTrack;
    float coneAngle = 0.7853982f;
    float theta = 0.5f, phi = 0.8f;
    std::uint8_t pointFlag = 0;

    static constexpr std::uint16_t noObjectIndexValue = 0xFFFF;
};

struct SceneFile {
    std::vector<MaterialRecord> materials;
    std::vector<ObjectRecord> objects;
};

struct GeometryFile {
    std::vector<D3DXVECTOR3> positions;
    std::vector<D3DXVECTOR3> normals;
    std::vector<float> uvs; // two per vertex
    std::vector<D3DXVECTOR3> weights; // empty, or one per vertex
    std::vector<std::uint16_t> indices; // three per triangle
};

std::vector<std::uint8_t> writeSceneFile(const SceneFile& scene);
std::vector<std::uint8_t> writeGeometryFile(const GeometryFile& geometry);
std::vector<std::uint8_t> writeSceneList(const std::vector<SceneListEntry>& entries);

// One object record, framed; useful to build files record by record.
std::vector<std::uint8_t> writeObjectRecord(const ObjectRecord& object);
std::vector<std::uint8_t> writeMaterialRecord(const MaterialRecord& material);
// Controllers alone, as encoded inside records.
std::vector<std::uint8_t> writeTrack1(const Track1& track);
std::vector<std::uint8_t> writeTrack3(const Track3& track);
std::vector<std::uint8_t> writeTransform(const TransformTracks& tm, bool rollForm);

} // namespace scenefile
