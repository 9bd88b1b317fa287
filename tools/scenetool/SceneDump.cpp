// Listing scene data files field by field, with the offset of every record.
#include "SceneDump.h"

#include "scene/Geometry.h"
#include "scene/Scene.h"
#include "scene/SceneObjects.h"
#include "scene/SceneReader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace {

// Walks the bytes of a scene, geometry or scene list file in the order they are stored and prints
// what it finds. dumpFile makes one Dumper and passes it to the walker for the chosen kind; the
// walker takes values through the Dumper, which notes the name and offset of a field before
// reading it. Reads must follow the file's layout exactly, since one missed value shifts all that
// follow. A thrown const char* ends the walk of a short file, a Stop that of a file with wrong
// contents, and either becomes the last line of the output.
class Stop {
public:
    explicit Stop(std::string why)
        : why(std::move(why))
    {
    }
    std::string why;
};

const char* kindName(unsigned kind)
{
    // Indexed by the kind byte as stored, so the order must stay that of ObjectKind: 2 is a mesh,
    // 11 a particle system. A kind of 12 or more gives "unknown" instead of reading past the
    // table.
    static const char* const names[] = { "dummy", "material", "mesh", "skinned mesh", "billboard", "camera",
        "point light", "projector", "spot light", "directional light", "force field", "particle system" };
    return kind < 12 ? names[kind] : "unknown";
}

// Reads through a SceneReader and remembers which field it is in, so that a
// short file can be reported by field and offset.
class Dumper {
public:
    // The output string is held by reference and appended to, so lines written before a failure
    // stay in it.
    Dumper(const std::vector<std::uint8_t>& bytes, std::string& out)
        : reader_(bytes.data(), bytes.size())
        , out_(out)
    {
    }

    // Gives the walkers the same reader the typed calls use: a seek through it moves the position
    // that the next field() records. A direct read needs its own field() call first, or damage()
    // would name the field before it.
    SceneReader& reader() { return reader_; }

    void line(const char* format, ...)
    {
        // Text past 1023 characters is cut by vsnprintf, not written beyond the buffer. The
        // indent, two spaces a level, is added outside this limit.
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        out_ += std::string(std::size_t(indent_) * 2, ' ') + text + "\n";
    }
    void in() { ++indent_; }
    void outdent() { --indent_; }

    // Must run before the read it describes. When the read throws, the name and offset stay as
    // they are and damage() reports them.
    void field(const std::string& name)
    {
        field_ = name;
        fieldOffset_ = reader_.position();
    }
    std::uint8_t u8(const std::string& name)
    {
        field(name);
        return reader_.u8();
    }
    std::uint16_t u16(const std::string& name)
    {
        field(name);
        return reader_.u16();
    }
    std::uint32_t u32(const std::string& name)
    {
        field(name);
        return reader_.u32();
    }
    std::int32_t i32(const std::string& name)
    {
        field(name);
        return reader_.i32();
    }
    float f32(const std::string& name)
    {
        field(name);
        return reader_.f32();
    }
    std::string vec(const std::string& name)
    {
        field(name);
        // Three separate initialisers run from left to right, so x, y and z are taken in file
        // order. As arguments of one call their order would be unspecified. The recorded offset is
        // that of x, even when the data end inside z.
        const float x = reader_.f32(), y = reader_.f32(), z = reader_.f32();
        char text[96];
        std::snprintf(text, sizeof text, "(%g, %g, %g)", x, y, z);
        return text;
    }
    std::string shortString(const std::string& name)
    {
        field(name);
        return "\"" + reader_.shortString() + "\"";
    }
    std::string longString(const std::string& name)
    {
        field(name);
        return "\"" + reader_.longString() + "\"";
    }

    // Relies on the last field() call before the throw. For a scene file of 10 bytes the magic,
    // version and two counts fit, and the message names the header's last field, starting at
    // offset 10, with the data ending at byte 10.
    std::string damage() const
    {
        char text[256];
        std::snprintf(text, sizeof text, "damaged: the data end at byte %zu, inside %s, which starts at offset %zu",
            reader_.size(), field_.c_str(), fieldOffset_);
        return text;
    }

