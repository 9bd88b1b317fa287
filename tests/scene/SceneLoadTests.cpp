// Reading scene files: every load error with its text and id, materials and their
// overrides, the default material, the object kinds and the link pass.
#include "SceneFixtures.h"

#include "scene/Scene.h"
#include "scene/SceneReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <pthread.h>

using namespace scenefile;

namespace {

// Builds the message a damaged scene must give. The id is the index of the offending record, or -1
// where the fault belongs to the scene as a whole, such as a missing camera.
std::string sceneError(const std::string& reason, int id, const std::string& name = "x.scn")
{
    return "Scene \"" + name + "\" is damaged\r\n" + reason + " (id " + std::to_string(id) + ")";
}

// Returns the load error for a scene called x.scn, the default name in sceneError, so the two
// texts compare directly. An empty result means the scene loaded.
std::string errorOf(const SceneFile& file)
{
    TestDataFiles data;
    Scene scene;
    scene.name = "x.scn";
    return loadScene(scene, writeSceneFile(file));
}

// Writes a valid file and then overwrites one header field in the bytes, for values the writer
// would not produce. The callers patch the magic at 0, the version at 4 and the object count at 8.
// Offset plus size must stay inside the file, as nothing checks it.
std::vector<std::uint8_t> withHeaderField(SceneFile file, std::size_t offset, std::uint32_t value, int size)
{
    auto bytes = writeSceneFile(file);
    // Copies the first bytes of the value in memory, which are its low ones on a little-endian
    // machine; a two-byte field therefore takes the low half of the value.
    std::memcpy(bytes.data() + offset, &value, size);
    return bytes;
}

// The file is a function rather than finished bytes, so it is built when the loop reaches the
// case.
struct ErrorCase {
    const char* what;
    std::function<std::vector<std::uint8_t>()> file;
    std::string expected;
};

} // namespace

TEST(SceneLoad, MinimalSceneLoads)
{
    TestDataFiles data;
    Scene scene;
    scene.name = "x.scn";
    ASSERT_EQ(loadScene(scene, writeSceneFile(minimalScene())), "");
    ASSERT_EQ(scene.cameras.size(), 1u);
    // Neither record has a parent, so both the dummy and the camera are at the top, in record
    // order.
    EXPECT_EQ(scene.roots.size(), 2u);
    EXPECT_TRUE(scene.materials.empty());
    EXPECT_EQ(scene.lastTime, -1);
    EXPECT_TRUE(scene.stateBlocksDirty);
    EXPECT_FLOAT_EQ(scene.cameras[0]->far, 500.0f);
    // The target and the camera list hold plain pointers to objects that the roots own, so they
    // are valid as long as the tree is.
    EXPECT_EQ(scene.cameras[0]->target, scene.roots[0].get());
    EXPECT_EQ(scene.roots[1].get(), scene.cameras[0]);
}

TEST(SceneLoad, ThroughTheDataFilesAndMissingFile)
{
    TestDataFiles data;
    data.files["x.scn"] = writeSceneFile(minimalScene());
    data.publish();
    Scene scene;
    scene.name = "X.SCN"; // the file lookup ignores case
    GeometryTable geometries;
    EXPECT_NO_THROW(scene.load(data.context(), geometries, nullptr, nullptr, nullptr));
    EXPECT_EQ(scene.cameras.size(), 1u);

    Scene missing;
    missing.name = "Gone.scn";
    try {
        // Scene::load reports a failure by throwing a std::string, whereas the loadScene helper
        // used elsewhere returns the text. The name in the message keeps the case it was asked for
        // in.
        missing.load(data.context(), geometries, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Cannot open scene file \"Gone.scn\"");
    }
}

