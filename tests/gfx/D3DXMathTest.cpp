// D3DX math against values worked out by hand from the documented formulas.
#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Runs D3DX matrix, vector, quaternion, matrix stack, vertex and error string functions on small
// inputs and compares the results with literal values or with another D3DX route to the same
// answer. Matrices are mostly judged by what they do to a point: transformPoint sends it through
// D3DXVec3TransformCoord and expectNear compares the components. Quaternions are mostly turned
// into matrices first, which hides their free sign. The tests share no state beyond the constants
// here, so they can run in any order. Points are row vectors throughout, so in a product the
// leftmost matrix acts first.
constexpr float tolerance = 1e-5f;
constexpr float quarterTurn = D3DX_PI / 2.0f;

// The tolerance is absolute and applies to each component; passing 0.0f demands exact equality.
// EXPECT_NEAR does not stop the test, so one call can report x, y and z together. Failures name a
// line in this helper rather than the caller's.
void expectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float eps = tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

void expectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float eps = tolerance)
{
    // The message prints row and column as two zero-based digits, so "element 32" is m[3][2], the
    // z translation.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(actual.m[i][j], expected.m[i][j], eps) << "element " << i << j;
}

// Treats p as (x, y, z, 1) and divides by the resulting w. For rotations and translations w stays
// 1; for the perspective matrices this division is what yields normalised depth, so a matrix that
// gives w = 0 for the point has no usable result here.
D3DXVECTOR3 transformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    // D3DXMatrixIdentity returns the pointer it was given; dereferencing it copies the local
    // matrix out before it goes away.
    return *D3DXMatrixIdentity(&m);
}

} // namespace