    // A track of single numbers: a kind byte, a 16-bit key count, all key times, then flags, value
    // and two controls key by key. Two keys take 3 + 2 * 4 + 2 * 13 = 37 bytes.
    void track1(const std::string& name)
    {
        const std::size_t at = reader_.position();
        const unsigned kind = u8(name + " kind");
        const unsigned count = u16(name + " key count");
        // Tested after the count has been read, so a file that ends inside the count is reported
        // as damaged and not as having a wrong kind.
        if (kind != 0)
            throw Stop(name + " at offset " + std::to_string(at) + ": Invalid 1D controller (kind " + std::to_string(kind) + ")");
        if (count == 0) {
            line("%s: no keys (default)", name.c_str());
            return;
        }
        line("%s: %u keys", name.c_str(), count);
        // The times are stored together ahead of the other key data, so they are kept here until
        // the value they belong to has been read.
        std::vector<std::int32_t> times(count);
        for (unsigned k = 0; k < count; ++k)
            times[k] = i32(name + " time " + std::to_string(k));
        in();
        for (unsigned k = 0; k < count; ++k) {
            const std::string key = name + " key " + std::to_string(k);
            const unsigned flags = u8(key + " flags");
            const float value = f32(key + " value");
            const float c1 = f32(key + " control 1");
            const float c2 = f32(key + " control 2");
            // Equal times are marked as well as falling ones: 0, 40, 40 marks the third key. The
            // mark does not stop the listing, and the first key has nothing to be compared with.
            line("%d ms: %g%s  controls %g, %g%s", times[k], value, flags & 1 ? " hold" : "", c1, c2,
                k > 0 && times[k] <= times[k - 1] ? "  <- time does not rise: the player refuses this" : "");
        }
        outdent();
    }

    // A track of vectors in one of two layouts, told apart by the kind byte. Kind 1 has a shared
    // key list, with 41 bytes a key including its time; any kind above 1 is followed by three
    // complete single-number tracks.
    void track3(const std::string& name)
    {
        const std::size_t at = reader_.position();
        const unsigned kind = u8(name + " kind");
        if (kind == 0)
            throw Stop(name + " at offset " + std::to_string(at) + ": Invalid 3D controller");
        // No key count follows the kind byte in this layout: each component brings its own kind
        // and count, so reading one here would shift the three tracks.
        if (kind != 1) {
            line("%s: separate components", name.c_str());
            in();
            track1(name + ".x");
            track1(name + ".y");
            track1(name + ".z");
            outdent();
            return;
        }
        const unsigned count = u16(name + " key count");
        if (count == 0) {
            line("%s: no keys (default)", name.c_str());
            return;
        }
        line("%s: %u keys", name.c_str(), count);
        std::vector<std::int32_t> times(count);
        for (unsigned k = 0; k < count; ++k)
            times[k] = i32(name + " time " + std::to_string(k));
        in();
        for (unsigned k = 0; k < count; ++k) {
            const std::string key = name + " key " + std::to_string(k);
            const unsigned flags = u8(key + " flags");
            const std::string value = vec(key + " value");
            const std::string c1 = vec(key + " control 1");
            const std::string c2 = vec(key + " control 2");
            line("%d ms: %s%s  controls %s, %s%s", times[k], value.c_str(), flags & 1 ? " hold" : "", c1.c_str(),
                c2.c_str(), k > 0 && times[k] <= times[k - 1] ? "  <- time does not rise: the player refuses this" : "");
        }
        outdent();
    }

    // The animation tracks that close most object records. Aiming objects (cameras, projectors,
    // spot and directional lights) pass true, and a single roll track then takes the place of the
    // rotation track.
    void transform(bool roll)
    {
        track3("position");
        if (roll)
            track1("roll");
        else
            track3("rotation");
        track3("scale");
    }

private:
    SceneReader reader_;
    std::string& out_;
    int indent_ = 0;
    std::string field_ = "the header";
    std::size_t fieldOffset_ = 0;
};