TEST(SceneLoad, ErrorsWithTextAndIdInOrder)
{
    const SceneFile base = minimalScene();
    // Turns a change to the minimal scene into a function that builds the damaged file. The inner
    // lambda copies what it uses, because the change is a parameter of this call and would be gone
    // by the time the loop runs the case.
    auto with = [&](auto change) {
        return [=] {
            SceneFile file = base;
            change(file);
            return writeSceneFile(file);
        };
    };
    MaterialRecord material;
    material.name = "m";
    // Several cases come in pairs that pin down which check runs first. Ids are printed as signed
    // numbers: the magic 0xFFFFFFFE has to appear as -2.
    std::vector<ErrorCase> cases = {
        { "empty file", [] { return std::vector<std::uint8_t>(); }, "Damaged data" },
        { "header cut short",
            [&] {
                auto b = writeSceneFile(base);
                // The header takes 14 bytes, so 13 is the longest file that still cuts it short.
                b.resize(13);
                return b;
            },
            "Damaged data" },
        { "magic", [&] { return withHeaderField(base, 0, 0x454E4354, 4); },
            sceneError("Unrecognized scene file format", 0x454E4354) },
        { "negative magic", [&] { return withHeaderField(base, 0, 0xFFFFFFFE, 4); },
            sceneError("Unrecognized scene file format", -2) },
        { "version", [&] { return withHeaderField(base, 4, 561, 2); },
            sceneError("Unsupported scene file format version", 561) },
        { "more records than the file holds", [&] { return withHeaderField(base, 8, 3, 2); },
            "Damaged data" },
        { "material kind", with([&](SceneFile& f) {
             // The first material is left valid and the second gets the bad kind, so the expected
             // id 1 proves that the index of the record is reported.
             f.materials = { material, material };
             f.materials[1].kind = 0;
         }),
            sceneError("Material expected, but unrecognized object found", 1) },
        { "material cut inside its first 11 bytes",
            [&] {
                SceneFile f;
                f.materials = { material };
                f.materials[0].kind = 0; // refused once the first 11 bytes are there
                auto b = writeSceneFile(f);
                // Header plus 10 bytes is one byte short of what the reader needs before it looks
                // at the kind, so the cut is reported and not the bad kind.
                b.resize(14 + 10);
                return b;
            },
            "Damaged data" },
        { "object kind 1",
            with([](SceneFile& f) { f.objects.push_back(objectOfKind(ObjectKind::Material)); }),
            sceneError("Object expected, but material found", 2) },
        { "controller kind inside a record",
            [&] {
                auto b = writeSceneFile(base);
                // The first object record starts right after the 14-byte header, and byte 47 of it
                // is the kind of its position controller. This error comes without a scene name or
                // record id, unlike those made by sceneError.
                b[14 + 47] = 0; // the dummy's position controller
                return b;
            },
            "Invalid 3D controller" },
        { "material kind 0 with its first 11 bytes",
            [&] {
                SceneFile f;
                f.materials = { material };
                f.materials[0].kind = 0;
                auto b = writeSceneFile(f);
                // One byte more than in the cut case above, and the same bad kind is now reached
                // and named with id 0.
                b.resize(14 + 11);
                return b;
            },
            sceneError("Material expected, but unrecognized object found", 0) },
        { "no cameras beats bad links", with([](SceneFile& f) {
             // Kind 0 is accepted for an object, so this record is read but is no longer a camera.
             // The parent index of record 0 is out of range as well, and the expected text shows
             // that cameras are checked before links.
             f.objects[1].kind = 0;
             f.objects[0].parent = 0xFFFE;
         }),
            sceneError("The scene has no cameras", -1) },
        { "parent outside", with([](SceneFile& f) { f.objects[1].parent = 2; }),
            sceneError("Object has an incorrect parent index", 1) },
        { "parent before target", with([](SceneFile& f) {
             // Both indices of one record are out of range with two records in the file; the
             // parent is the one reported.
             f.objects[1].parent = 7;
             f.objects[1].target = 9;
         }),
            sceneError("Object has an incorrect parent index", 1) },
        { "target outside", with([](SceneFile& f) { f.objects[1].target = 2; }),
            sceneError("Object has an incorrect target index", 1) },
        { "mutual parents and nothing at the top", with([](SceneFile& f) {
             // Both indices are in range, so the range check passes, but each record hangs below
             // the other and nothing is left at the top. No single record is to blame, hence id
             // -1.
             f.objects[0].parent = 1;
             f.objects[1].parent = 0;
         }),
            sceneError("The scene has no visible objects", -1) },
        { "cycle beside a top-level object", with([](SceneFile& f) {
             // Records 2 and 3 are each other's parent while 0 and 1 stay at the top. The scene is
             // therefore not empty, and the cycle itself must be found; its first record, 2, is
             // named.
             f.objects.push_back(objectOfKind(ObjectKind::Dummy, 3));
             f.objects.push_back(objectOfKind(ObjectKind::Dummy, 2));
         }),
            sceneError("Object has an incorrect parent index", 2) },
        { "own parent", with([](SceneFile& f) { f.objects[0].parent = 0; }),
            sceneError("Object has an incorrect parent index", 0) },
    };
    for (const ErrorCase& c : cases) {
        // Fresh data files and a fresh scene for each case, so that nothing left by one failure
        // can influence the next.
        TestDataFiles data;
        Scene scene;
        scene.name = "x.scn";
        EXPECT_EQ(loadScene(scene, c.file()), c.expected) << c.what;
        if (!c.expected.empty()) {
            EXPECT_TRUE(scene.roots.empty() && scene.cameras.empty())
                << c.what << ": a failed load leaves the scene empty";
        }
    }
}

TEST(SceneLoad, UnrecognizedKindNamesItInHex)
{
    SceneFile file = minimalScene();
    file.objects.push_back(objectOfKind(ObjectKind::Dummy));
    // Kind 12 is printed as two hexadecimal digits, 0C, while the id stays decimal. The scene
    // holds records 0 and 1, then a dummy as 2, which makes this one record 3.
    file.objects.push_back(objectOfKind(ObjectKind(12)));
    TestDataFiles data;
    Scene scene;
    scene.name = "x";
    EXPECT_EQ(
        loadScene(scene, writeSceneFile(file)), "Scene \"x\" is damaged\r\nUnrecognized object 0C (id 3)");
}