TEST(D3DXMatrix, RotationsTurnTheAxesTheLeftHandedWay)
{
    struct Case {
        const char* name;
        D3DXMATRIX* (*rotation)(D3DXMATRIX*, float);
        D3DXVECTOR3 in, out;
    };
    // Each row gives an axis and its image after a quarter turn: about x, y goes to z; about y, z
    // goes to x; about z, x goes to y. A rotation with the wrong sign would give the negated
    // image.
    const Case cases[] = {
        {"x", D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {"y", D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {"z", D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX m;
        c.rotation(&m, quarterTurn);
        expectNear(transformPoint(c.in, m), c.out);
        // About an axis (not normalised: D3DX normalises it) the same rotation results.
        D3DXVECTOR3 axis(c.name[0] == 'x' ? 3.0f : 0.0f, c.name[0] == 'y' ? 3.0f : 0.0f, c.name[0] == 'z' ? 3.0f : 0.0f);
        D3DXMATRIX a;
        // The axis is 3 units long. Used without normalising, its products would be up to nine
        // times too large and the result would not match m.
        D3DXMatrixRotationAxis(&a, &axis, quarterTurn);
        expectNear(a, m);
    }

    // A third of a turn about (1, 1, 1) cycles the axes.
    const D3DXVECTOR3 diagonal(1, 1, 1);
    D3DXMATRIX cycle;
    // With cos = -0.5 and sin = 0.866, the diagonal elements are 1.5/3 - 0.5 = 0 and the others
    // are 0.5 + 0.5 = 1 or 0.5 - 0.5 = 0, so the matrix is a pure permutation of the axes.
    D3DXMatrixRotationAxis(&cycle, &diagonal, 2.0f * D3DX_PI / 3.0f);
    expectNear(transformPoint({1, 0, 0}, cycle), {0, 1, 0});
    expectNear(transformPoint({0, 1, 0}, cycle), {0, 0, 1});
}

TEST(D3DXMatrix, MultiplicationAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX rotate, translate;
    D3DXMatrixRotationZ(&rotate, quarterTurn);
    D3DXMatrixTranslation(&translate, 5, 0, 0);
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &rotate, &translate);
    // Rotating first takes (1,0,0) to (0,1,0), and the translation then adds 5 in x. In the
    // swapped product below the point moves to (6,0,0) first and the turn carries it to (0,6,0).
    expectNear(transformPoint({1, 0, 0}, product), {5, 1, 0});
    expectNear(transformPoint({1, 0, 0}, translate * rotate), {0, 6, 0});

    // Output aliasing an input.
    D3DXMatrixMultiply(&rotate, &rotate, &translate);
    // product was computed before rotate was overwritten, so it serves as the reference. An
    // implementation that wrote elements straight into its input would read already changed values
    // and differ here.
    expectNear(rotate, product);

    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 2, 3, 4);
    expectNear(transformPoint({1, 1, 1}, scale), {2, 3, 4});
}

TEST(D3DXMatrix, QuaternionRotationUsesTheQuaternionAsGiven)
{
    // A unit quaternion for a quarter turn about x equals RotationX.
    const float s = std::sin(quarterTurn / 2), c = std::cos(quarterTurn / 2);
    // A quaternion stores the sine and cosine of half the angle, so a quarter turn has x = w =
    // sin(45°) = 0.7071.
    const D3DXQUATERNION unit(s, 0, 0, c);
    D3DXMATRIX fromQuaternion, rotationX;
    D3DXMatrixRotationQuaternion(&fromQuaternion, &unit);
    D3DXMatrixRotationX(&rotationX, quarterTurn);
    expectNear(fromQuaternion, rotationX);

    // Not of unit length: the formula is applied unchanged.
    const D3DXQUATERNION scaled(1, 0, 0, 1);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &scaled);
    // With x = w = 1 the diagonal terms are 1 - 2xx = -1 and the off-diagonal terms are ±2xw = ±2.
    // Normalising first would give 0 and ±1, a plain quarter turn about x.
    expectNear(m, D3DXMATRIX(1, 0, 0, 0, 0, -1, 2, 0, 0, -2, -1, 0, 0, 0, 0, 1));
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw)
{
    D3DXMATRIX ypr, rz, rx, ry;
    // The arguments are yaw (about y), pitch (about x) and roll (about z). Three different angles,
    // one of them negative, make swapped arguments or a wrong order show up.
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationZ(&rz, 1.1f);
    D3DXMatrixRotationX(&rx, -0.7f);
    D3DXMatrixRotationY(&ry, 0.3f);
    expectNear(ypr, rz * rx * ry);
}

TEST(D3DXMatrix, LookAtMovesTheEyeToTheOriginFacingAlongZ)
{
    struct Case {
        bool rightHanded;
        D3DXVECTOR3 eye, at, up;
        // The sign of view-space z for a point in front of the camera: +1 left-handed, -1
        // right-handed.
        float depthSign;
    };
    const Case cases[] = {
        {false, {0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1.0f},
        {false, {3, 4, 5}, {-1, 2, 0}, {0, 1, 0}, 1.0f},
        {true, {0, 0, 12}, {0, 0, 0}, {0, 1, 0}, -1.0f},
        {true, {3, 4, 5}, {-1, 2, 0}, {0, 0, 1}, -1.0f},
    };
    for (const Case& c : cases) {
        D3DXMATRIX view;
        if (c.rightHanded)
            D3DXMatrixLookAtRH(&view, &c.eye, &c.at, &c.up);
        else
            D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
        const D3DXVECTOR3 toTarget = c.at - c.eye;
        expectNear(transformPoint(c.eye, view), {0, 0, 0}, 1e-4f);
        // The target must land on the z axis at its true distance. For eye (3,4,5) and target
        // (-1,2,0) the difference is (-4,-2,-5), so z is ±sqrt(45), about 6.708. The wider
        // tolerance leaves room for rounding at these magnitudes.
        expectNear(transformPoint(c.at, view), {0, 0, c.depthSign * D3DXVec3Length(&toTarget)}, 1e-4f);
        // Up stays in the upper half of the view.
        const D3DXVECTOR3 above = c.eye + c.up;
        // Just the sign is checked, because up need not be perpendicular to the view direction: in
        // the second case the image of up has y of about 0.95, not 1.
        EXPECT_GT(transformPoint(above, view).y, 0.0f);
    }

    // The exact matrix of a camera on the negative z axis: a translation by +10 in z.
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    expectNear(view, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1));
    // Right-handed from (0, 0, 12): x stays, z is negated distance.
    D3DXMATRIX rh;
    const D3DXVECTOR3 eyeRh(0, 0, 12);
    D3DXMatrixLookAtRH(&rh, &eyeRh, &at, &up);
    expectNear(rh, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -12, 1));
}