// Reads the fields that depend on the kind, starting right after the base transform that dumpScene
// has read. It does not check the record's length; dumpScene compares the position with it
// afterwards.
void dumpObjectBody(Dumper& d, unsigned kind, unsigned index)
{
    const std::string at = "object " + std::to_string(index) + " ";
    switch (ObjectKind(kind)) {
    case ObjectKind::Dummy:
        d.transform(false);
        break;
    case ObjectKind::Mesh: {
        const unsigned flags = d.u8(at + "draw flags");
        const unsigned material = d.u16(at + "material index");
        const std::string geometry = d.shortString(at + "geometry name");
        d.line("draw flags %u, material %u, geometry %s", flags, material, geometry.c_str());
        d.transform(false);
        break;
    }
    // The one kind besides the material that has no transform tracks: the record ends with its
    // bones, each an object index and an offset made of translation, axis, angle and scale.
    case ObjectKind::SkinnedMesh: {
        const unsigned flags = d.u8(at + "draw flags");
        const unsigned material = d.u16(at + "material index");
        const unsigned bones = d.u8(at + "bone count");
        const std::string geometry = d.shortString(at + "geometry name");
        // More than four bones are marked but still listed, since the count says how many bone
        // entries must be read to reach the record's end.
        d.line("draw flags %u, material %u, geometry %s, %u bones%s", flags, material, geometry.c_str(), bones,
            bones > 4 ? "  <- more than four: the player refuses this" : "");
        d.in();
        for (unsigned b = 0; b < bones; ++b) {
            const std::string bone = at + "bone " + std::to_string(b);
            const unsigned object = d.u16(bone + " object index");
            const std::string t = d.vec(bone + " translation");
            const std::string axis = d.vec(bone + " axis");
            const float angle = d.f32(bone + " angle");
            const std::string s = d.vec(bone + " scale");
            d.line("bone %u: object %u, translation %s, axis %s, angle %g, scale %s", b, object, t.c_str(),
                axis.c_str(), angle, s.c_str());
        }
        d.outdent();
        break;
    }
    case ObjectKind::Billboard: {
        const unsigned flags = d.u8(at + "draw flags");
        const unsigned material = d.u16(at + "material index");
        const float w = d.f32(at + "width");
        const float h = d.f32(at + "height");
        d.line("draw flags %u, material %u, width %g, height %g", flags, material, w, h);
        d.transform(false);
        break;
    }
    // The field of view occurs twice, as a fixed number here and as a track after the transform.
    case ObjectKind::Camera: {
        const unsigned target = d.u16(at + "target index");
        const float fov = d.f32(at + "field of view");
        const float far = d.f32(at + "far distance");
        d.line("target %u, field of view %g, far %g", target, fov, far);
        d.transform(true);
        d.track1("field of view");
        break;
    }
    case ObjectKind::PointLight: {
        const std::string colour = d.vec(at + "colour");
        d.line("colour %s", colour.c_str());
        d.transform(false);
        d.track3("colour");
        break;
    }
    case ObjectKind::Projector: {
        const std::string colour = d.vec(at + "colour");
        const unsigned target = d.u16(at + "target index");
        const float cone = d.f32(at + "cone angle");
        d.line("colour %s, target %u, cone %g", colour.c_str(), target, cone);
        d.transform(true);
        d.track3("colour");
        break;
    }
    // The two kinds share their layout except for theta and phi, which a directional light lacks.
    // Reading them for both would take the first eight bytes of its tracks as angles.
    case ObjectKind::SpotLight:
    case ObjectKind::DirectionalLight: {
        const std::string colour = d.vec(at + "colour");
        const unsigned target = d.u16(at + "target index");
        if (ObjectKind(kind) == ObjectKind::SpotLight) {
            const float theta = d.f32(at + "theta");
            const float phi = d.f32(at + "phi");
            d.line("colour %s, target %u, theta %g, phi %g", colour.c_str(), target, theta, phi);
        } else {
            d.line("colour %s, target %u", colour.c_str(), target);
        }
        d.transform(true);
        d.track3("colour");
        break;
    }
    case ObjectKind::ForceField: {
        const unsigned point = d.u8(at + "point flag");
        d.line("%s", point ? "point field" : "planar field");
        d.transform(false);
        break;
    }
    case ObjectKind::ParticleSystem: {
        const unsigned flags = d.u8(at + "draw flags");
        const unsigned material = d.u16(at + "material index");
        const unsigned count = d.u8(at + "reference count");
        std::string references;
        // The separator is chosen by the index, so an empty list prints as [] and two references
        // as [4, 7].
        for (unsigned r = 0; r < count; ++r)
            references += (r ? ", " : "") + std::to_string(d.u16(at + "reference " + std::to_string(r)));
        d.line("draw flags %u, material %u, references [%s]", flags, material, references.c_str());
        d.transform(false);
        break;
    }
    // Never reached from dumpScene, which stops at an object of kind 1 before calling this
    // function.
    case ObjectKind::Material:
        break;
    }
}