TEST(SceneLoad, ParentIndexFFFEInTenRecords)
{
    SceneFile file = minimalScene();
    // Eight children of record 0 after the two minimal records make ten, with indices 0 to 9.
    for (int i = 0; i < 8; ++i)
        file.objects.push_back(objectOfKind(ObjectKind::Dummy, 0));
    // 0xFFFE is 65534, a real index in the longest chain the format allows but far beyond 9 here.
    // It must be refused as out of range and not be taken for a record without a parent.
    file.objects[6].parent = 0xFFFE;
    EXPECT_EQ(errorOf(file), sceneError("Object has an incorrect parent index", 6));
}

namespace {

// Runs the action on a thread with a 1 MiB stack, where freeing a long chain by
// recursion overflows whatever the build's frame sizes.
void onSmallStack(const std::function<void()>& action)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, std::size_t(1) << 20);
    pthread_t thread;
    // pthread_create takes a plain function pointer, so this lambda captures nothing and receives
    // the action through its argument. The pointer stays good because the join below comes before
    // the action can go out of scope.
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const int created
        = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&action));
    // The attributes are needed just for the creation; destroying them does not affect a thread
    // already running.
    pthread_attr_destroy(&attributes);
    // Leaves the function when no thread was created, since joining an unset thread handle would
    // be undefined.
    ASSERT_EQ(created, 0);
    pthread_join(thread, nullptr);
}

} // namespace

// The longest parent chain the format allows: a camera and 65,534 objects, each the
// child of the one before. It loads, and it goes again without exhausting the stack,
// both when the scene is destroyed and when a failed load throws the chain away.
TEST(SceneLoad, LongestParentChainLoadsAndIsDestroyed)
{
    SceneFile file = minimalScene(); // 0 dummy, 1 camera
    // Record 2 hangs below the dummy 0 and each later one below its predecessor, so the camera at
    // 1 stays outside the chain: 0, 2, 3 and so on to 65534.
    while (file.objects.size() < 65535) {
        const std::size_t index = file.objects.size();
        file.objects.push_back(objectOfKind(ObjectKind::Dummy, std::uint16_t(index == 2 ? 0 : index - 1)));
    }
    const std::vector<std::uint8_t> bytes = writeSceneFile(file);
    // The last record names itself as its parent: the load fails once the rest of the
    // chain is linked.
    file.objects.back().parent = 65534;
    const std::vector<std::uint8_t> damaged = writeSceneFile(file);
    TestDataFiles data;
    onSmallStack([&] {
        // The scene is on the heap so that the reset below destroys it at a chosen point, still on
        // the small stack.
        auto scene = std::make_unique<Scene>();
        ASSERT_EQ(loadScene(*scene, bytes), "");
        ASSERT_EQ(scene->roots.size(), 2u);
        std::size_t depth = 0;
        // Walks down with a loop, as a recursive walk would itself exhaust the stack this test
        // limits. It counts links, not objects: of 65,535 records the camera is outside and the
        // top has no link above it, which leaves 65,533.
        for (const SceneObject* object = scene->roots[0].get(); !object->children.empty();
             object = object->children[0].get())
            ++depth;
        EXPECT_EQ(depth, 65535u - 2u);
        // The destruction under test happens here; leaving it to the end of the lambda would mix
        // it with the failed load.
        scene.reset();

        Scene failed;
        failed.name = "x.scn";
        // By the time record 65534 is refused the objects before it may already own each other, so
        // throwing them away is the second long release on this stack.
        EXPECT_EQ(loadScene(failed, damaged), sceneError("Object has an incorrect parent index", 65534));
        EXPECT_TRUE(failed.roots.empty());
    });
}

TEST(SceneLoad, IndexErrorsOfBonesAndParticleReferences)
{
    // Each change adds to the minimal scene, whose records are 0 and 1, so the first added object
    // has id 2.
    struct Case {
        const char* what;
        std::function<void(SceneFile&)> change;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "bone outside",
            [](SceneFile& f) {
                auto skinned = objectOfKind(ObjectKind::SkinnedMesh);
                // With three records the valid indices are 0 to 2. The first bone is fine and the
                // second, 3, is just one too far.
                skinned.bones = { BoneRecord { 0 }, BoneRecord { 3 } };
                f.objects.push_back(skinned);
            },
            sceneError("Object has an incorrect bone index", 2) },
        { "five bones",
            [](SceneFile& f) {
                auto skinned = objectOfKind(ObjectKind::SkinnedMesh);
                skinned.bones.resize(5);
                f.objects.push_back(skinned);
            },
            sceneError("Skinned mesh uses more than four bones", 2) },
        { "reference outside",
            [](SceneFile& f) {
                auto particles = objectOfKind(ObjectKind::ParticleSystem);
                particles.references = { 40 };
                f.objects.push_back(particles);
            },
            sceneError("Object has an incorrect particle reference index", 2) },
        { "reference to a camera",
            [](SceneFile& f) {
                auto particles = objectOfKind(ObjectKind::ParticleSystem);
                f.objects.push_back(objectOfKind(ObjectKind::ForceField));
                // Reference 2 is the force field added a line earlier and is accepted; reference 1
                // is the camera. The id is that of the particle system, 3, and not of the object
                // it refers to.
                particles.references = { 2, 1 };
                f.objects.push_back(particles);
            },
            sceneError("Particle system refers to an object that is not a force field", 3) },
        { "29 projectors",
            [](SceneFile& f) {
                auto projector = objectOfKind(ObjectKind::Projector);
                // A projector without a target is refused with another error, so it gets one here
                // to let the count decide.
                projector.target = 0;
                // The projectors are records 2 to 30, and the expected id 30 is that of the 29th,
                // the first one beyond the limit.
                for (int i = 0; i < 29; ++i)
                    f.objects.push_back(projector);
            },
            sceneError("The scene has more than 28 projectors", 30) },
    };
    for (const Case& c : cases) {
        SceneFile file = minimalScene();
        c.change(file);
        EXPECT_EQ(errorOf(file), c.expected) << c.what;
    }

    // The other side of the limit: 28 projectors load. The first one gets bit 8, or 2 to the power
    // 3, and each next one the double, so the last has 2 to the power 30, which is 0x40000000.
    SceneFile twentyEight = minimalScene();
    auto projector = objectOfKind(ObjectKind::Projector);
    projector.target = 0;
    twentyEight.objects.insert(twentyEight.objects.end(), 28, projector);
    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(twentyEight)), "");
    EXPECT_EQ(scene.projectors.back()->projectorBit, 0x40000000u);
}