TEST(D3DXMatrix, PerspectiveMapsNearAndFarToZeroAndOne)
{
    D3DXMATRIX lh, rh;
    D3DXMatrixPerspectiveFovLH(&lh, quarterTurn, 2.0f, 1.0f, 101.0f);
    // The height scale is cot(45°) = 1 and the width scale is that over the aspect ratio, 0.5.
    // Depth uses 101 / (101 - 1) = 1.01 and -1 * 1.01. At z = 101 this gives (102.01 - 1.01) / 101
    // = 1.
    expectNear(lh, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0));
    EXPECT_NEAR(transformPoint({0, 0, 1}, lh).z, 0.0f, tolerance);
    EXPECT_NEAR(transformPoint({0, 0, 101}, lh).z, 1.0f, tolerance);
    expectNear(transformPoint({2, 1, 1}, lh), {1, 1, 0});

    D3DXMatrixPerspectiveFovRH(&rh, quarterTurn, 2.0f, 1.0f, 101.0f);
    // Here w is -z, so visible points have negative z: z = -1 gives (1.01 - 1.01) / 1 = 0.
    expectNear(rh, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.01f, -1, 0, 0, -1.01f, 0));
    EXPECT_NEAR(transformPoint({0, 0, -1}, rh).z, 0.0f, tolerance);
    EXPECT_NEAR(transformPoint({0, 0, -101}, rh).z, 1.0f, tolerance);
}

TEST(D3DXMatrix, OrthographicMapsTheBoxToTheUnitCube)
{
    D3DXMATRIX m;
    // The box is 4 wide and 2 high, centred on the axis, with depth 1 to 11. The corner (2,1,1)
    // maps to x = 2 * 2/4 = 1 and z = (1 - 1) / 10 = 0.
    D3DXMatrixOrthoLH(&m, 4, 2, 1, 11);
    expectNear(transformPoint({2, 1, 1}, m), {1, 1, 0});
    expectNear(transformPoint({-2, -1, 11}, m), {-1, -1, 1});
    // Bottom is 480 and top is 0, so y is flipped as for screen coordinates: y = 0 maps to 1 and y
    // = 480 to -1.
    D3DXMatrixOrthoOffCenterLH(&m, 0, 640, 480, 0, 0, 1);
    expectNear(transformPoint({0, 0, 0}, m), {-1, 1, 0});
    expectNear(transformPoint({640, 480, 1}, m), {1, -1, 1});
}

TEST(D3DXMatrix, InverseUndoesTheTransformAndRefusesSingularMatrices)
{
    D3DXMATRIX rotate, translate, scale;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&rotate, &axis, 0.8f);
    D3DXMatrixTranslation(&translate, -4, 5, 9);
    D3DXMatrixScaling(&scale, 2, 3, 4);
    const D3DXMATRIX m = scale * rotate * translate;

    D3DXMATRIX inverse;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    // Rotation and translation both have determinant 1, so the scale alone decides it: 2 * 3 * 4 =
    // 24.
    EXPECT_NEAR(determinant, 24.0f, 1e-3f);
    expectNear(m * inverse, identity(), 1e-5f);
    expectNear(transformPoint(transformPoint({7, -1, 2}, m), inverse), {7, -1, 2}, 1e-4f);

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXMATRIX untouched = identity();
    // Scaling y by 0 makes the determinant 0. The function reports this by returning null and must
    // leave the output matrix as it was; the determinant pointer may be null.
    EXPECT_EQ(D3DXMatrixInverse(&untouched, nullptr, &flat), nullptr);
    expectNear(untouched, identity(), 0.0f);
}

