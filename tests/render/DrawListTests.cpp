// Draw lists: culling and the view bit, the order by texture group, material and
// depth (front to back, and reversed for blended objects), groups of equal mean
// depth kept together, and the walkers' material switches.
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "gpu/TextureTable.h"
#include "render/DrawLists.h"
#include "render/Materials.h"
#include "scene/Material.h"
#include "scene/SceneObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Billboards at view-space depths (the identity view): their sort depth is their z.
class Objects {
public:
    // Both vectors get their full size here and must not grow later: objects point into
    // materials_, and materials into textures_. Ids start at 4, so texture groups 0 and 1 have the
    // ids 4 and 5.
    Objects(std::size_t materials, std::size_t textureGroups)
        : materials_(materials)
        , textures_(textureGroups)
    {
        for (std::size_t i = 0; i < materials; ++i)
            materials_[i].index = std::int32_t(i);
        for (std::size_t g = 0; g < textureGroups; ++g)
            textures_[g].id = std::int32_t(g) + 4;
    }
    // An object at depth z with material m, whose first texture is group g (none: -1).
    VisualObject* add(float z, std::size_t m, int g = -1)
    {
        // The texture belongs to the material, not to the object: a later add with the same
        // material and another g moves the earlier objects to that group as well.
        materials_[m].firstTexture = g < 0 ? nullptr : &textures_[std::size_t(g)];
        auto object = std::make_unique<Billboard>();
        D3DXMatrixTranslation(&object->world, 0, 0, z);
        object->material = &materials_[m];
        objects_.push_back(std::move(object));
        // The raw pointer stays valid when objects_ grows, since only the unique_ptrs move and not
        // the objects they own.
        list.push_back(objects_.back().get());
        return list.back();
    }
    // What the builder receives. It does not own its entries, so a test may append an object that
    // it keeps alive itself.
    std::vector<VisualObject*> list;
    std::vector<Material> materials_;

private:
    std::vector<Texture> textures_;
    std::vector<std::unique_ptr<VisualObject>> objects_;
};

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The depths serve as names for the objects, so a whole drawing order can be compared in one
// expectation.
std::vector<float> depthsOf(const DrawList& list)
{
    std::vector<float> depths;
    for (const DrawEntry& entry : list)
        depths.push_back(entry.depth);
    return depths;
}

// Scratch and list are new on each call, so no build sees what an earlier one left. The flag is
// the view bit that the build sets on visible objects and clears on the others.
DrawList build(Objects& objects, std::uint32_t flag = renderFlagSeen)
{
    RenderScratch scratch;
    DrawList list;
    buildDrawList(list, objects.list, identity(), identity(), flag,
        DrawGroups { objects.materials_.size(), 10 }, scratch);
    return list;
}

} // namespace

TEST(DrawLists, OneMaterialIsDrawnNearestFirst)
{
    Objects objects(1, 1);
    for (float z : { 5.0f, 1.0f, 3.0f })
        objects.add(z, 0, 0);
    EXPECT_EQ(depthsOf(build(objects)), (std::vector<float> { 1, 3, 5 }));
}

TEST(DrawLists, GroupsGoByTheirMeanDepthNotTheirNearestMember)
{
    // Texture group A holds depths 1 and 9 (mean 5), B one object at 4: B first.
    Objects objects(2, 2);
    objects.add(1, 0, 0);
    objects.add(4, 1, 1);
    objects.add(9, 0, 0);
    const DrawList list = build(objects);
    // Ordering by the nearest member would give 1, 9, 4 instead, because group A owns the object
    // at depth 1.
    EXPECT_EQ(depthsOf(list), (std::vector<float> { 4, 1, 9 }));
    // Each entry carries the mean of its whole group: the entry at depth 1 reports (1 + 9) / 2 =
    // 5.
    EXPECT_FLOAT_EQ(list[1].textureDepth, 5.0f);
    EXPECT_EQ(list[0].textureGroup, 6) << "id 5 plus 1";
    EXPECT_FLOAT_EQ(list[0].materialDepth, 4.0f);
}

TEST(DrawLists, WithinAGroupMaterialsGoByTheirMeanDepth)
{
    Objects objects(2, 1);
    objects.materials_[1].firstTexture = nullptr;
    objects.add(2, 0, 0);
    objects.add(3, 1, 0);
    objects.add(10, 0, 0); // material 0: mean 6; material 1: 3
    // By nearest member material 0 would lead with its 2. By means 3 comes before 6, and inside
    // material 0 the nearer object is drawn first.
    EXPECT_EQ(depthsOf(build(objects)), (std::vector<float> { 3, 2, 10 }));
}