TEST(SceneLoad, RecordLengthsAreFollowed)
{
    // A record with bytes after its fields: the reader skips them.
    SceneFile file = minimalScene();
    // A file without records is just its header, to which the records are added by hand.
    auto bytes = writeSceneFile(SceneFile { {}, {} });
    auto first = writeObjectRecord(file.objects[0]);
    // The length at the start of a record does not count its own four bytes, hence the minus 4;
    // the plus 5 covers the extra bytes appended below.
    const std::uint32_t longer = std::uint32_t(first.size() - 4 + 5);
    std::memcpy(first.data(), &longer, 4);
    first.insert(first.end(), { 0xAA, 0xBB, 0xCC, 0xDD, 0xEE });
    const auto second = writeObjectRecord(file.objects[1]);
    // The header still says there are no objects. The count starts at byte 8, and its low byte is
    // enough for 2.
    bytes[8] = 2;
    bytes.insert(bytes.end(), first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    bytes.insert(bytes.end(), { 1, 2, 3 }); // trailing bytes are ignored
    TestDataFiles data;
    Scene scene;
    EXPECT_EQ(loadScene(scene, bytes), "");
    EXPECT_EQ(scene.cameras.size(), 1u);

    // A length beyond the file fails at the next record, not before.
    std::uint32_t huge = 0xFFFFFFF0u;
    auto broken = bytes;
    // Byte 14 is the start of the first record, so this replaces its length. The fields of that
    // record are still intact, and the load fails when the reader looks for the second one where
    // the length points.
    std::memcpy(broken.data() + 14, &huge, 4);
    Scene other;
    EXPECT_EQ(loadScene(other, broken), "Damaged data");
}

TEST(SceneLoad, MaterialsAndOverrides)
{
    SceneFile file = minimalScene();
    MaterialRecord a;
    a.name = "Metal";
    a.texture = "metal.png";
    a.diffuse[0] = 0x12;
    a.diffuse[1] = 0x34;
    a.diffuse[2] = 0x56;
    a.ambient[0] = 1;
    a.ambient[1] = 2;
    a.ambient[2] = 3;
    // A copy with the same name, so one override must reach two materials and not stop at the
    // first match.
    MaterialRecord b = a;
    // A single key makes the opacity 0.5 at all times, which tells this material apart from the
    // other two.
    b.opacity.keys = { Key1 { 0, 0, 0.5f } };
    MaterialRecord c = a;
    c.name = "metal"; // another case: not matched
    file.materials = { a, b, c };
    // One mesh per material, in material order, so the draw lists at the end can be compared with
    // the material indices.
    for (int i = 0; i < 3; ++i) {
        auto mesh = objectOfKind(ObjectKind::Mesh);
        mesh.material = std::uint16_t(i);
        mesh.geometry = "g.geo";
        file.objects.push_back(mesh);
    }

    MaterialOverride first;
    first.name = "Metal";
    first.textureNames[0] = "first.png";
    MaterialOverride second;
    second.name = "Metal";
    second.textureNames[0] = "chrome.png";
    second.textureNames[1] = "env.png";
    second.textureNames[2] = "bump.png";
    second.extraNames[0] = "x1";
    second.extraNames[1] = "x2";
    second.shading = 3;
    second.blendMode = 1;
    second.alphaSource = 2;
    second.ambient = 0x11111111;
    second.diffuse = 0x22222222;
    second.specular = 0x33333333;
    second.emissive = 0x44444444;
    second.power = 12.5f;
    // An override that matches no material is not an error; the load below has to succeed with it
    // in the list.
    MaterialOverride nobody;
    nobody.name = "Nobody";
    const std::vector<MaterialOverride> overrides = { first, second, nobody };

    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file), &overrides), "");
    ASSERT_EQ(scene.materials.size(), 3u); // no default material: every index is in range
    for (int i = 0; i < 2; ++i) {
        const Material& m = scene.materials[i];
        EXPECT_EQ(m.index, i);
        EXPECT_EQ(m.textureNames[0], "chrome.png"); // the later override wins
        EXPECT_EQ(m.textureNames[2], "bump.png");
        EXPECT_EQ(m.extraNames[1], "x2");
        EXPECT_EQ(m.shading, 3);
        EXPECT_EQ(m.blendMode, 1);
        EXPECT_EQ(m.alphaSource, 2);
        EXPECT_EQ(m.diffuse, 0x22222222u);
        EXPECT_EQ(m.emissive, 0x44444444u);
        EXPECT_FLOAT_EQ(m.power, 12.5f);
    }
    Material& plain = scene.materials[2];
    EXPECT_EQ(plain.textureNames[0], "metal.png");
    // The three record bytes are red, green and blue, packed below a full alpha: 0x12, 0x34, 0x56
    // become 0xFF123456. The colours that were not set here come out as opaque black.
    EXPECT_EQ(plain.diffuse, 0xFF123456u);
    EXPECT_EQ(plain.ambient, 0xFF010203u);
    EXPECT_EQ(plain.specular, 0xFF000000u);
    EXPECT_EQ(plain.emissive, 0xFF000000u);
    EXPECT_EQ(plain.blendMode, 0);
    EXPECT_FLOAT_EQ(plain.opacity.evaluate(100), 1.0f); // no keys: opaque
    // The override replaced textures, modes and colours of this material but left the opacity
    // track of its record in place.
    EXPECT_FLOAT_EQ(scene.materials[1].opacity.evaluate(100), 0.5f);

    // Blended materials send their objects to the blended list, in record order.
    ASSERT_EQ(scene.blendedObjects.size(), 2u);
    ASSERT_EQ(scene.opaqueObjects.size(), 1u);
    EXPECT_EQ(scene.blendedObjects[0]->material, &scene.materials[0]);
    EXPECT_EQ(scene.blendedObjects[1]->material, &scene.materials[1]);
    EXPECT_EQ(scene.opaqueObjects[0]->material, &scene.materials[2]);
}

