// Scene posing, aiming and the billboard basis.
#include "render/ScenePose.h"

#include "render/RenderScratch.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

// Brings a scene to one time and derives viewing data from the result. poseScene sets the material
// opacities, then poseHierarchy walks each root depth first on the matrix stack kept in the
// scratch. updateObject leaves the level it pushed in place, so children build on their parent's
// matrix, and the walk pops that level once the last child is done. aim reads the target's world
// matrix and therefore needs a posed scene; billboardBasis then works from a finished view matrix.
void updateObject(SceneObject& object, std::int32_t time, ID3DXMatrixStack* stack)
{
    stack->Push();
    object.update(time, stack);
    object.world = *stack->GetTop();
}

void poseHierarchy(Scene& scene, std::int32_t time, RenderScratch& scratch)
{
    if (!scratch.matrixStack)
        D3DXCreateMatrixStack(0, scratch.matrixStack.addressOf());
    ID3DXMatrixStack* stack = scratch.matrixStack.get();
    // Resets only the top matrix, so it counts on earlier walks having popped every level they
    // pushed.
    stack->LoadIdentity();
    std::vector<PoseFrame>& walk = scratch.walk;
    // A walk that threw leaves its frames behind, and they would be resumed under the first root.
    walk.clear();
    for (auto& root : scene.roots) {
        updateObject(*root, time, stack);
        walk.push_back({ root.get(), 0 });
        while (!walk.empty()) {
            PoseFrame& frame = walk.back();
            if (frame.nextChild < frame.object->children.size()) {
                // The index moves on before push_back, which may reallocate the walk and
                // invalidate `frame`; do not use `frame` after that call.
                SceneObject* child = frame.object->children[frame.nextChild++].get();
                updateObject(*child, time, stack);
                walk.push_back({ child, 0 });
            } else {
                stack->Pop();
                walk.pop_back();
            }
        }
    }
}

D3DXVECTOR3 translationOf(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

D3DXVECTOR3 directionThrough(const D3DXMATRIX& m, float x, float y, float z)
{
    const D3DXVECTOR3 v(x, y, z);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

} // namespace

void poseScene(Scene& scene, std::int32_t time, RenderScratch& scratch)
{
    if (time == scene.lastTime)
        return;
    for (Material& material : scene.materials)
        material.currentOpacity = material.opacity.evaluate(time);
    try {
        poseHierarchy(scene, time, scratch);
    } catch (...) {
        // A controller that cannot apply its transform ends the program; the stack it
        // left unbalanced is not reused.
        scratch.matrixStack.reset();
        throw;
    }
    // Set only after a complete walk, so a posing that threw is repeated even at the same time.
    scene.lastTime = time;
}

void aim(const D3DXMATRIX& eyeWorld, const SceneObject& target, float roll, float fov, float aspect,
    float farPlane, D3DXMATRIX& view, D3DXMATRIX& projection)
{
    const D3DXVECTOR3 eye = translationOf(eyeWorld);
    const D3DXVECTOR3 at = translationOf(target.world);
    // The test below measures world units, not an angle: a target 0.001 aside and 10 below
    // switches to the z axis, one 0.01 aside and 1000 below keeps y.
    D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    // Looking almost straight up or down, the y axis cannot tell the screen's top.
    if (std::fabs(at.x - eye.x) < 0.002f && std::fabs(at.z - eye.z) < 0.002f)
        up = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
    if (roll != 0.0f) {
        const D3DXVECTOR3 sight = at - eye;
        D3DXMATRIX rotation;
        D3DXMatrixRotationAxis(&rotation, &sight, roll);
        D3DXVec3TransformNormal(&up, &up, &rotation);
    }
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, 1.0f, farPlane);
}

BillboardBasis billboardBasis(const D3DXMATRIX& view)
{
    D3DXMATRIX inverse;
    // The inverted view maps camera axes to world axes; the camera looks along its +z, hence -1 in
    // z for the direction toward the viewer.
    D3DXMatrixInverse(&inverse, nullptr, &view);
    BillboardBasis basis;
    basis.right = directionThrough(inverse, 1.0f, 0.0f, 0.0f);
    basis.down = directionThrough(inverse, 0.0f, -1.0f, 0.0f);
    basis.towardViewer = directionThrough(inverse, 0.0f, 0.0f, -1.0f);
    return basis;
}
