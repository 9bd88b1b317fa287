// Textures on the recording device: textures.bin records and ids, format choice, the
// not-square and missing-file messages, the "<Target n>" pseudo-textures through a
// device reset, and binding to a stage.
#include "RecordingFixture.h"

#include "archive/FileTable.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Builds a uniform square or oblong image in memory, so no test image has to exist on disk. Colour
// and alpha bytes are all 0x80; only the size differs between callers, and the tests tell loaded
// textures apart by it.
std::string png(int width, int height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, 0x80);
    std::string bytes;
    // The writer hands its output to the callback through the context pointer, so the callback
    // appends to the string instead of assigning and works for one chunk or several.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<char*>(data), size);
        },
        &bytes, width, height, 4, pixels.data(), width * 4);
    return bytes;
}

// A run-length TGA of 54 bytes that claims width x height pixels: nine runs of 128
// grey pixels, the rest left to the decoder.
std::string runLengthTga(int width, int height)
{
    // The 18 zeroed bytes are the TGA header; fields not set below stay 0. The sizes are stored
    // low byte first: 5000 is 0x1388, so it is written as 0x88, 0x13.
    std::string bytes(18, '\0');
    bytes[2] = 10; // run-length true colour
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = 24;
    // In the packet byte 0xFF the high bit marks a run and the low seven bits hold the length less
    // one, 127 + 1 = 128. Nine packets give 1152 pixels, far fewer than the sizes claimed in the
    // header.
    for (int run = 0; run < 9; ++run)
        bytes += std::string { char(0xFF), char(0x80), char(0x80), char(0x80) };
    return bytes;
}

// One record of textures.bin before it is serialised. Tests fill it by position, so the order of
// the fields matters: { "a.png", 0, 0, 64, 0 } sets mip 0, key 0, alphaRef 64 and format 0, while
// { "b.png" } keeps all the defaults.
struct Record {
    std::string name;
    std::uint8_t mip = 1;
    std::uint32_t key = 0;
    std::uint8_t alphaRef = 0;
    std::uint8_t format = 3;
};

// Packs the records back to back with no count or terminator: a two-byte name length, the name,
// then seven bytes of mip, key, alphaRef and format. An empty list gives an empty string.
std::string texturesBin(const std::vector<Record>& records)
{
    std::string bytes;
    for (const Record& r : records) {
        bytes += char(r.name.size() & 0xFF);
        bytes += char(r.name.size() >> 8);
        bytes += r.name;
        bytes += char(r.mip);
        // The key goes out low byte first whatever the byte order of the machine, because each
        // byte is shifted out on its own.
        for (int i = 0; i < 4; ++i)
            bytes += char(r.key >> (8 * i));
        bytes += char(r.alphaRef);
        bytes += char(r.format);
    }
    return bytes;
}

// A file table with textures.bin and the named images; also the device and display.
class TextureTableTest : public ::testing::Test {
protected:
    // Replaces the fixture's file table with a new one, destroying the previous table. Names pass
    // through fileBlockName, so the keys have the form the table uses for its lookups.
    void files(const std::string& textures, const std::vector<std::pair<std::string, std::string>>& images)
    {
        FileTable::Entries entries;
        entries.emplace(FileTable::fileBlockName("textures.bin"), FileData(textures));
        for (const auto& [name, bytes] : images)
            entries.emplace(FileTable::fileBlockName(name), FileData(bytes));
        table = std::make_unique<FileTable>(std::move(entries));
    }

    // Declared before the table, so it is destroyed after it. Tests construct their TextureTable
    // as a local, which goes before both.
    RecordingSetup setup { 1024, 768 };
    std::unique_ptr<FileTable> table;
};

// The four pseudo-textures exist even when textures.bin has no records. They take ids 0 to 3,
// which is why nextId() is 4 and the first record of a file gets id 4.
TEST_F(TextureTableTest, EmptyFileGivesOnlyTheTargetNames)
{
    files("", {});
    TextureTable textures(setup.context(), *table, nullptr);
    EXPECT_EQ(textures.nextId(), 4);
    EXPECT_TRUE(textures.files().empty());
    for (int n = 1; n <= 4; ++n) {
        Texture* pseudo = textures.find("<Target " + std::to_string(n) + ">");
        ASSERT_NE(pseudo, nullptr);
        EXPECT_EQ(pseudo->id, n - 1);
        EXPECT_EQ(pseudo->mipFlag, 1);
        EXPECT_EQ(pseudo->formatKind, 1);
        EXPECT_FALSE(pseudo->texture) << "no target table";
    }
    // The names just outside 1 to 4 and the empty name must give null and not a new entry.
    EXPECT_EQ(textures.find("<Target 5>"), nullptr);
    EXPECT_EQ(textures.find("<Target 0>"), nullptr);
    EXPECT_EQ(textures.find(""), nullptr);
}