TEST(SceneLoad, DefaultMaterialOnlyWhenAnIndexIsOutOfRange)
{
    SceneFile file = minimalScene();
    MaterialRecord m;
    m.name = "only";
    file.materials = { m };
    auto billboard = objectOfKind(ObjectKind::Billboard);
    // The file has one material, so 0xFFFF is out of range. That is no error: the loader appends
    // the default material and points the object at it.
    billboard.material = 0xFFFF;
    file.objects.push_back(billboard);
    const std::vector<MaterialOverride> overrides = { MaterialOverride {} }; // empty name: not the default's
    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file), &overrides), "");
    ASSERT_EQ(scene.materials.size(), 2u);
    Material& fallback = scene.materials[1];
    // The default material follows those of the file, so the indices the records use keep their
    // meaning.
    EXPECT_EQ(fallback.index, 1);
    EXPECT_EQ(fallback.name, "");
    EXPECT_EQ(fallback.textureNames[0], "default.dds");
    EXPECT_EQ(fallback.ambient, 0xFF7F7F7Fu);
    EXPECT_EQ(fallback.diffuse, 0xFF7F7F7Fu);
    EXPECT_EQ(fallback.specular, 0u);
    // Opacity 0 sets the default apart from a material of the file without keys, which evaluates
    // to 1.
    EXPECT_FLOAT_EQ(fallback.opacity.evaluate(0), 0.0f);
    // In spite of its opacity of 0, the object with the default material belongs to the opaque
    // list.
    EXPECT_EQ(scene.opaqueObjects.at(0)->material, &fallback);
}

