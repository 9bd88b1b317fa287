// Serialising scene files, geometry files and scenes.bin.
#include "scene/SceneWriter.h"

#include "scene/Geometry.h"
#include "scene/Scene.h"

#include <cstring>


namespace scenefile {
namespace {

// Turns in-memory scene descriptions into byte vectors and leaves saving them to the caller. Each
// write function fills a fresh ByteWriter that can only append, so the order of the calls is the
// file layout, and moving one shifts everything behind it. Scene files are a header followed by
// length-prefixed records, while geometry files and the scene list carry no such frames. Numbers
// are copied as they lie in memory, so their byte order is the machine's. A name or count too
// large for its 8- or 16-bit field throws a std::string, which a handler for std::exception does
// not catch.
class ByteWriter {
public:
    std::vector<std::uint8_t> bytes;

    void raw(const void* data, std::size_t count)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + count);
    }
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16(std::uint16_t v) { raw(&v, 2); }
    void u32(std::uint32_t v) { raw(&v, 4); }
    void i32(std::int32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void vec(const D3DXVECTOR3& v)
    {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    // One length byte, then the characters without a terminator; an empty name is the single byte
    // 0.
    void shortString(const std::string& s)
    {
        if (s.size() > 255)
            throw std::string("name longer than 255 bytes: " + s);
        u8(std::uint8_t(s.size()));
        raw(s.data(), s.size());
    }
    void longString(const std::string& s)
    {
        if (s.size() > 65535)
            throw std::string("name longer than 65535 bytes");
        u16(std::uint16_t(s.size()));
        raw(s.data(), s.size());
    }
    // All key times come first, then the flags and values of each key in the same order. A track
    // without keys takes 3 bytes (tag and zero count), one with a single key 20: 1 + 2 + 4 + 13.
    void track1(const Track1& track)
    {
        u8(0);
        count16(track.keys.size());
        for (const Key1& key : track.keys)
            i32(key.time);
        for (const Key1& key : track.keys) {
            u8(key.flags);
            f32(key.value);
            f32(key.control1);
            f32(key.control2);
        }
    }
    void track3(const Track3& track)
    {
        // The leading byte tells the two layouts apart. In the separate form the combined keys are
        // ignored, and each axis is a full 1D track with its own tag and count, so three empty
        // axes make 10 bytes.
        if (track.separate) {
            u8(2);
            track1(track.x);
            track1(track.y);
            track1(track.z);
            return;
        }
        u8(1);
        count16(track.keys.size());
        for (const Key3& key : track.keys)
            i32(key.time);
        for (const Key3& key : track.keys) {
            u8(key.flags);
            vec(key.value);
            vec(key.control1);
            vec(key.control2);
        }
    }
    // The chosen form is not recorded in the output: a reader has to know from the object kind
    // whether roll or rotation follows. The track of the other form is dropped silently.
    void transform(const TransformTracks& tm, bool rollForm)
    {
        track3(tm.position);
        if (rollForm)
            track1(tm.roll);
        else
            track3(tm.rotation);
        track3(tm.scale);
    }
    void count16(std::size_t count)
    {
        // Checked before narrowing, since 65536 would otherwise be stored as 0 while the entries
        // still followed.
        if (count > 65535)
            throw std::string("more than 65535 entries");
        u16(std::uint16_t(count));
    }
};

// Frames a record: its length field counts the bytes after itself.
std::vector<std::uint8_t> framed(const ByteWriter& body)
{
    // A body of 5 bytes comes out as 9, with 5 in the length field.
    ByteWriter out;
    out.u32(std::uint32_t(body.bytes.size()));
    out.raw(body.bytes.data(), body.bytes.size());
    return out.bytes;
}

} // namespace

// The bare track, without a length in front.
std::vector<std::uint8_t> writeTrack1(const Track1& track)
{
    ByteWriter w;
    w.track1(track);
    return w.bytes;
}

std::vector<std::uint8_t> writeTrack3(const Track3& track)
{
    ByteWriter w;
    w.track3(track);
    return w.bytes;
}

std::vector<std::uint8_t> writeTransform(const TransformTracks& tm, bool rollForm)
{
    ByteWriter w;
    w.transform(tm, rollForm);
    return w.bytes;
}

// With both names empty and no opacity keys the body is 12 bytes, so the framed record is 16.
std::vector<std::uint8_t> writeMaterialRecord(const MaterialRecord& material)
{
    ByteWriter w;
    w.u8(material.kind);
    w.raw(material.diffuse, 3);
    w.raw(material.ambient, 3);
    w.shortString(material.name);
    w.shortString(material.texture);
    w.track1(material.opacity);
    return framed(w);
}

std::vector<std::uint8_t> writeObjectRecord(const ObjectRecord& o)
{
    ByteWriter w;
    // These fields are common to all kinds and take 43 bytes; what follows depends on the kind
    // alone, and fields set for another kind are not written.
    w.u8(o.kind);
    w.u16(o.parent);
    w.vec(o.base.position);
    w.vec(o.base.axis);
    w.f32(o.base.angle);
    w.vec(o.base.scale);
    switch (ObjectKind(o.kind)) {
    case ObjectKind::Dummy:
        w.transform(o.tm, false);
        break;
    case ObjectKind::Mesh:
        w.u8(o.drawFlags);
        w.u16(o.material);
        w.shortString(o.geometry);
        w.transform(o.tm, false);
        break;
    case ObjectKind::SkinnedMesh:
        w.u8(o.drawFlags);
        w.u16(o.material);
        // The count has a single byte, so 256 bones would be stored as 0.
        if (o.bones.size() > 255)
            throw std::string("more than 255 bones");
        w.u8(std::uint8_t(o.bones.size()));
        w.shortString(o.geometry);
        // Each bone takes 42 bytes. This kind writes no transform tracks, so keys in tm are lost
        // here.
        for (const BoneRecord& bone : o.bones) {
            w.u16(bone.index);
            w.vec(bone.offset.position);
            w.vec(bone.offset.axis);
            w.f32(bone.offset.angle);
            w.vec(bone.offset.scale);
        }
        break;
    case ObjectKind::Billboard:
        w.u8(o.drawFlags);
        w.u16(o.material);
        w.f32(o.width);
        w.f32(o.height);
        w.transform(o.tm, false);
        break;
    case ObjectKind::Camera:
        w.u16(o.target);
        w.f32(o.fov);
        w.f32(o.far);
        // The kinds that write a target use the roll form; the others that write tracks use
        // rotation.
        w.transform(o.tm, true);
        w.track1(o.fovTrack);
        break;
    case ObjectKind::PointLight:
        w.vec(o.colour);
        w.transform(o.tm, false);
        w.track3(o.colourTrack);
        break;
    case ObjectKind::Projector:
        w.vec(o.colour);
        w.u16(o.target);
        w.f32(o.coneAngle);
        w.transform(o.tm, true);
        w.track3(o.colourTrack);
        break;
    case ObjectKind::SpotLight:
    case ObjectKind::DirectionalLight:
        w.vec(o.colour);
        w.u16(o.target);
        // A directional light has no cone angles, which makes its record 8 bytes shorter.
        if (ObjectKind(o.kind) == ObjectKind::SpotLight) {
            w.f32(o.theta);
            w.f32(o.phi);
        }
        w.transform(o.tm, true);
        w.track3(o.colourTrack);
        break;
    case ObjectKind::ForceField:
        w.u8(o.pointFlag);
        w.transform(o.tm, false);
        break;
    case ObjectKind::ParticleSystem:
        w.u8(o.drawFlags);
        w.u16(o.material);
        if (o.references.size() > 255)
            throw std::string("more than 255 particle references");
        w.u8(std::uint8_t(o.references.size()));
        for (std::uint16_t r : o.references)
            w.u16(r);
        w.transform(o.tm, false);
        break;
    default:
        break; // kinds the reader refuses: a bare header
    }
    return framed(w);
}

std::vector<std::uint8_t> writeSceneFile(const SceneFile& scene)
{
    ByteWriter w;
    w.u32(sceneMagic);
    w.u16(sceneVersion);
    // Both counts precede the records, materials first, so the two loops below must keep that
    // order.
    w.count16(scene.materials.size());
    w.count16(scene.objects.size());
    w.u32(0);
    for (const MaterialRecord& material : scene.materials) {
        const auto record = writeMaterialRecord(material);
        // The record already starts with its own length, so it is appended as it is.
        w.raw(record.data(), record.size());
    }
    for (const ObjectRecord& object : scene.objects) {
        const auto record = writeObjectRecord(object);
        w.raw(record.data(), record.size());
    }
    return w.bytes;
}

std::vector<std::uint8_t> writeGeometryFile(const GeometryFile& g)
{
    const std::size_t count = g.positions.size();
    if (count > 65535)
        throw std::string("geometry with more than 65535 vertices");
    // Texture coordinates are a flat list: 4 vertices need 8 floats. Weights may be missing
    // altogether, but not for some vertices only.
    if (g.normals.size() != count || g.uvs.size() != 2 * count || (!g.weights.empty() && g.weights.size() != count))
        throw std::string("geometry attributes of different lengths");
    // The file stores triangles, not indices: 7 indices would be counted as 2 triangles with one
    // index left over.
    if (g.indices.size() % 3 != 0 || g.indices.size() / 3 > 65535)
        throw std::string("geometry index count is not three times a 16-bit triangle count");
    ByteWriter w;
    w.u32(geometryMagic);
    w.u16(geometryVersion);
    w.u16(std::uint16_t(count));
    // Zero announces that no weight block follows the texture coordinates.
    w.u8(g.weights.empty() ? 0 : 3);
    w.u16(std::uint16_t(g.indices.size() / 3));
    // Attributes are stored as whole arrays, not interleaved by vertex. A single triangle without
    // weights makes 113 bytes: 11 of header, 36 + 36 + 24 of attributes and 6 of indices.
    for (const auto& p : g.positions)
        w.vec(p);
    for (const auto& n : g.normals)
        w.vec(n);
    for (float uv : g.uvs)
        w.f32(uv);
    for (const auto& weight : g.weights)
        w.vec(weight);
    for (std::uint16_t index : g.indices)
        w.u16(index);
    return w.bytes;
}

std::vector<std::uint8_t> writeSceneList(const std::vector<SceneListEntry>& entries)
{
    ByteWriter w;
    // Entries follow each other with no total count or header, so an empty list gives an empty
    // result.
    for (const SceneListEntry& e : entries) {
        w.longString(e.name);
        w.u8(e.fogStartPercent);
        w.u32(e.backgroundColour);
        w.u32(e.fogColour);
        w.u32(e.ambientColour);
        w.count16(e.materialOverrides.size());
        for (const MaterialOverride& o : e.materialOverrides) {
            w.longString(o.name);
            // No count precedes these names or the extra ones, so the reader must know how many to
            // expect.
            for (const auto& t : o.textureNames)
                w.longString(t);
            for (const auto& x : o.extraNames)
                w.longString(x);
            w.u8(std::uint8_t(o.shading));
            // Two values share a byte, blend mode in the low four bits: blend mode 2 with alpha
            // source 1 gives 0x12. Bits above the fourth are cut off.
            w.u8(std::uint8_t((o.blendMode & 0x0F) | (o.alphaSource & 0x0F) << 4));
            w.u32(o.ambient);
            w.u32(o.diffuse);
            w.u32(o.specular);
            w.u32(o.emissive);
            w.f32(o.power);
        }
        w.count16(e.projectorOverrides.size());
        for (const ProjectorOverride& o : e.projectorOverrides) {
            w.longString(o.textureName);
            w.f32(o.coneAngle);
            w.u8(std::uint8_t(o.shadowMode));
            w.u8(std::uint8_t(o.blendMode));
        }
        // Unlike the two lists above, these carry no name; each is 36 bytes, told apart only by
        // its position.
        w.count16(e.particleOverrides.size());
        for (const ParticleOverride& o : e.particleOverrides) {
            w.f32(o.particleSize);
            w.i32(o.maxParticles);
            w.i32(o.emissionRate);
            w.f32(o.spreadAngle);
            w.i32(o.minLifeMs);
            w.i32(o.maxLifeMs);
            w.f32(o.jitter);
            w.f32(o.minForceScale);
            w.f32(o.maxForceScale);
        }
    }
    return w.bytes;
}

} // namespace scenefile