TEST(D3DXVector, TransformsAndBasicOperations)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    m._44 = 2.0f; // a w that differs from 1 shows which transform divides
    const D3DXVECTOR3 v(1, 1, 1);

    D3DXVECTOR4 full;
    D3DXVec3Transform(&full, &v, &m);
    // With w = 1 the translation is added and w becomes 2, giving (2,3,4,2). TransformCoord then
    // divides by that 2, while TransformNormal takes w as 0 and so ignores the translation.
    EXPECT_EQ(full, D3DXVECTOR4(2, 3, 4, 2));
    D3DXVECTOR3 coord, normal;
    D3DXVec3TransformCoord(&coord, &v, &m);
    expectNear(coord, {1, 1.5f, 2});
    D3DXVec3TransformNormal(&normal, &v, &m);
    expectNear(normal, {1, 1, 1});
    D3DXVECTOR4 v4(1, 1, 1, 0);
    // Input and output are the same vector, so the function must read every component before
    // writing. With w = 0 neither the translation nor _44 contributes.
    D3DXVec4Transform(&v4, &v4, &m);
    EXPECT_EQ(v4, D3DXVECTOR4(1, 1, 1, 0));

    const D3DXVECTOR3 v345(3, 4, 0), zero(0, 0, 0), x(1, 0, 0), y(0, 1, 0), a(1, 2, 3), b(4, -5, 6), l(2, 3, 6);
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v345);
    expectNear(n, {0.6f, 0.8f, 0});
    D3DXVec3Normalize(&n, &zero);
    // A zero vector has no direction; the result must be exactly zero, and a NaN from dividing by
    // the length would fail this comparison.
    expectNear(n, {0, 0, 0}, 0.0f);

    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &x, &y);
    expectNear(c, {0, 0, 1}, 0.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 12.0f);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&l), 7.0f);
}

TEST(D3DXQuaternion, ProductsAndConversionsAgreeWithMatrices)
{
    const D3DXVECTOR3 axisA(1, 2, 2), axisB(0, -1, 3);
    D3DXQUATERNION a, b, ab;
    D3DXQuaternionRotationAxis(&a, &axisA, 0.9f);
    D3DXQuaternionRotationAxis(&b, &axisB, -1.3f);
    D3DXQuaternionMultiply(&ab, &a, &b);

    D3DXMATRIX ma, mb, mab;
    D3DXMatrixRotationQuaternion(&ma, &a);
    D3DXMatrixRotationQuaternion(&mb, &b);
    D3DXMatrixRotationQuaternion(&mab, &ab);
    // The product rotates by a first, then by b.
    expectNear(mab, ma * mb);

    D3DXMATRIX axisMatrix;
    D3DXMatrixRotationAxis(&axisMatrix, &axisA, 0.9f);
    expectNear(ma, axisMatrix);

    // Back from the matrix (the sign of a quaternion is free).
    for (float angle : {0.5f, 2.5f, 3.1f}) {
        // At 3.1 radians w is cos(1.55), about 0.02, and the matrix trace is negative for the last
        // two angles. A conversion that divides by w without choosing a larger component would
        // lose precision there.
        D3DXQUATERNION q, back;
        D3DXQuaternionRotationAxis(&q, &axisB, angle);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXQuaternionRotationMatrix(&back, &m);
        // q and -q describe the same rotation, so a negative dot product means the conversion
        // returned the opposite one and its components are flipped before comparing.
        const float sign = D3DXQuaternionDot(&q, &back) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 1e-4f);
        EXPECT_NEAR(back.y * sign, q.y, 1e-4f);
        EXPECT_NEAR(back.z * sign, q.z, 1e-4f);
        EXPECT_NEAR(back.w * sign, q.w, 1e-4f);
    }

    D3DXQUATERNION ypr;
    D3DXMATRIX yprMatrix, fromYpr;
    D3DXQuaternionRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationYawPitchRoll(&yprMatrix, 0.3f, -0.7f, 1.1f);
    D3DXMatrixRotationQuaternion(&fromYpr, &ypr);
    expectNear(fromYpr, yprMatrix);
}