TEST(SceneLoad, DrawFlagsAndBillboardSize)
{
    struct Case {
        ObjectKind kind;
        std::uint8_t drawFlags;
        std::uint32_t renderFlags;
    };
    // For meshes draw flag 1 gives render bit 2 and draw flag 2 gives render bit 1, and with both
    // set (3) the former wins. A billboard gets bit 2 even without flags, and a particle system
    // gets bit 1 even with flag 3. The top bit is set in each case.
    const Case cases[] = {
        { ObjectKind::Mesh, 0, 0x80000000 },
        { ObjectKind::Mesh, 1, 0x80000002 },
        { ObjectKind::Mesh, 2, 0x80000001 },
        { ObjectKind::Mesh, 3, 0x80000002 },
        { ObjectKind::SkinnedMesh, 2, 0x80000001 },
        { ObjectKind::Billboard, 0, 0x80000002 },
        { ObjectKind::Billboard, 1, 0x80000002 },
        { ObjectKind::Billboard, 2, 0x80000001 },
        { ObjectKind::ParticleSystem, 3, 0x80000001 },
    };
    SceneFile file = minimalScene();
    for (const Case& c : cases) {
        auto object = objectOfKind(c.kind);
        object.drawFlags = c.drawFlags;
        object.width = 4.0f;
        object.height = 2.0f;
        file.objects.push_back(object);
    }
    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file)), "");
    // The loop below pairs objects and cases by position, so a missing or extra object has to stop
    // the test here.
    ASSERT_EQ(scene.opaqueObjects.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(scene.opaqueObjects[i]->renderFlags, cases[i].renderFlags) << "case " << i;
    // The cast is unchecked and relies on entry 5 of the table being the first billboard; adding a
    // case before it means changing this index.
    auto* billboard = static_cast<Billboard*>(scene.opaqueObjects[5]);
    EXPECT_FLOAT_EQ(billboard->halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(billboard->halfHeight, 1.0f);
}

namespace {

// Stands in for the shadow map pool and writes down the calls it gets, so a test can compare their
// kind and order with a list.
class RecordingReserver : public ShadowMapReserver {
public:
    // The loaders' context with this pool.
    SceneLoadContext context()
    {
        SceneLoadContext context;
        context.shadowMaps = this;
        return context;
    }
    void rewind() override { calls.push_back("rewind"); }
    int reserve(bool wantDepth) override
    {
        calls.push_back(wantDepth ? "depth" : "colour");
        // The length of the log serves as the handle, so no two reservations share one. After the
        // rewind the first reservation returns 2.
        return int(calls.size());
    }
    std::vector<std::string> calls;
};

} // namespace

TEST(SceneLoad, ProjectorBitsOverridesAndShadowMaps)
{
    SceneFile file = minimalScene();
    for (int i = 0; i < 3; ++i) {
        auto projector = objectOfKind(ObjectKind::Projector);
        projector.target = 0;
        // The cones are 0.1, 0.2 and 0.3, so a value can be traced back to its record when no
        // override replaces it.
        projector.coneAngle = 0.1f * float(i + 1);
        file.objects.push_back(projector);
    }
    // Entries belong to projectors by position, not by name. Their shadow modes 0, 1 and 2 are the
    // three choices: no map, a colour map and a depth map.
    std::vector<ProjectorOverride> overrides(3);
    overrides[0].shadowMode = 0;
    overrides[0].textureName = "a.png";
    overrides[1].shadowMode = 1;
    overrides[1].textureName = "b.png";
    overrides[2] = ProjectorOverride { "c.png", 0.5f, 2, 3 };

    TestDataFiles data;
    RecordingReserver pool;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file), nullptr, &overrides, nullptr, pool.context()), "");
    ASSERT_EQ(scene.projectors.size(), 3u);
    // Bits are given out from 8 upwards in record order, so the lower three are not used for
    // projectors.
    EXPECT_EQ(scene.projectors[0]->projectorBit, 8u);
    EXPECT_EQ(scene.projectors[1]->projectorBit, 16u);
    const Projector& third = *scene.projectors[2];
    EXPECT_EQ(third.projectorBit, 32u);
    EXPECT_EQ(third.textureName, "c.png");
    EXPECT_FLOAT_EQ(third.coneAngle, 0.5f);
    EXPECT_EQ(third.shadowMode, 2u);
    EXPECT_EQ(third.blendMode, 3u);
    EXPECT_EQ(third.target, scene.roots[0].get());
    // The pool is rewound once before the first reservation. The projector with mode 0 leaves no
    // trace, so two reservations are expected for three projectors.
    EXPECT_EQ(pool.calls, (std::vector<std::string> { "rewind", "colour", "depth" }));

    // Without overrides: the record's cone, the default texture, no shadow map.
    RecordingReserver quiet;
    Scene plain;
    ASSERT_EQ(loadScene(plain, writeSceneFile(file), nullptr, nullptr, nullptr, quiet.context()), "");
    EXPECT_EQ(plain.projectors[1]->textureName, "spot.dds");
    EXPECT_FLOAT_EQ(plain.projectors[1]->coneAngle, 0.2f);
    // The rewind happens even when no projector wants a map.
    EXPECT_EQ(quiet.calls, (std::vector<std::string> { "rewind" }));

    // A device with one texture stage keeps the projectors out of the list only.
    SceneLoadContext single;
    single.limits.maxSimultaneousTextures = 1;
    Scene reduced;
    EXPECT_EQ(loadScene(reduced, writeSceneFile(file), nullptr, nullptr, nullptr, single), "");
    EXPECT_TRUE(reduced.projectors.empty());
    // The three projectors are still in the tree next to the dummy and the camera; what they lose
    // is their place in the projector list.
    EXPECT_EQ(reduced.roots.size(), 5u);
}

