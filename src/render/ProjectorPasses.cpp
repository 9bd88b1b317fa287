// Projector passes: each shadowed projector draws its map (the image with the casters
// painted black, or the depths seen from it), then every projector adds its image to
// the objects it reaches, through camera-space positions carried into its clip space.
#include "render/ProjectorPasses.h"

#include "gpu/Overlay.h"
#include "gpu/ShadowMapPool.h"
#include "gpu/ShadowStateBlocks.h"
#include "gpu/TextureTable.h"
#include "render/DrawLists.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "render/ScenePose.h"
#include "scene/Scene.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr float projectorFar = 1000000.0f;

D3DVECTOR positionOf(const SceneObject& object)
{
    return D3DVECTOR { object.world._41, object.world._42, object.world._43 };
}

// A white point light without attenuation: with the white material of the projected
// passes it gives each vertex the projector's lambert term.
D3DLIGHT8 projectorLamp()
{
    D3DLIGHT8 lamp {};
    lamp.Type = D3DLIGHT_POINT;
    lamp.Diffuse = { 1.0f, 1.0f, 1.0f, 0.0f };
    lamp.Range = std::sqrt(FLT_MAX);
    lamp.Attenuation0 = 1.0f;
    return lamp;
}

void lightFrom(IDirect3DDevice8& device, D3DLIGHT8& lamp, const Projector& projector)
{
    lamp.Position = positionOf(projector);
    device.SetLight(0, &lamp);
    device.LightEnable(0, TRUE);
}

D3DXMATRIX product(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}

DrawGroups drawGroupsOf(const Scene& scene, const RenderContext& context)
{
    return DrawGroups { scene.materials.size(), std::size_t(context.textures.nextId()) };
}

IDirect3DTexture8* imageOf(const Projector& projector, const RenderContext& context, UINT* width = nullptr)
{
    const Texture* image = context.textures.find(projector.textureName);
    IDirect3DTexture8* texture = image ? image->texture.get() : nullptr;
    if (width)
        *width = texture ? image->width : 0;
    return texture;
}

// Draws the map the projector has bound: its image with the casters black over it, or
// the depths of everything it sees.
void drawShadowMap(Scene& scene, Projector& projector, D3DLIGHT8& lamp, const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    ShadowMapPool& pool = *context.shadowMaps;
    const bool colour = pool.depthBits(projector.shadowMapIndex) == 0;
    if (colour) {
        if (IDirect3DTexture8* image = imageOf(projector, context)) {
            const LONG side = LONG(pool.size());
            drawTexturedRect(context, RECT { 0, 0, side, side }, image);
        }
        lightFrom(device, lamp, projector);
    }
    shadowStateBlocks().apply(context, colour ? ShadowStateBlocks::colourMap : ShadowStateBlocks::depthMap);
    device.SetTransform(D3DTS_PROJECTION, &projector.projection);
    device.SetTransform(D3DTS_VIEW, &projector.view);
    RenderScratch& scratch = context.scratch;
    const DrawGroups groups = drawGroupsOf(scene, context);
    buildDrawList(scratch.opaque, scene.opaqueObjects, projector.view, projector.projection,
        projector.projectorBit, groups, scratch);
    buildDrawList(scratch.blended, scene.blendedObjects, projector.view, projector.projection,
        projector.projectorBit, groups, scratch);
    if (colour) {
        drawCasters(scratch.opaque, DrawOrder::frontToBack, context);
        drawCasters(scratch.blended, DrawOrder::frontToBack, context);
    } else {
        drawAll(scratch.opaque, DrawOrder::frontToBack, context);
        drawAll(scratch.blended, DrawOrder::frontToBack, context);
    }
    shadowStateBlocks().apply(context, ShadowStateBlocks::afterMap);
}

// One projector's light pass, set up once and walked over the camera's lists.
struct ProjectedLight {
    IDirect3DTexture8* image = nullptr;
    D3DXMATRIX imageMatrix;
    IDirect3DTexture8* map = nullptr;
    D3DXMATRIX mapMatrix;
    // -1 without a map, 0 for a colour map, else the depth map's bits.
    int depthBits = -1;
    std::uint32_t mask = renderFlagSeen;

    // Without a colour map the casters and receivers are lit alike; with one, the
    // casters get the plain image and the receivers the image with the shadows.
    void draw(const DrawList& list, DrawOrder order, bool imageBound, const RenderContext& context) const
    {
        if (depthBits != 0) {
            drawMasked(list, order, mask, context);
            return;
        }
        IDirect3DDevice8& device = context.device;
        if (image) {
            if (!imageBound) {
                device.SetTexture(1, image);
                device.SetTransform(D3DTS_TEXTURE1, &imageMatrix);
            }
            drawMasked(list, order, mask | renderFlagPass1, context);
        }
        device.SetTexture(1, map);
        device.SetTransform(D3DTS_TEXTURE1, &mapMatrix);
        drawMasked(list, order, mask | renderFlagPass2, context);
    }
};