// The records are deliberately not in alphabetical order: b.png comes first and must get id 4, so
// an id that followed sorted names would fail here.
TEST_F(TextureTableTest, RecordsGetIdsInFileOrderAndReportProgress)
{
    std::string bin = texturesBin({ { "b.png" }, { "a.png", 0, 0, 64, 0 } });
    files(bin, { { "a.png", png(16, 16) }, { "b.png", png(32, 32) } });
    std::vector<int> progress;
    TextureTable textures(
        setup.context(), *table, nullptr, [&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(textures.nextId(), 6);
    Texture* b = textures.find("b.png");
    Texture* a = textures.find("a.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 4);
    EXPECT_EQ(a->id, 5);
    EXPECT_EQ(b->width, 32u);
    EXPECT_EQ(b->height, 32u);
    EXPECT_EQ(a->alphaRef, 64);
    EXPECT_EQ(a->mipFlag, 0);
    // With mip flag 0 the texture has just its top level; b.png keeps the default flag 1 and must
    // have a chain of smaller levels.
    EXPECT_EQ(a->texture->GetLevelCount(), 1u);
    EXPECT_GT(b->texture->GetLevelCount(), 1u);
    // The first record is 2 + 5 + 7 = 14 bytes of 28.
    EXPECT_EQ(progress, (std::vector<int> { 50, 100 }));
    // The file table found the images case-insensitively, but names match exactly.
    EXPECT_EQ(textures.find("B.png"), nullptr);
}

// Two rules meet here: the image is fetched from the file table without regard to case, but the
// texture is filed under the spelling in its record, and find() compares that exactly.
TEST_F(TextureTableTest, FileNamesAreFoundWhateverTheirCase)
{
    files(texturesBin({ { "Sky.PNG" } }), { { "sky.png", png(8, 8) } });
    TextureTable textures(setup.context(), *table, nullptr);
    EXPECT_NE(textures.find("Sky.PNG"), nullptr);
    EXPECT_EQ(textures.find("sky.png"), nullptr);
}

// The archive names files in folders with backslashes; a texture name may use either
// separator and still finds its file.
TEST_F(TextureTableTest, NamesInFoldersTakeEitherSeparator)
{
    // The two images differ in size, 8 and 4 pixels, so the width checks also prove that each name
    // reached its own file.
    files(texturesBin({ { "sub/inner.png" }, { "Sub\\Other.png" } }),
        { { "sub/inner.png", png(8, 8) }, { "sub/other.png", png(4, 4) } });
    TextureTable textures(setup.context(), *table, nullptr);
    ASSERT_NE(textures.find("sub/inner.png"), nullptr);
    EXPECT_TRUE(textures.find("sub/inner.png")->texture);
    EXPECT_EQ(textures.find("sub/inner.png")->width, 8u);
    ASSERT_NE(textures.find("Sub\\Other.png"), nullptr);
    EXPECT_EQ(textures.find("Sub\\Other.png")->width, 4u);
}

// Kinds 0, 1 and 2 each prefer one format and fall back to A8R8G8B8 when the device lacks it. Kind
// 3 is A8R8G8B8 outright, and so is the out-of-range kind 200.
TEST_F(TextureTableTest, FormatFollowsTheKindAndTheDevice)
{
    struct Case {
        int kind;
        bool dxt1, dxt3, v8u8;
        D3DFORMAT format;
    } cases[] = {
        { 0, true, true, true, D3DFMT_DXT1 },
        { 0, false, true, true, D3DFMT_A8R8G8B8 },
        { 1, true, true, true, D3DFMT_DXT3 },
        { 1, true, false, true, D3DFMT_A8R8G8B8 },
        { 2, true, true, true, D3DFMT_V8U8 },
        { 2, true, true, false, D3DFMT_A8R8G8B8 },
        { 3, true, true, true, D3DFMT_A8R8G8B8 },
        { 200, true, true, true, D3DFMT_A8R8G8B8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        setup.profile.supportsDxt1 = c.dxt1;
        setup.profile.supportsDxt3 = c.dxt3;
        setup.profile.supportsV8U8 = c.v8u8;
        EXPECT_EQ(setup.profile.textureFormat(c.kind), c.format);
    }
    // The loop left every format supported, so DXT1 is switched off again to prove that the
    // fallback reaches a texture really created from a kind 0 record.
    setup.profile.supportsDxt1 = false;
    files(texturesBin({ { "a.png", 1, 0, 0, 0 } }), { { "a.png", png(8, 8) } });
    TextureTable textures(setup.context(), *table, nullptr);
    D3DSURFACE_DESC description {};
    ASSERT_EQ(textures.find("a.png")->texture->GetLevelDesc(0, &description), D3D_OK);
    EXPECT_EQ(description.Format, D3DFMT_A8R8G8B8);
}

// The constructor reports a bad image by throwing a std::string and a cut-off textures.bin by
// throwing a const char*. The handlers match on exact type, so a change of either type would let
// the exception escape the try block.
TEST_F(TextureTableTest, LoadingErrorsNameTheTexture)
{
    struct Case {
        std::string bin;
        std::vector<std::pair<std::string, std::string>> images;
        std::string message;
    } cases[] = {
        { texturesBin({ { "wide.png" } }), { { "wide.png", png(256, 128) } },
            "Texture \"wide.png\" is not square" },
        { texturesBin({ { "gone.png" } }), {}, "Cannot open texture file \"gone.png\"" },
        // Refused before it is decoded: the device takes at most 4096 x 4096.
        { texturesBin({ { "huge.tga" } }), { { "huge.tga", runLengthTga(4112, 4112) } },
            "Texture \"huge.tga\" is 4112 x 4112 pixels, more than the device's largest texture (4096 x "
            "4096)" },
        { texturesBin({ { "tall.tga" } }), { { "tall.tga", runLengthTga(16, 5000) } },
            "Texture \"tall.tga\" is 16 x 5000 pixels, more than the device's largest texture (4096 x "
            "4096)" },
    };
    // tall.tga is neither square nor within the limit, yet the size message is expected, so the
    // size check has to come before the square check. It also shows that one side over 4096 is
    // enough.
    for (const Case& c : cases) {
        files(c.bin, c.images);
        try {
            TextureTable textures(setup.context(), *table, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.message);
        }
    }
    // Without its last byte the single record is 13 bytes instead of 14, so the format byte is
    // absent while the name and the other fields are whole.
    std::string cut = texturesBin({ { "a.png" } });
    cut.pop_back();
    files(cut, { { "a.png", png(8, 8) } });
    try {
        TextureTable textures(setup.context(), *table, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Damaged data");
    }
}

// An image that is present but cannot be decoded does not stop loading: the record keeps its
// entry, with a null texture and width 0. Only the missing, oversized and oblong images above
// throw.
TEST_F(TextureTableTest, UndecodableImageLoadsWithoutATexture)
{
    files(texturesBin({ { "bad.png" } }), { { "bad.png", "not an image" } });
    TextureTable textures(setup.context(), *table, nullptr);
    Texture* bad = textures.find("bad.png");
    ASSERT_NE(bad, nullptr);
    EXPECT_FALSE(bad->texture);
    EXPECT_EQ(bad->width, 0u);
}

TEST_F(TextureTableTest, ARepeatedNameReplacesAndFreesTheEarlierTexture)
{
    // The second record of a name finds its image already taken out of the file
    // table (it loads without a texture) and replaces the first in the table; the
    // first one's texture is released, not kept for the whole run.
    std::size_t start = setup.device->liveResourceCount();
    // Measures how many live resources a table with only b.png adds. The inner scope then destroys
    // that table, and the count must return to where it began.
    files(texturesBin({ { "b.png" } }), { { "b.png", png(4, 4) } });
    std::size_t alone = 0;
    {
        TextureTable textures(setup.context(), *table, nullptr);
        alone = setup.device->liveResourceCount() - start;
    }
    EXPECT_EQ(setup.device->liveResourceCount(), start);

    files(texturesBin({ { "a.png" }, { "b.png" }, { "a.png", 0 } }),
        { { "a.png", png(8, 8) }, { "b.png", png(4, 4) } });
    TextureTable textures(setup.context(), *table, nullptr);
    // Each record uses up an id, even one that repeats a name: the three get 4, 5 and 6, so the
    // next is 7 although only two names remain.
    EXPECT_EQ(textures.nextId(), 7);
    EXPECT_EQ(textures.files().size(), 2u);
    Texture* a = textures.find("a.png");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, 6);
    EXPECT_EQ(a->mipFlag, 0);
    EXPECT_FALSE(a->texture);
    EXPECT_EQ(textures.find("b.png")->id, 5);
    EXPECT_EQ(setup.device->liveResourceCount() - start, alone) << "only b.png's texture is alive";
    EXPECT_EQ(errorLogLines("D3DXCreateTextureFromFileInMemoryEx"), 1u);
}

TEST_F(TextureTableTest, PseudoTexturesFollowTheTargetsThroughAReset)
{
    Bytes targetsFile = { 0, 1, 3, 5 };
    TargetTable targets(setup.context(), targetsFile);
    files("", {});
    TextureTable textures(setup.context(), *table, &targets);
    Texture* first = textures.find("<Target 1>");
    Texture* second = textures.find("<Target 2>");
    Texture* third = textures.find("<Target 3>");
    ASSERT_TRUE(first && second && third);
    // The raw pointers are compared because the pseudo-texture must refer to the target's own
    // texture, not to a copy of it.
    EXPECT_EQ(first->texture.get(), targets.target(1).texture.get());
    EXPECT_EQ(first->width, 512u);
    EXPECT_EQ(second->width, 1024u);
    EXPECT_EQ(second->height, 576u) << "the viewport's part of the texture";
    EXPECT_FALSE(third->texture);

    // Both steps are needed before Reset, which Direct3D 9 refuses while default-pool resources
    // are held. Releasing the targets drops their references, and binding again makes the
    // pseudo-textures drop theirs.
    targets.releaseAll();
    textures.bindTargets(targets);
    EXPECT_FALSE(first->texture);
    EXPECT_FALSE(second->texture);
    EXPECT_EQ(first->width, 512u) << "sizes stay as they were";
    EXPECT_TRUE(setup.device->heldDefaultPoolResources().empty());
    D3DPRESENT_PARAMETERS parameters = setup.profile.presentParameters;
    ASSERT_EQ(setup.device->Reset(&parameters), D3D_OK);

    // The targets must be recreated first, since binding picks up whatever textures they hold at
    // that moment. The Texture entries themselves stay in place, so pointers obtained before the
    // reset remain usable.
    targets.restore();
    textures.bindTargets(targets);
    EXPECT_EQ(textures.find("<Target 1>"), first);
    ASSERT_TRUE(first->texture);
    EXPECT_EQ(first->texture.get(), targets.target(1).texture.get());
    EXPECT_EQ(second->texture.get(), targets.target(2).texture.get());
}

TEST_F(TextureTableTest, ApplyToStageSwitchesTheAlphaTest)
{
    files(texturesBin({ { "keyed.png", 1, 0, 128 }, { "plain.png" } }),
        { { "keyed.png", png(8, 8) }, { "plain.png", png(8, 8) } });
    TextureTable textures(setup.context(), *table, nullptr);
    // Drops the calls logged while loading, so the indexes below count only what applyToStage
    // does.
    setup.log().clear();
    TextureTable::applyToStage(*setup.device, *textures.find("keyed.png"), 1);
    TextureTable::applyToStage(*setup.device, *textures.find("plain.png"), 0);
    TextureTable::applyToStage(*setup.device, *textures.find("<Target 1>"), 2);
    std::vector<std::string> texts = setup.log().texts();
    // The keyed texture makes three calls and the other two make two each, 3 + 2 + 2 = 7. The
    // reference value is sent only when the alpha test is switched on.
    ASSERT_EQ(texts.size(), 7u);
    // rfind with start position 0 tests for a prefix, which leaves the number after "texture#"
    // free.
    EXPECT_EQ(texts[0].rfind("SetTexture(1, texture#", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], "SetRenderState(D3DRS_ALPHATESTENABLE, 1)");
    EXPECT_EQ(texts[2], "SetRenderState(D3DRS_ALPHAREF, 128)");
    EXPECT_EQ(texts[4], "SetRenderState(D3DRS_ALPHATESTENABLE, 0)");
    EXPECT_EQ(texts[5], "SetTexture(2, NULL)");
    EXPECT_EQ(texts[6], "SetRenderState(D3DRS_ALPHATESTENABLE, 0)");
}
}