TEST(SceneLoad, ParticleReferencesAndOverrides)
{
    SceneFile file = minimalScene(); // records 0 and 1
    file.objects.push_back(objectOfKind(ObjectKind::Dummy)); // 2
    file.objects.push_back(objectOfKind(ObjectKind::Dummy)); // 3
    auto emitter = objectOfKind(ObjectKind::ForceField);
    emitter.pointFlag = 1;
    file.objects.push_back(emitter); // 4
    file.objects.push_back(objectOfKind(ObjectKind::Dummy)); // 5
    auto first = objectOfKind(ObjectKind::ParticleSystem);
    // Record 4 comes first in the list and becomes the emitter, although it is a point field like
    // 9. Of the others, the planar 7 is a uniform force and 9 a point force. Records 7 and 9 come
    // after this one, so references can be resolved only once the later records have been read.
    first.references = { 4, 7, 9 };
    file.objects.push_back(first); // 6
    file.objects.push_back(objectOfKind(ObjectKind::ForceField)); // 7, planar
    auto second = objectOfKind(ObjectKind::ParticleSystem);
    file.objects.push_back(second); // 8
    auto point = objectOfKind(ObjectKind::ForceField);
    point.pointFlag = 1;
    file.objects.push_back(point); // 9

    std::vector<ParticleOverride> overrides(2);
    // The second entry goes to the second particle system, record 8, although other objects lie
    // between the two: systems are counted among themselves.
    overrides[1] = ParticleOverride { 2.0f, 7, 30, 0.5f, 100, 200, 0.25f, 0.5f, 1.5f };
    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file), nullptr, nullptr, &overrides), "");
    ASSERT_EQ(scene.particleSystems.size(), 2u);
    ParticleSystem& a = *scene.particleSystems[0];
    // No record here has a parent, so an index into the roots is the same as the record index.
    EXPECT_EQ(a.emitter, scene.roots[4].get());
    ASSERT_EQ(a.uniformForces.size(), 1u);
    EXPECT_EQ(a.uniformForces[0], scene.roots[7].get());
    ASSERT_EQ(a.pointForces.size(), 1u);
    EXPECT_EQ(a.pointForces[0], scene.roots[9].get());
    EXPECT_FLOAT_EQ(a.particleSize, 10.0f); // the first override entry holds the defaults
    ParticleSystem& b = *scene.particleSystems[1];
    // A system without references loads with no emitter, so code that uses it must allow for a
    // null pointer.
    EXPECT_EQ(b.emitter, nullptr);
    EXPECT_FLOAT_EQ(b.particleSize, 2.0f);
    EXPECT_EQ(b.maxParticles, 7);
    EXPECT_EQ(b.emissionRate, 30);
    EXPECT_FLOAT_EQ(b.spreadAngle, 0.5f);
    EXPECT_EQ(b.minLifeMs, 100);
    EXPECT_EQ(b.maxLifeMs, 200);
    EXPECT_FLOAT_EQ(b.jitter, 0.25f);
    EXPECT_FLOAT_EQ(b.minForceScale, 0.5f);
    EXPECT_FLOAT_EQ(b.maxForceScale, 1.5f);
    EXPECT_TRUE(b.stepPending);
}

// A system's maximum count is what it may come to hold: one that no memory holds (the
// format allows 2^31 - 1) is refused when the scene loads, naming the scene and the
// object, rather than running out of memory on its first drawing.
TEST(SceneLoad, ParticleSystemsHoldAtMostTheirCap)
{
    SceneFile file = minimalScene(); // records 0 and 1
    file.objects.push_back(objectOfKind(ObjectKind::ParticleSystem)); // 2
    // The cap itself, 1048576, is accepted and one more is refused. The largest 32-bit count must
    // give the same kind of error, with the number printed in full.
    const struct {
        std::int32_t maxParticles;
        std::string error;
    } cases[] = {
        { maxParticlesPerSystem, "" },
        { maxParticlesPerSystem + 1,
            sceneError(
                "Particle system may hold 1048577 particles, more than the 1048576 a system can hold", 2) },
        { INT32_MAX,
            sceneError(
                "Particle system may hold 2147483647 particles, more than the 1048576 a system can hold",
                2) },
    };
    // The refused counts carry id 2, the record of the particle system, even though the number
    // comes from the override and not from the file.
    for (const auto& c : cases) {
        // Rate and lives at the format's limits too: only the count decides.
        const std::vector<ParticleOverride> overrides { ParticleOverride {
            1.0f, c.maxParticles, INT32_MAX, 0.5f, INT32_MAX, INT32_MAX, 0.0f, 1.0f, 1.0f } };
        Scene scene;
        scene.name = "x.scn";
        EXPECT_EQ(loadScene(scene, writeSceneFile(file), nullptr, nullptr, &overrides), c.error)
            << c.maxParticles;
    }
}