void addProjectedLight(Scene& scene, Projector& projector, const D3DXMATRIX& cameraToWorld, D3DLIGHT8& lamp,
    const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    ProjectedLight light;
    UINT imageWidth = 0;
    light.image = imageOf(projector, context, &imageWidth);
    const int index = projector.shadowMapIndex;
    ShadowMapPool* pool = context.shadowMaps;
    if (index != -1 && pool) {
        light.depthBits = pool->depthBits(index);
        light.map = pool->texture(index);
    }
    // Without an image and without a colour map there is nothing to project.
    if (light.depthBits != 0 && !light.image)
        return;
    lightFrom(device, lamp, projector);
    const int mode = projectedLightBlendMode(projector.blendMode, context.profile.caps);
    const D3DXMATRIX toProjector = product(product(cameraToWorld, projector.view), projector.projection);
    const bool depthMap = light.depthBits > 0;
    if (light.image)
        light.imageMatrix = product(toProjector, projectedImageBias(float(imageWidth)));
    if (light.depthBits != -1) {
        const float mapSize = float(pool->size());
        light.mapMatrix = product(toProjector,
            depthMap ? projectedDepthBias(mapSize, light.depthBits) : projectedImageBias(mapSize));
        light.mask |= projector.projectorBit;
    }
    ShadowMapPool::applyShadowBlendBlocks(context, mode, depthMap);
    device.SetTexture(1, light.image);
    if (light.image)
        device.SetTransform(D3DTS_TEXTURE1, &light.imageMatrix);
    if (depthMap) {
        device.SetTransform(D3DTS_TEXTURE2, &light.mapMatrix);
        device.SetTexture(2, light.map);
    } else {
        device.SetTexture(2, nullptr);
    }
    RenderScratch& scratch = context.scratch;
    light.draw(scratch.opaque, DrawOrder::frontToBack, true, context);
    if (scene.blendedObjects.empty())
        return;
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    light.draw(scratch.blended, DrawOrder::backToFront, false, context);
}

// Clip x and y to u and v from 0 to 1 across the view (v downward), half a texel in.
D3DXMATRIX clipToTexels(float size)
{
    const float o = 0.5f + 0.5f / size;
    D3DXMATRIX t {};
    t._11 = 0.5f;
    t._22 = -0.5f;
    t._41 = o;
    t._42 = o;
    t._44 = 1.0f;
    return t;
}

} // namespace

// The stages that read an image or a colour map divide by their third coordinate,
// which this matrix fills with clip z: with the near plane one unit before the
// projector, z - 1 scaled by far / (far - 1), where the frustum divides by z. The image
// and the map therefore land enlarged by z / (z - 1) about the cone's axis, a third for
// a receiver 4 units away: so the projector's matrices have always placed them.
D3DXMATRIX projectedImageBias(float size)
{
    D3DXMATRIX t = clipToTexels(size);
    t._33 = 1.0f;
    return t;
}

D3DXMATRIX projectedDepthBias(float size, int depthBits)
{
    // 2^b - 1 as a float: 2^32 for 32 bits.
    const float units = float(std::ldexp(1.0, depthBits) - 1.0);
    D3DXMATRIX t = clipToTexels(size);
    t._33 = units;
    t._43 = -0.001f * units;
    return t;
}

int projectedLightBlendMode(std::uint32_t blendMode, const D3DCAPS8& caps)
{
    if (blendMode > 3)
        return 0;
    const bool needsBlendOp = blendMode == 1 || blendMode == 2;
    if (needsBlendOp && !(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP))
        return 0;
    return int(blendMode);
}

void renderShadowMaps(Scene& scene, const RenderContext& context)
{
    ShadowMapPool* pool = context.shadowMaps;
    if (pool)
        pool->rewind();
    for (Projector* projector : scene.projectors) {
        aim(projector->world, *projector->target, projector->roll, projector->coneAngle, 1.0f, projectorFar,
            projector->view, projector->projection);
        const bool shadowed = projector->shadowMode != 0 && pool;
        projector->shadowMapIndex = shadowed ? pool->reserve(projector->shadowMode == 2) : -1;
    }
    D3DLIGHT8 lamp = projectorLamp();
    for (Projector* projector : scene.projectors) {
        if (projector->shadowMapIndex == -1)
            continue;
        // A map that cannot be drawn this time would show the casters of an earlier
        // drawing, with view bits of that drawing: the projector goes without shadows.
        if (!pool->bind(projector->shadowMapIndex)) {
            projector->shadowMapIndex = -1;
            continue;
        }
        drawShadowMap(scene, *projector, lamp, context);
    }
}

void renderProjectedLight(Scene& scene, const Camera& camera, const RenderContext& context)
{
    if (scene.projectors.empty())
        return;
    D3DXMATRIX cameraToWorld;
    D3DXMatrixInverse(&cameraToWorld, nullptr, &camera.view);
    D3DLIGHT8 lamp = projectorLamp();
    for (Projector* projector : scene.projectors)
        addProjectedLight(scene, *projector, cameraToWorld, lamp, context);
    shadowStateBlocks().apply(context, ShadowStateBlocks::closing);
}