void dumpScene(Dumper& d)
{
    // The whole 14-byte header is read before the magic is tested, so a shorter file is reported
    // as damaged whatever its first bytes are.
    const std::uint32_t magic = d.u32("the magic");
    const unsigned version = d.u16("the version");
    const unsigned materials = d.u16("the material count");
    const unsigned objects = d.u16("the object count");
    d.u32("the header's last field");
    if (magic != sceneMagic)
        throw Stop("not a scene file: magic 0x" + [&] {
            char t[16];
            std::snprintf(t, sizeof t, "%08X", magic);
            return std::string(t);
        }());
    // Printed ahead of the version test, so that a file of another version still shows its counts
    // above the error.
    d.line("scene file, version %u, %u materials, %u objects", version, materials, objects);
    if (version != sceneVersion)
        throw Stop("Unsupported scene file format version " + std::to_string(version));
    SceneReader& r = d.reader();
    for (unsigned i = 0; i < materials; ++i) {
        const std::size_t start = r.position();
        const std::string at = "material " + std::to_string(i) + " ";
        const std::uint32_t length = d.u32(at + "length");
        const unsigned kind = d.u8(at + "kind");
        std::uint8_t colours[6];
        d.field(at + "colours");
        r.read(colours, 6);
        if (kind != 1)
            throw Stop("material " + std::to_string(i) + " at offset " + std::to_string(start)
                + ": Material expected, but unrecognized object found (kind " + std::to_string(kind) + ")");
        const std::string name = d.shortString(at + "name");
        const std::string texture = d.shortString(at + "texture name");
        d.line("@%zu material %u %s: texture %s, diffuse %u,%u,%u, ambient %u,%u,%u, %u bytes", start, i, name.c_str(),
            texture.c_str(), colours[0], colours[1], colours[2], colours[3], colours[4], colours[5], length);
        d.in();
        d.track1("opacity");
        d.outdent();
        // The length counts the bytes after the length field itself: a record at offset 14 with
        // length 40 is followed by one at 58. Seeking there, whatever was read, keeps the walk in
        // step when a record holds more than the listed fields. The 64-bit sum cannot wrap for a
        // 32-bit length.
        r.seek(std::uint64_t(start) + 4 + length);
    }
    for (unsigned i = 0; i < objects; ++i) {
        const std::size_t start = r.position();
        const std::string at = "object " + std::to_string(i) + " ";
        const std::uint32_t length = d.u32(at + "length");
        const unsigned kind = d.u8(at + "kind");
        const unsigned parent = d.u16(at + "parent index");
        const std::string position = d.vec(at + "base position");
        const std::string axis = d.vec(at + "base axis");
        const float angle = d.f32(at + "base angle");
        const std::string scale = d.vec(at + "base scale");
        // The temporary string behind c_str() lives until this call returns, long enough for the
        // text to be formatted. Parent 0xFFFF stands for no parent.
        d.line("@%zu object %u: %s (kind %u), parent %s, %u bytes", start, i, kindName(kind), kind,
            parent == 0xFFFF ? "none" : std::to_string(parent).c_str(), length);
        d.in();
        d.line("base position %s, axis %s, angle %g, scale %s", position.c_str(), axis.c_str(), angle, scale.c_str());
        // Without a known kind the layout of the rest is unknown, so the walk stops here. The
        // fields common to all objects have been printed by then.
        if (kind == 1 || kind > 11) {
            d.outdent();
            throw Stop("object " + std::to_string(i) + " at offset " + std::to_string(start) + ": "
                + (kind == 1 ? std::string("Object expected, but material found") : "Unrecognized object kind " + std::to_string(kind)));
        }
        dumpObjectBody(d, kind, i);
        const std::uint64_t end = std::uint64_t(start) + 4 + length;
        // For a record at offset 100 with length 50 the end is 154. Fields that stop at 150 leave
        // 4 bytes skipped; fields that stop at 160 run 6 bytes past it, and the next record is
        // still read from 154.
        if (r.position() < end)
            d.line("(%llu bytes after the fields are skipped)", (unsigned long long)(end - r.position()));
        else if (r.position() > end)
            d.line("(the fields run %llu bytes past the record's length: the next record starts inside this one)",
                (unsigned long long)(r.position() - end));
        d.outdent();
        r.seek(end);
    }
    if (r.position() < r.size())
        d.line("%zu bytes after the last record (ignored)", r.size() - r.position());
}