TEST(DrawLists, GroupsOfEqualMeanDepthKeepTheirMembersTogether)
{
    for (int round = 0; round < 20; ++round) {
        Objects objects(2, 2);
        // A: 2 and 8, B: 4 and 6: both means are 5. Many entries, so that the sort
        // really partitions.
        for (int i = 0; i < 40; ++i) {
            // The parity of i + round swaps which depth is added first from one round to the next.
            // Either way A sums to 20 * 2 + 20 * 8 = 200 over 40 objects, a mean of 5, and B to 20
            // * 4 + 20 * 6 = 200 as well.
            objects.add((i + round) % 2 ? 2.0f : 8.0f, 0, 0);
            objects.add((i + round) % 2 ? 4.0f : 6.0f, 1, 1);
        }
        const DrawList list = build(objects);
        ASSERT_EQ(list.size(), 80u);
        int switches = 0;
        for (std::size_t i = 1; i < list.size(); ++i)
            switches += list[i].textureGroup != list[i - 1].textureGroup;
        // Two unbroken groups meet at one place. An order that compared the means and then went
        // straight to the depths would mix A and B and count more switches.
        EXPECT_EQ(switches, 1) << "round " << round;
    }
}

TEST(DrawLists, DegenerateDepthsStillSort)
{
    Objects objects(1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 100; ++i)
        objects.add(i % 3 ? nan : float(i), 0, 0);
    const DrawList list = build(objects);
    EXPECT_EQ(list.size(), 100u);
}

TEST(DrawLists, TheViewBitFollowsVisibility)
{
    Objects objects(1, 1);
    VisualObject* seen = objects.add(3, 0);
    auto hidden = std::make_unique<Mesh>(); // no geometry: never visible
    hidden->material = &objects.materials_[0];
    // Set beforehand to show that the build clears the bit of an object it culls, rather than
    // merely not setting it.
    hidden->renderFlags |= 16;
    objects.list.push_back(hidden.get());
    const DrawList list = build(objects, 16);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].object, seen);
    // The bit is added to the flags the object already had; nothing else changes.
    EXPECT_EQ(seen->renderFlags, renderFlagInitial | 16u);
    EXPECT_EQ(hidden->renderFlags & 16u, 0u);
}

TEST(DrawLists, WalkersSwitchMaterialsWhereTheyChangeAndFilterByFlags)
{
    RecordingSetup setup;
    TargetTable targets(setup.context(), {});
    TestRenderContext render(setup.context(), targets);
    Objects objects(2, 1);
    VisualObject* a = objects.add(1, 0);
    VisualObject* b = objects.add(2, 0);
    VisualObject* c = objects.add(3, 1);
    // Assignment drops the initial flags, so the masks below meet just these bits and the one that
    // build adds. The bit 8 is shared by a and b, pass 1 by a and c.
    a->renderFlags = renderFlagPass1 | 8;
    b->renderFlags = renderFlagPass2 | 8;
    c->renderFlags = renderFlagPass1;
    for (Material& material : objects.materials_)
        recordMaterialStateBlock(material, render);
    const DWORD first = objects.materials_[0].stateBlock.handle;
    const DWORD second = objects.materials_[1].stateBlock.handle;
    const DrawList list = build(objects);
    // Lists the applied material blocks in call order and ignores any other state block the
    // walkers apply.
    auto materialApplies = [&] {
        std::vector<DWORD> handles;
        for (const auto& call : setup.log().callsNamed("ApplyStateBlock"))
            for (DWORD handle : { first, second })
                if (call.text() == "ApplyStateBlock(" + std::to_string(handle) + ")")
                    handles.push_back(handle);
        return handles;
    };

    // Forgets the calls that recording the blocks made, so the counts cover the walk alone.
    setup.log().clear();
    drawCameraPass(list, DrawOrder::frontToBack, D3DXVECTOR3(0, 0, 0), identity(), render);
    EXPECT_EQ(materialApplies(), (std::vector<DWORD> { first, second })) << "a and b share one switch";
    EXPECT_EQ(setup.log().count("DrawPrimitiveUP"), 3u);
    setup.log().clear();
    drawCameraPass(list, DrawOrder::backToFront, D3DXVECTOR3(0, 0, 0), identity(), render);
    // The first walk ended on the second material and this one begins with it, yet the block is
    // applied again: no walk relies on what an earlier one left on the device.
    EXPECT_EQ(materialApplies(), (std::vector<DWORD> { second, first })) << "every walk starts afresh";

    // Light passes leave the material's block alone and take the masked entries.
    struct Case {
        // An entry is drawn when it has all bits of the mask: pass 1 takes a and c, pass 1 with 8
        // only a, 8 alone a and b, and an empty mask takes all three.
        std::uint32_t mask;
        std::size_t drawn;
    } cases[] = { { renderFlagPass1, 2 }, { renderFlagPass1 | 8, 1 }, { 8, 2 }, { 0, 3 } };
    for (const Case& c : cases) {
        setup.log().clear();
        drawMasked(list, DrawOrder::frontToBack, c.mask, render);
        EXPECT_EQ(setup.log().count("DrawPrimitiveUP"), c.drawn) << c.mask;
        EXPECT_TRUE(materialApplies().empty());
    }
    setup.log().clear();
    drawCasters(list, DrawOrder::frontToBack, render);
    EXPECT_EQ(setup.log().count("DrawPrimitiveUP"), 2u);
}
