// Posing a scene: evaluation only when the time changes, the hierarchy however deep,
// aiming (the up vector above the target, roll, the aspect of the target selected
// last) and the billboard basis.
#include "SceneRig.h"

#include "render/RenderScratch.h"
#include "render/ScenePose.h"

#include <cmath>

using namespace scenefile;

namespace {

::testing::AssertionResult sameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure()
                    << "differ at [" << r << "][" << c << "]: " << a.m[r][c] << " vs " << b.m[r][c];
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(Pose, EvaluatesOnlyWhenTheTimeChanges)
{
    SceneFile file = cameraScene();
    // The dummy moves from x 0 to x 10 over a second (a straight Bezier segment).
    file.objects[0].tm.position.keys = { Key3 { 0, 0, { 0, 0, 0 }, { 10.0f / 3, 0, 0 }, { 20.0f / 3, 0, 0 } },
        Key3 { 1000, 0, { 10, 0, 0 } } };
    file.materials.push_back(MaterialRecord {});
    file.materials[0].opacity.keys = { Key1 { 0, 0, 0.0f, 1.0f / 3, 2.0f / 3 }, Key1 { 1000, 0, 1.0f } };
    SceneRig rig;
    Scene& scene = rig.load(file);
    RenderScratch scratch;
    SceneObject& mover = *scene.roots[0];
    EXPECT_EQ(scene.lastTime, -1);

    poseScene(scene, 0, scratch); // the first drawing at 0 evaluates
    EXPECT_EQ(scene.lastTime, 0);
    EXPECT_FLOAT_EQ(mover.world._41, 0.0f);
    EXPECT_FLOAT_EQ(scene.materials[0].currentOpacity, 0.0f);

    poseScene(scene, 500, scratch);
    EXPECT_NEAR(mover.world._41, 5.0f, 1e-5f);
    EXPECT_NEAR(scene.materials[0].currentOpacity, 0.5f, 1e-6f);

    // At the same time nothing is evaluated: a changed matrix stays as it is.
    mover.world._41 = 123.0f;
    scene.materials[0].currentOpacity = 7.0f;
    poseScene(scene, 500, scratch);
    EXPECT_FLOAT_EQ(mover.world._41, 123.0f);
    EXPECT_FLOAT_EQ(scene.materials[0].currentOpacity, 7.0f);
    poseScene(scene, 1000, scratch);
    EXPECT_FLOAT_EQ(mover.world._41, 10.0f);
}

TEST(Pose, ChildrenCarryTheirParentsTransformInOrder)
{
    SceneFile file = cameraScene();
    ObjectRecord parent = objectOfKind(ObjectKind::Dummy);
    parent.base.position = { 1, 2, 3 };
    parent.base.axis = { 0, 1, 0 };
    parent.base.angle = 1.5707964f; // a quarter turn about y
    ObjectRecord child = objectOfKind(ObjectKind::Dummy, 2);
    child.base.position = { 5, 0, 0 };
    file.objects.push_back(parent);
    file.objects.push_back(child);
    SceneRig rig;
    Scene& scene = rig.load(file);
    RenderScratch scratch;
    poseScene(scene, 0, scratch);
    const SceneObject& moved = *scene.roots[2]->children[0];
    // The child's (5, 0, 0), turned a quarter about y (x goes to -z), then moved by (1, 2, 3).
    EXPECT_NEAR(moved.world._41, 1.0f, 1e-5f);
    EXPECT_NEAR(moved.world._42, 2.0f, 1e-5f);
    EXPECT_NEAR(moved.world._43, -2.0f, 1e-5f);
}

TEST(Pose, AChainAsDeepAsTheFormatAllowsIsWalkedWithoutRecursion)
{
    Scene scene;
    constexpr int depth = 65535;
    scene.roots.push_back(std::make_unique<SceneObject>());
    SceneObject* last = scene.roots[0].get();
    last->tm.scale = Controller3D(D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    for (int i = 1; i < depth; ++i) {
        last->children.push_back(std::make_unique<SceneObject>());
        last = last->children[0].get();
        last->tm.position = Controller3D(D3DXVECTOR3(1.0f, 0.0f, 0.0f));
        last->tm.scale = Controller3D(D3DXVECTOR3(1.0f, 1.0f, 1.0f));
    }
    RenderScratch scratch;
    poseScene(scene, 0, scratch);
    EXPECT_FLOAT_EQ(last->world._41, float(depth - 1)) << "each link moves one unit further";
    poseScene(scene, 1, scratch);
    EXPECT_FLOAT_EQ(last->world._41, float(depth - 1)) << "the stack was balanced";
    // Taken apart link by link.
    std::unique_ptr<SceneObject> next = std::move(scene.roots[0]);
    scene.roots.clear();
    while (next) {
        std::unique_ptr<SceneObject> child = next->children.empty() ? nullptr : std::move(next->children[0]);
        next->children.clear();
        next = std::move(child);
    }
}

TEST(Pose, ACameraStraightAboveItsTargetLooksDownWithZAsUp)
{
    struct Case {
        D3DXVECTOR3 eye, at;
        D3DXVECTOR3 up;
    } cases[] = {
        { { 0, 10, 0 }, { 0, 0, 0 }, { 0, 0, 1 } },
        { { 0.001f, 10, -0.0015f }, { 0, 0, 0 }, { 0, 0, 1 } },
        { { 0.003f, 10, 0 }, { 0, 0, 0 }, { 0, 1, 0 } },
        { { 0, 0, -10 }, { 0, 0, 0 }, { 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SceneObject eye, target;
        D3DXMatrixTranslation(&eye.world, c.eye.x, c.eye.y, c.eye.z);
        D3DXMatrixTranslation(&target.world, c.at.x, c.at.y, c.at.z);
        D3DXMATRIX view, projection, expected;
        aim(eye.world, target, 0.0f, 1.0f, 1.5f, 100.0f, view, projection);
        D3DXMatrixLookAtLH(&expected, &c.eye, &c.at, &c.up);
        EXPECT_TRUE(sameMatrix(view, expected)) << c.eye.x << " " << c.eye.z;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_FALSE(std::isnan(view.m[r][k]));
        D3DXMATRIX perspective;
        D3DXMatrixPerspectiveFovLH(&perspective, 1.0f, 1.5f, 1.0f, 100.0f);
        EXPECT_TRUE(sameMatrix(projection, perspective)) << "near plane at 1";
    }
}

TEST(Pose, RollTurnsTheUpVectorAboutTheLineOfSight)
{
    SceneObject eye, target;
    D3DXMatrixTranslation(&eye.world, 0, 0, -10);
    D3DXMATRIX view, projection;
    aim(eye.world, target, 1.5707964f, 1.0f, 1.0f, 100.0f, view, projection);
    // Looking along +z with up turned a quarter about +z: up is -x.
    D3DXMATRIX expected;
    const D3DXVECTOR3 from(0, 0, -10), to(0, 0, 0), up(-1, 0, 0);
    D3DXMatrixLookAtLH(&expected, &from, &to, &up);
    EXPECT_TRUE(sameMatrix(view, expected));
}

TEST(Pose, BillboardBasisIsTheViewsScreenAxesInTheWorld)
{
    SceneObject eye, target;
    D3DXMatrixTranslation(&eye.world, 10, 0, 0); // looking along -x
    D3DXMATRIX view, projection;
    aim(eye.world, target, 0.0f, 1.0f, 1.0f, 100.0f, view, projection);
    const BillboardBasis basis = billboardBasis(view);
    // Facing -x with y up, the screen's right is +z (left-handed).
    EXPECT_NEAR(basis.right.z, 1.0f, 1e-5f);
    EXPECT_NEAR(basis.down.y, -1.0f, 1e-5f);
    EXPECT_NEAR(basis.towardViewer.x, 1.0f, 1e-5f);
}