TEST(D3DXQuaternion, SlerpFollowsTheShorterArc)
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQUATERNION none, half, quarter, expected, result;
    D3DXQuaternionIdentity(&none);
    D3DXQuaternionRotationAxis(&half, &z, quarterTurn);
    D3DXQuaternionRotationAxis(&expected, &z, quarterTurn / 2);
    D3DXQuaternionSlerp(&result, &none, &half, 0.5f);
    // Halfway to a quarter turn is an eighth: z = sin(22.5°) = 0.383 and w = cos(22.5°) = 0.924.
    EXPECT_NEAR(result.z, expected.z, tolerance);
    EXPECT_NEAR(result.w, expected.w, tolerance);

    // The negated end quaternion is the same rotation: still the short way round.
    const D3DXQUATERNION negated(-half.x, -half.y, -half.z, -half.w);
    D3DXQuaternionSlerp(&quarter, &none, &negated, 0.5f);
    // The dot product of the two ends is -0.707, so the interpolation must flip one of them.
    // Without the flip z and w would come out as 0.924 and 0.383 in magnitude, swapped. Absolute
    // values are compared because the sign of the result is free.
    EXPECT_NEAR(std::fabs(quarter.z), expected.z, tolerance);
    EXPECT_NEAR(std::fabs(quarter.w), expected.w, tolerance);

    D3DXVECTOR3 axis;
    float angle = 0;
    D3DXQuaternionToAxisAngle(&half, &axis, &angle);
    EXPECT_NEAR(angle, quarterTurn, tolerance);
}

TEST(D3DXMatrixStack, LocalOperationsMultiplyFromTheLeft)
{
    ComPtr<ID3DXMatrixStack> stack;
    ASSERT_EQ(D3DXCreateMatrixStack(0, stack.addressOf()), D3D_OK);
    expectNear(*stack->GetTop(), identity(), 0.0f);

    D3DXMATRIX parent;
    D3DXMatrixTranslation(&parent, 10, 0, 0);
    stack->LoadMatrix(&parent);
    // Push copies the top, so the child starts from the parent's matrix and the operations below
    // change the copy; Pop brings the untouched parent back.
    ASSERT_EQ(stack->Push(), D3D_OK);

    // Local: scale, then rotate, then translate in the parent's frame.
    stack->TranslateLocal(0, 1, 0);
    D3DXMATRIX rotate;
    D3DXMatrixRotationZ(&rotate, quarterTurn);
    stack->MultMatrixLocal(&rotate);
    // Local operations multiply on the left, so the one called last acts on the point first. The
    // calls therefore run in the reverse of the order in which the transforms apply.
    stack->ScaleLocal(2, 2, 2);
    // (1,0,0) -> scale (2,0,0) -> rotate (0,2,0) -> translate (0,3,0) -> parent (10,3,0)
    expectNear(transformPoint({1, 0, 0}, *stack->GetTop()), {10, 3, 0});

    // Plain operations act after what is on the stack.
    stack->MultMatrix(&rotate);
    // The turn now acts on the finished point: (10,3,0) becomes (-3,10,0).
    expectNear(transformPoint({1, 0, 0}, *stack->GetTop()), {-3, 10, 0});
    stack->Translate(1, 1, 1);
    expectNear(transformPoint({1, 0, 0}, *stack->GetTop()), {-2, 11, 1});

    ASSERT_EQ(stack->Pop(), D3D_OK);
    expectNear(*stack->GetTop(), parent, 0.0f);
    // The last matrix cannot be popped: the call fails and the top stays valid.
    EXPECT_EQ(stack->Pop(), D3DERR_INVALIDCALL);
    expectNear(*stack->GetTop(), parent, 0.0f);

    stack->LoadIdentity();
    const D3DXVECTOR3 x(1, 0, 0);
    stack->RotateAxisLocal(&x, quarterTurn);
    expectNear(transformPoint({0, 1, 0}, *stack->GetTop()), {0, 0, 1});
}