void dumpGeometry(Dumper& d)
{
    const std::uint32_t magic = d.u32("the magic");
    const unsigned version = d.u16("the version");
    const unsigned vertices = d.u16("the vertex count");
    const unsigned weights = d.u8("the weight count");
    const unsigned triangles = d.u16("the triangle count");
    // Magic and version share one message, so the version printed in it may be the expected one
    // when the magic is what differs.
    if (magic != geometryMagic || version != geometryVersion)
        throw Stop("Unknown geometry file format (magic or version " + std::to_string(version) + ")");
    d.line("geometry file, version %u, %u vertices, %u weights per vertex, %u triangles", version, vertices, weights,
        triangles);
    // Ensures that a non-zero weight count is three, which is what allows the weights to be read
    // below as one vector of three numbers.
    if (weights != 0 && weights != 3)
        throw Stop("Unsupported number of weights: " + std::to_string(weights));
    // The file stores all positions, then all normals, uvs and weights, while the listing shows
    // one line a vertex, so the parts are gathered here. If the data end among them, no vertex
    // line has been printed yet. Three vertices without weights take 3 * (12 + 12 + 8) = 96 bytes.
    std::vector<std::string> lines(vertices);
    const char* parts[] = { "position", "normal", "uv", "weights" };
    for (int part = 0; part < (weights ? 4 : 3); ++part) {
        for (unsigned v = 0; v < vertices; ++v) {
            const std::string name = std::string(parts[part]) + " " + std::to_string(v);
            if (part == 2) {
                const float u = d.f32(name), w = d.f32(name);
                char t[64];
                std::snprintf(t, sizeof t, " uv (%g, %g)", u, w);
                lines[v] += t;
            } else {
                lines[v] += std::string(" ") + parts[part] + " " + d.vec(name);
            }
        }
    }
    for (unsigned v = 0; v < vertices; ++v)
        d.line("vertex %u:%s", v, lines[v].c_str());
    for (unsigned t = 0; t < triangles; ++t) {
        const std::string name = "triangle " + std::to_string(t);
        const unsigned a = d.u16(name), b = d.u16(name), c = d.u16(name);
        // Valid indices run from 0 to vertices - 1, so with 3 vertices an index of 3 is marked.
        // The mark alone does not make dumpFile return false.
        const bool outside = a >= vertices || b >= vertices || c >= vertices;
        d.line("triangle %u: %u %u %u%s", t, a, b, c, outside ? "  <- index outside the vertices" : "");
    }
    SceneReader& r = d.reader();
    if (r.position() < r.size())
        d.line("%zu bytes after the indices (ignored)", r.size() - r.position());
}