TEST(SceneLoad, HierarchyBonesLightsAndCameras)
{
    SceneFile file = minimalScene(); // 0 dummy, 1 camera
    auto hip = objectOfKind(ObjectKind::Dummy, 0); // 2
    auto knee = objectOfKind(ObjectKind::Dummy, 2); // 3
    auto skinned = objectOfKind(ObjectKind::SkinnedMesh, 0); // 4
    skinned.geometry = "body.geo";
    // This bone follows the knee, record 3, and has an offset with scale, turn and move all
    // different from their neutral values, so a wrong order of the three would show in the matrix.
    BoneRecord bone { 3 };
    bone.offset.position = D3DXVECTOR3(1, 2, 3);
    bone.offset.axis = D3DXVECTOR3(0, 1, 0);
    bone.offset.angle = float(M_PI / 2);
    bone.offset.scale = D3DXVECTOR3(2, 2, 2);
    skinned.bones = { BoneRecord { 2 }, bone };
    auto empty = objectOfKind(ObjectKind::SkinnedMesh, 0); // 5: no bones, nothing after its name
    empty.geometry = "body.geo";
    auto spot = objectOfKind(ObjectKind::SpotLight); // 6
    spot.target = 3;
    spot.theta = 0.25f;
    spot.phi = 0.5f;
    spot.colour = D3DXVECTOR3(0.5f, 0.25f, 1.0f);
    auto sun = objectOfKind(ObjectKind::DirectionalLight); // 7
    sun.target = 0;
    auto lamp = objectOfKind(ObjectKind::PointLight); // 8
    // The values 2/3 and 5/6 lie one third and two thirds of the way from 0.5 to 1.0. With them as
    // inner control values a cubic curve is a straight line, which gives 0.75 at time 50.
    file.objects[1].fovTrack.keys = { Key1 { 0, 0, 0.5f, 2.0f / 3, 5.0f / 6 }, Key1 { 100, 0, 1.0f } };
    // The order of this list sets the record indices 2 to 8 that the parents, bones and targets
    // above already use.
    file.objects.insert(file.objects.end(), { hip, knee, skinned, empty, spot, sun, lamp });

    TestDataFiles data;
    Scene scene;
    ASSERT_EQ(loadScene(scene, writeSceneFile(file)), "");
    SceneObject& root = *scene.roots[0];
    // The three children are the hip and both skinned meshes, in record order; the knee hangs
    // below the hip.
    ASSERT_EQ(root.children.size(), 3u);
    SceneObject* hipObject = root.children[0].get();
    ASSERT_EQ(hipObject->children.size(), 1u);
    auto* mesh = dynamic_cast<SkinnedMesh*>(root.children[1].get());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->geometryName, "body.geo");
    ASSERT_EQ(mesh->bones.size(), 2u);
    EXPECT_EQ(mesh->bones[0].object, hipObject);
    // Bones point at the objects of the tree itself, so moving the knee moves what the mesh
    // follows.
    EXPECT_EQ(mesh->bones[1].object, hipObject->children[0].get());
    // Scaled, then turned a quarter about y (x goes to -z), then moved.
    const D3DXMATRIX& offset = mesh->bones[1].offset;
    EXPECT_NEAR(offset._11, 0.0f, 1e-6f);
    EXPECT_NEAR(offset._13, -2.0f, 1e-6f);
    EXPECT_NEAR(offset._31, 2.0f, 1e-6f);
    EXPECT_NEAR(offset._22, 2.0f, 1e-6f);
    // The move sits in the fourth row and comes last, so 1, 2, 3 appear unscaled and unturned.
    EXPECT_FLOAT_EQ(offset._41, 1.0f);
    EXPECT_FLOAT_EQ(offset._42, 2.0f);
    EXPECT_FLOAT_EQ(offset._43, 3.0f);
    auto* bare = dynamic_cast<SkinnedMesh*>(root.children[2].get());
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->bones.empty());
    EXPECT_EQ(bare->tm.rotationMode, TmController::RotationMode::Euler); // never read

    ASSERT_EQ(scene.lights.size(), 3u);
    auto* spotLight = dynamic_cast<AimedLight*>(scene.lights[0]);
    ASSERT_NE(spotLight, nullptr);
    EXPECT_EQ(spotLight->light.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(spotLight->light.Falloff, 1.0f);
    EXPECT_FLOAT_EQ(spotLight->light.Theta, 0.25f);
    EXPECT_FLOAT_EQ(spotLight->light.Phi, 0.5f);
    // The target is record 3, the knee, which is not at the top: targets are found by record index
    // wherever the object is in the tree.
    EXPECT_EQ(spotLight->target, hipObject->children[0].get());
    EXPECT_FLOAT_EQ(spotLight->colour.evaluate(0).y, 0.25f);
    EXPECT_EQ(scene.lights[1]->light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(scene.lights[2]->light.Type, D3DLIGHT_POINT);
    EXPECT_FLOAT_EQ(scene.lights[2]->light.Attenuation0, 1.0f);
    // The square root of the largest float is about 1.84e19, the greatest range Direct3D 9 allows
    // a light, so distance does not cut this lamp off.
    EXPECT_GT(scene.lights[2]->light.Range, 1.8e19f);

    Camera& camera = *scene.cameras[0];
    EXPECT_FLOAT_EQ(camera.fovController.evaluate(50), 0.75f);
}

TEST(SceneLoad, ObjectsAimedEveryFrameNeedATarget)
{
    struct Case {
        ObjectKind kind;
        const char* reason;
    } cases[] = {
        {ObjectKind::Camera, "Camera has no target"},
        {ObjectKind::Projector, "Projector has no target"},
        {ObjectKind::SpotLight, "Spot light has no target"},
        {ObjectKind::DirectionalLight, "Directional light has no target"},
    };
    // The camera of the minimal scene keeps its target, so the error can come only from the added
    // record 2, also in the camera case.
    for (const Case& c : cases) {
        SceneFile file = minimalScene();
        file.objects.push_back(objectOfKind(c.kind)); // record 2, target 0xFFFF
        Scene scene;
        scene.name = "aimed.scn";
        EXPECT_EQ(loadScene(scene, writeSceneFile(file)),
            std::string("Scene \"aimed.scn\" is damaged\r\n") + c.reason + " (id 2)");
    }
    // A point light needs none.
    SceneFile file = minimalScene();
    file.objects.push_back(objectOfKind(ObjectKind::PointLight));
    Scene scene;
    EXPECT_EQ(loadScene(scene, writeSceneFile(file)), "");
}