TEST(D3DXVertex, SizesAndBoundingSpheres)
{
    struct SizeCase {
        DWORD fvf;
        UINT size;
    };
    // Sizes add up per component: 0x112 is 12 + 12 + 8 = 32 bytes. In the last case the second
    // texture set has three floats, giving 12 + 8 + 12 = 32.
    for (const SizeCase& c : {SizeCase{0x112, 32}, SizeCase{0x11A, 44}, SizeCase{0x104, 24}, SizeCase{0x44, 20},
                              SizeCase{D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 32}})
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;

    // Vertices of format 0x112: position, normal, texture pair (8 floats).
    auto vertices = [](std::initializer_list<D3DXVECTOR3> positions) {
        // The five 9s fill the normal and texture pair. Stepping by the wrong vertex size would
        // take them for positions and move the centre.
        std::vector<float> data;
        for (const D3DXVECTOR3& p : positions) data.insert(data.end(), {p.x, p.y, p.z, 9, 9, 9, 9, 9});
        return data;
    };
    D3DXVECTOR3 centre;
    float radius = -1;
    const auto same = vertices({{5, 0, 0}, {5, 0, 0}});
    ASSERT_EQ(D3DXComputeBoundingSphere(same.data(), 2, 0x112, &centre, &radius), D3D_OK);
    expectNear(centre, {5, 0, 0}, 0.0f);
    EXPECT_EQ(radius, 0.0f);

    // The centre is the mean, not the middle of the extremes.
    const auto spread = vertices({{0, 0, 0}, {0, 0, 0}, {3, 0, 0}, {0, 4, 0}});
    ASSERT_EQ(D3DXComputeBoundingSphere(spread.data(), 4, 0x112, &centre, &radius), D3D_OK);
    // The mean is (3/4, 4/4, 0), where the middle of the extremes would be (1.5, 2, 0). The
    // farthest point is (0,4,0), offset by 0.75 and 3, so the radius is about 3.09.
    expectNear(centre, {0.75f, 1, 0});
    EXPECT_NEAR(radius, std::sqrt(0.75f * 0.75f + 9.0f), tolerance);

    EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 3, 0x112, &centre, &radius), D3DERR_INVALIDCALL);
}

TEST(D3DXErrorString, NamesKnownCodesAndMarksUnknownOnes)
{
    struct Case {
        HRESULT code;
        const char* name;
    };
    const Case cases[] = {
        {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
        {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
        {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
        {D3D_OK, "D3D_OK"},
        {static_cast<HRESULT>(0x88761234u), "Unknown error 0x88761234"},
    };
    for (const Case& c : cases) {
        char buffer[256] = "";
        // The call succeeds for an unknown code too; the text then carries the code in
        // hexadecimal.
        EXPECT_EQ(D3DXGetErrorString(c.code, buffer, sizeof buffer), D3D_OK);
        EXPECT_STREQ(buffer, c.name);
    }
    char small[6];
    D3DXGetErrorString(D3DERR_DEVICELOST, small, sizeof small);
    // Six bytes hold five characters and the terminating null, so a long name is cut but still a
    // valid string. A size of 0 leaves no room for the null and is refused.
    EXPECT_STREQ(small, "D3DER");
    EXPECT_EQ(D3DXGetErrorString(D3DERR_DEVICELOST, small, 0), D3DERR_INVALIDCALL);
}