void dumpSceneList(Dumper& d)
{
    SceneReader& r = d.reader();
    // The list has no magic and no entry count: entries follow one another until the data end, so
    // bytes left behind the last one are read as a further entry.
    for (unsigned n = 0; !r.atEnd(); ++n) {
        const std::size_t start = r.position();
        const std::string at = "scene entry " + std::to_string(n) + " ";
        const std::string name = d.longString(at + "name");
        const unsigned fog = d.u8(at + "fog start");
        const unsigned background = d.u32(at + "background colour");
        const unsigned fogColour = d.u32(at + "fog colour");
        const unsigned ambient = d.u32(at + "ambient colour");
        d.line("@%zu scene %s: fog from %u%%, background 0x%08X, fog colour 0x%08X, ambient 0x%08X", start,
            name.c_str(), fog, background, fogColour, ambient);
        d.in();
        const unsigned materials = d.u16(at + "material override count");
        for (unsigned i = 0; i < materials; ++i) {
            const std::string o = at + "material override " + std::to_string(i) + " ";
            std::string names = d.longString(o + "name");
            // Five more strings follow the first, reported as name 2 to name 6. All six must be
            // read even when empty, to reach the shading byte.
            for (int t = 0; t < 5; ++t)
                names += " " + d.longString(o + "name " + std::to_string(t + 2));
            const unsigned shading = d.u8(o + "shading");
            const unsigned blend = d.u8(o + "blend");
            const unsigned a = d.u32(o + "ambient"), df = d.u32(o + "diffuse"), s = d.u32(o + "specular"),
                           e = d.u32(o + "emissive");
            const float power = d.f32(o + "power");
            // One byte holds two values: the low four bits are the blend and the high four the
            // alpha source, so 0x21 prints as blend 1, alpha source 2.
            d.line("material override %s: shading %u, blend %u, alpha source %u, ambient 0x%08X, diffuse 0x%08X, "
                   "specular 0x%08X, emissive 0x%08X, power %g",
                names.c_str(), shading, blend & 15, blend >> 4, a, df, s, e, power);
        }
        const unsigned projectors = d.u16(at + "projector override count");
        for (unsigned i = 0; i < projectors; ++i) {
            const std::string o = at + "projector override " + std::to_string(i) + " ";
            const std::string texture = d.longString(o + "texture");
            const float cone = d.f32(o + "cone angle");
            const unsigned shadow = d.u8(o + "shadow mode");
            const unsigned blend = d.u8(o + "blend mode");
            // The listing numbers projectors and particles from 1, while the field names used in
            // damage messages count from 0.
            d.line("projector %u: texture %s, cone %g, shadow mode %u, blend %u", i + 1, texture.c_str(), cone, shadow,
                blend);
        }
        const unsigned particles = d.u16(at + "particle override count");
        for (unsigned i = 0; i < particles; ++i) {
            const std::string o = at + "particle override " + std::to_string(i);
            // Nine values of four bytes are read under one name. The offset still moves with each
            // of them, so a damage message points at the value that was cut off.
            const float size = d.f32(o);
            const int max = d.i32(o), rate = d.i32(o);
            const float spread = d.f32(o);
            const int minLife = d.i32(o), maxLife = d.i32(o);
            const float jitter = d.f32(o), minForce = d.f32(o), maxForce = d.f32(o);
            d.line("particles %u: size %g, max %d, rate %d/s, spread %g, life %d..%d ms, jitter %g, force %g..%g",
                i + 1, size, max, rate, spread, minLife, maxLife, jitter, minForce, maxForce);
        }
        d.outdent();
    }
}

} // namespace

// Compares the first four bytes and falls back to the scene list for everything else, including
// files shorter than four bytes. A scene file with a damaged magic is therefore walked as a list
// unless the caller names the kind.
DumpKind guessDumpKind(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "SCNE"))
        return DumpKind::Scene;
    if (bytes.size() >= 4 && std::equal(bytes.begin(), bytes.begin() + 4, "GEOM"))
        return DumpKind::Geometry;
    return DumpKind::SceneList;
}

bool dumpFile(const std::vector<std::uint8_t>& bytes, DumpKind kind, std::string& out)
{
    // Appends to out without clearing it, so the caller decides what stands before the listing.
    Dumper dumper(bytes, out);
    try {
        switch (kind) {
        case DumpKind::Scene:
            dumpScene(dumper);
            break;
        case DumpKind::Geometry:
            dumpGeometry(dumper);
            break;
        case DumpKind::SceneList:
            dumpSceneList(dumper);
            break;
        }
    } catch (const char*) {
        // A failed read carries its own text, but the field and offset kept by the dumper say
        // more, so that text is not used.
        out += dumper.damage() + "\n";
        return false;
    } catch (const Stop& stop) {
        out += "error: " + stop.why + "\n";
        return false;
    }
    return true;
}
