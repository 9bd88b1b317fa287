// Draw lists and their walkers.
#include "render/DrawLists.h"

#include "gpu/TextureTable.h"
#include "render/Materials.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "scene/Material.h"
#include "scene/SceneObjects.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace {

// Floats ordered totally (NaN included), so that the sort's comparison stays a strict
// weak ordering whatever depths a degenerate view gives.
std::int32_t orderKey(float value)
{
    const std::int32_t bits = std::bit_cast<std::int32_t>(value);
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

// The order of the list: texture groups by mean depth, ties broken by group so that
// a group's members stay together; within a group materials likewise; then depth.
bool drawsBefore(const DrawEntry& a, const DrawEntry& b)
{
    return std::tuple(orderKey(a.textureDepth), a.textureGroup, orderKey(a.materialDepth), a.materialIndex,
               orderKey(a.depth))
        < std::tuple(orderKey(b.textureDepth), b.textureGroup, orderKey(b.materialDepth), b.materialIndex,
            orderKey(b.depth));
}

std::int32_t textureGroupOf(const Material& material)
{
    return material.firstTexture ? material.firstTexture->id + 1 : 0;
}

void resetGroups(std::vector<DepthAccumulator>& groups, std::size_t size)
{
    groups.assign(size, DepthAccumulator {});
}

float meanOf(const DepthAccumulator& group)
{
    return group.count ? group.sum / float(group.count) : 0.0f;
}

SceneDrawContext objectContext(const RenderContext& context)
{
    return SceneDrawContext { { context.device, context.profile }, context.scratch.basis, context.random };
}

// Draws the entries that pass `accept` in the given order, applying each material
// in `pass` when it differs from the last one applied, then `beforeDrawing`.
template <typename Accept, typename BeforeDrawing>
void walk(const DrawList& list, DrawOrder order, MaterialPass pass, const RenderContext& context,
    Accept accept, BeforeDrawing beforeDrawing)
{
    const SceneDrawContext drawContext = objectContext(context);
    const Material* last = nullptr;
    auto visit = [&](const DrawEntry& entry) {
        VisualObject& object = *entry.object;
        if (!accept(object))
            return;
        if (object.material != last) {
            last = object.material;
            applyMaterial(*object.material, pass, context);
        }
        beforeDrawing(object);
        object.render(drawContext);
    };
    if (order == DrawOrder::frontToBack)
        std::for_each(list.begin(), list.end(), visit);
    else
        std::for_each(list.rbegin(), list.rend(), visit);
}

} // namespace

void buildDrawList(DrawList& list, const std::vector<VisualObject*>& objects, const D3DXMATRIX& view,
    const D3DXMATRIX& projection, std::uint32_t flagBit, DrawGroups groups, RenderScratch& scratch)
{
    resetGroups(scratch.materialGroups, groups.materials);
    resetGroups(scratch.textureGroups, groups.textureIds + 1);
    list.resize(objects.size());
    std::size_t n = 0;
    for (VisualObject* object : objects) {
        float depth = 0.0f;
        if (!object->viewDepth(view, projection, depth)) {
            object->renderFlags &= ~flagBit;
            continue;
        }
        object->renderFlags |= flagBit;
        DrawEntry& entry = list[n++];
        entry = DrawEntry { object, object->material->index, textureGroupOf(*object->material), depth };
        // Tables sized from the scene and the texture table hold every index; grow
        // them rather than read past them should a caller size them short.
        if (std::size_t(entry.materialIndex) >= scratch.materialGroups.size())
            scratch.materialGroups.resize(std::size_t(entry.materialIndex) + 1);
        if (std::size_t(entry.textureGroup) >= scratch.textureGroups.size())
            scratch.textureGroups.resize(std::size_t(entry.textureGroup) + 1);
        DepthAccumulator& material = scratch.materialGroups[std::size_t(entry.materialIndex)];
        DepthAccumulator& texture = scratch.textureGroups[std::size_t(entry.textureGroup)];
        material.sum += depth;
        ++material.count;
        texture.sum += depth;
        ++texture.count;
    }
    list.resize(n);
    for (DrawEntry& entry : list) {
        entry.materialDepth = meanOf(scratch.materialGroups[std::size_t(entry.materialIndex)]);
        entry.textureDepth = meanOf(scratch.textureGroups[std::size_t(entry.textureGroup)]);
    }
    std::sort(list.begin(), list.end(), drawsBefore);
}

void drawCameraPass(const DrawList& list, DrawOrder order, const D3DXVECTOR3& lightPosition,
    const D3DXMATRIX& view, const RenderContext& context)
{
    walk(
        list, order, MaterialPass::camera, context, [](const VisualObject&) { return true; },
        [&](const VisualObject& object) { setDot3Factor(context.device, object, lightPosition, view); });
}

void drawCasters(const DrawList& list, DrawOrder order, const RenderContext& context)
{
    drawMasked(list, order, renderFlagPass1, context);
}

void drawAll(const DrawList& list, DrawOrder order, const RenderContext& context)
{
    drawMasked(list, order, 0, context);
}

void drawMasked(const DrawList& list, DrawOrder order, std::uint32_t mask, const RenderContext& context)
{
    walk(
        list, order, MaterialPass::light, context,
        [mask](const VisualObject& object) { return (object.renderFlags & mask) == mask; },
        [](const VisualObject&) {});
}
