// Every generated fixed-function program variant compiles and links on the headless
// context, and the cache compiles each key once.
#include "GlTestDevice.h"
#include "gfx/gl/ProgramCache.h"
#include "platform/GlContext.h"

#include <gtest/gtest.h>

namespace {

// Feeds hand-built shader keys to a ProgramCache and counts its compiles and links, then checks by
// the same kind of count that gl::warmUp leaves nothing for a draw to compile. The plain keys are
// the base from which variants() builds its vertex and fragment pairs. The cache test needs a
// current GL context before its first program() call, while the source text test makes none. The
// warm-up test goes through a whole device and reads the pixels back as well.
gl::VertexKey plainVertexKey()
{
    gl::VertexKey key{};
    return key;
}

// Value-initialisation zeroes the key, so a test sets only the fields it is about.
gl::FragmentKey plainFragmentKey()
{
    gl::FragmentKey key{};
    key.alphaFunc = 8;
    return key;
}

struct Variant {
    const char* name;
    gl::VertexKey vertex;
    gl::FragmentKey fragment;
};

// Each call builds the list afresh with equal values, so a second call can show that the cache
// finds its programs by key content. No two entries may share a vertex or a fragment key, or the
// compile count expected below would be too high.
std::vector<Variant> variants()
{
    std::vector<Variant> list;
    list.push_back({"plain", plainVertexKey(), plainFragmentKey()});

    Variant lit{"lit, blended, fogged, three stages", plainVertexKey(), plainFragmentKey()};
    auto& v = lit.vertex;
    v.lighting = v.hasNormal = v.specularEnable = v.localViewer = v.normalizeNormals = 1;
    v.lightCount = 3;
    v.lightTypes[0] = 1;
    v.lightTypes[1] = 2;
    v.lightTypes[2] = 3;
    v.blendWeights = 3;
    v.fog = gl::kVertexFogLinear;
    v.stageCount = 3;
    // These lists fill the stage fields by position, so a field added or moved in the key structs
    // changes what the numbers mean without a compile error.
    v.stages[0] = {0, 0, 2, 0, 0, 0};
    v.stages[1] = {0, 1, 0, 2, 0, 0};
    v.stages[2] = {0, 2, 0, 4, 1, 0};
    auto& f = lit.fragment;
    f.stageCount = 3;
    f.stages[0] = {22, 0, 2, 1, 2, 0, 2, 0, 0, gl::kSamplerColour, 0};
    f.stages[1] = {25, 3, 2, 1, 4, 0, 2, 1, 1, gl::kSamplerColour, 0};
    f.stages[2] = {24, 0, 2, 0x15, 2, 0, 5, 0, 0, gl::kSamplerDepthCompare, 1};
    f.specularAdd = 1;
    f.fogSource = gl::kFogFromVertex;
    f.alphaFunc = 7;
    list.push_back(lit);

    Variant pre{"pre-transformed, flat, table fog", plainVertexKey(), plainFragmentKey()};
    // flat and the stage count are set in both keys of the pair, as the two shaders are linked
    // together.
    pre.vertex.pretransformed = pre.vertex.hasDiffuse = pre.vertex.flat = 1;
    pre.vertex.stageCount = 1;
    pre.vertex.stages[0].setComponents = 2;
    pre.fragment.flat = 1;
    pre.fragment.stageCount = 1;
    pre.fragment.stages[0] = {4, 0, 2, 0, 4, 0, 2, 0, 0, gl::kSamplerColour, 0};
    pre.fragment.fogSource = gl::kFogTableW;
    pre.fragment.tableFogMode = 2;
    list.push_back(pre);
    return list;
}

TEST(ProgramCache, GeneratedVariantsCompileOnceEach)
{
    auto context = GlContext::createHeadless();
    gl::ProgramCache cache;
    std::vector<GLuint> ids;
    for (const Variant& variant : variants()) {
        SCOPED_TRACE(variant.name);
        GLuint id = 0;
        // A throw ends the test here, so ids has one entry per variant, in the order the second
        // pass relies on.
        ASSERT_NO_THROW(id = cache.program(variant.vertex, variant.fragment));
        EXPECT_NE(id, 0u);
        ids.push_back(id);
    }
    const auto compiles = cache.compileCount();
    // One vertex and one fragment shader per variant: three variants make six compiles.
    EXPECT_EQ(compiles, 2 * ids.size());
    auto all = variants();
    for (std::size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(cache.program(all[i].vertex, all[i].fragment), ids[i]);
    EXPECT_EQ(cache.compileCount(), compiles);
    // A new pair of known shaders links without compiling.
    cache.program(all[1].vertex, all[0].fragment);
    EXPECT_EQ(cache.compileCount(), compiles);
    EXPECT_EQ(cache.linkCount(), ids.size() + 1);
    // Called while the context still exists. The cache is also declared after the context, so it
    // is destroyed first.
    cache.clear();
}

TEST(ProgramCache, DefinesFollowTheKey)
{
    gl::FragmentKey key = plainFragmentKey();
    key.stageCount = 1;
    key.stages[0].colorOp = 24;
    std::string source = gl::fragmentShaderSource(key);
    // The newline in the search text ends the number, so 240 would not pass for 24.
    EXPECT_NE(source.find("#define S0_COLOROP 24\n"), std::string::npos);
    EXPECT_NE(source.find("#define NUM_STAGES 1\n"), std::string::npos);
    // A define written without its value would end its line right after the name.
    EXPECT_EQ(source.find("STAGES\n"), std::string::npos);
}

} // namespace

namespace {

class WarmUpTest : public GlDeviceTest {};

} // namespace

TEST_F(WarmUpTest, WarmingUpCompilesWhatTheFirstDrawNeedsAndDrawsNothing)
{
    struct Case {
        const char* name;
        DWORD fvf;
        D3DPRIMITIVETYPE type;
    };
    const Case cases[] = {
        {"lit triangles", 0x112, D3DPT_TRIANGLELIST},
        {"pre-transformed coloured points", 0x44, D3DPT_POINTLIST},
        {"blended line strip", 0x11A, D3DPT_LINESTRIP},
    };
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Blending is set before the warm-up so that warm-up and draw see the same state, and is
        // switched off again for the other formats.
        device->SetRenderState(D3DRS_VERTEXBLEND, c.fvf == 0x11A ? D3DVBF_2WEIGHTS : D3DVBF_DISABLE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0);
        const std::uint64_t before = gl::programCompileCount(device.get());
        ASSERT_TRUE(gl::warmUp(device.get(), c.fvf, c.type));
        // Each case has to need a shader that no earlier case compiled, so a new entry in the list
        // must bring one too.
        EXPECT_GT(gl::programCompileCount(device.get()), before);
        readBack();
        int touched = 0;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                touched += !near(pixel(x, y), {0x10, 0x20, 0x30, 255}, 0);
        EXPECT_EQ(touched, 0);
        // The draw itself then compiles nothing.
        const std::uint64_t warmed = gl::programCompileCount(device.get());
        // Three vertices of 64 bytes are enough for one primitive of any type listed. Their
        // content doesn't matter, as only the compile count is checked.
        std::vector<std::uint8_t> vertices(3 * 64, 0);
        device->SetVertexShader(c.fvf);
        ASSERT_EQ(device->DrawPrimitiveUP(c.type, 1, vertices.data(), 64), D3D_OK);
        EXPECT_EQ(gl::programCompileCount(device.get()), warmed);
    }
    EXPECT_FALSE(gl::warmUp(device.get(), 0x113, D3DPT_TRIANGLELIST));
    EXPECT_FALSE(gl::warmUp(device.get(), 0x112, D3DPRIMITIVETYPE(0)));
}
