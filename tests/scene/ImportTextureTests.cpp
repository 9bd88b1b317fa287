// Textures a model refers to are found and written beside the scene under names that
// start with the scene's name; what cannot be found, or cannot be held, is said by name.
#include "ImportTestModel.h"
#include "ImportTextures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const scenefile::MaterialRecord* material(const SceneProject& project, const std::string& name)
{
    for (const auto& m : project.scenes.at(0).file.materials)
        if (m.name == name)
            return &m;
    return nullptr;
}

} // namespace

TEST(ImportTextures, ReferencesAreNormalised)
{
    const std::pair<const char*, const char*> cases[] = {
        { ".\\textures\\Crate.PNG", "textures/Crate.PNG" },
        { "./a//b/./c.png", "a/b/c.png" },
        { "C:\\Users\\me\\wood.jpg", "C:/Users/me/wood.jpg" },
        { "/home/me/wood.jpg", "/home/me/wood.jpg" },
        { "wood.jpg", "wood.jpg" },
        { "../maps/wood.jpg", "../maps/wood.jpg" },
    };
    for (const auto& [reference, expected] : cases)
        EXPECT_EQ(normaliseTexturePath(reference), expected) << reference;
}

// The .mtl names its texture ".\textures\Crate.PNG" for the file textures/crate.png,
// a bump map, for its second material a texture that is not there, and for its third
// the first texture again, spelt "textures/crate.png"; then a GIF, which the player
// does not read, and a text file named as a PNG.
TEST(ImportTextures, MtlTexturesAreCopiedAndMissingOnesNamed)
{
    ImportedModel model(fixtureModel("crate/crate.obj"));
    ASSERT_TRUE(model.imported) << model.error;
    const SceneProject& project = model.project;
    const auto* wood = material(project, "Wood");
    const auto* label = material(project, "Label");
    const auto* lid = material(project, "Lid");
    ASSERT_TRUE(wood && label && lid);
    EXPECT_EQ(wood->texture, "crate_crate.png");
    EXPECT_EQ(lid->texture, "crate_crate.png") << "one file, however it is spelt";
    ASSERT_TRUE(project.extraFiles.count("crate_crate.png"));
    EXPECT_EQ(project.extraFiles.at("crate_crate.png"), readBytes(fixtureModel("crate/textures/crate.png")));
    EXPECT_EQ(label->texture, "") << "a missing texture leaves its material untextured";
    EXPECT_EQ(model.warnings("texture \"label.png\" is not found"), 1u) << model.allWarnings();
    EXPECT_EQ(model.warnings("bump map dropped"), 1u) << model.allWarnings();
    EXPECT_EQ(model.warnings("material \"Wood\""), 1u) << model.allWarnings();
    EXPECT_EQ(model.warnings("type"), 0u) << "maps are named, not numbered:\n" << model.allWarnings();
    // The GIF is converted to PNG; the text file is no picture and is not copied.
    const auto* sign = material(project, "Sign");
    const auto* notes = material(project, "Notes");
    ASSERT_TRUE(sign && notes);
    EXPECT_EQ(sign->texture, "crate_sign.png");
    ASSERT_TRUE(project.extraFiles.count("crate_sign.png"));
    const auto& png = project.extraFiles.at("crate_sign.png");
    ASSERT_GE(png.size(), 8u);
    EXPECT_TRUE(png[0] == 0x89 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G');
    EXPECT_EQ(notes->texture, "");
    EXPECT_EQ(model.warnings("texture \"textures/notes.png\" is not a picture"), 1u) << model.allWarnings();
    // The texture list names exactly the textures written.
    EXPECT_EQ(project.textures, (std::vector<std::string> { "crate_crate.png", "crate_sign.png" }));
    for (const auto& [name, bytes] : project.extraFiles) {
        const bool written
            = name == "crate_crate.png" || name == "crate_sign.png" || name == "crate_objects.txt";
        EXPECT_TRUE(written) << name;
    }
}

// A texture embedded in a binary glTF is written as its own file; two models imported
// into one project under different names share no file name.
TEST(ImportTextures, EmbeddedTexturesAndEveryFileCarryTheSceneName)
{
    SceneProject project;
    std::string error;
    for (const char* name : { "walker", "second" }) {
        ImportOptions options;
        options.name = name;
        ASSERT_TRUE(importModel(fixtureModel("khronos/CesiumMan.glb"), options, project, error)) << error;
    }
    ASSERT_EQ(project.scenes.size(), 2u);
    SceneProjectFiles files;
    ASSERT_NO_THROW(files = sceneProjectFiles(project)) << "two files of one name";
    for (const auto& [file, bytes] : files) {
        const bool named = file.rfind("walker", 0) == 0 || file.rfind("second", 0) == 0;
        EXPECT_TRUE(named || file == "scenes.bin") << file;
    }
    for (const SceneProjectScene& scene : project.scenes) {
        const std::string texture = scene.file.materials.at(0).texture;
        const std::string prefix = scene.entry.name.substr(0, scene.entry.name.size() - 4) + "_";
        EXPECT_EQ(texture.rfind(prefix, 0), 0u) << texture;
        ASSERT_TRUE(project.extraFiles.count(texture)) << texture;
        const auto& bytes = project.extraFiles.at(texture);
        ASSERT_GE(bytes.size(), 4u);
        const bool jpeg = bytes[0] == 0xFF && bytes[1] == 0xD8;
        const bool png = bytes[0] == 0x89 && bytes[1] == 'P';
        EXPECT_TRUE(jpeg || png) << texture;
    }
    EXPECT_EQ(project.textures.size(), 2u);
}

// A triangle whose material has every glTF map, with vertex colours, a morph target and
// two animations: each loss is named once, with what had it.
TEST(ImportTextures, EveryDroppedFeatureIsNamedOnce)
{
    ImportOptions options;
    options.animation = "Grow";
    ImportedModel model(fixtureModel("crate/features.gltf"), options);
    ASSERT_TRUE(model.imported) << model.error;
    const std::pair<const char*, const char*> features[] = {
        { "normal map", "material \"Painted\"" },
        { "emissive map", "material \"Painted\"" },
        { "occlusion", "material \"Painted\"" },
        { "metal-roughness", "material \"Painted\"" },
        { "vertex colours", "mesh \"PlateMesh\"" },
        { "morph targets", "mesh \"PlateMesh\"" },
        { "extra animations", "\"Turn\"" },
    };
    for (const auto& [feature, owner] : features) {
        EXPECT_EQ(model.warnings(std::string(feature) + " dropped"), 1u) << feature << "\n"
                                                                         << model.allWarnings();
        EXPECT_EQ(
            model.warnings(std::string(feature) + " dropped (scene files cannot hold it): " + owner), 1u)
            << feature;
    }
    EXPECT_EQ(model.warnings("type"), 0u) << model.allWarnings();
    EXPECT_EQ(model.project.scenes.at(0).file.materials.at(0).texture, "features_crate.png");
}
