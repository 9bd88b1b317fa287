// D3DX vector, matrix and quaternion functions with their documented formulas, in the
// row-vector convention (a point is transformed as p * M).
#include "gfx/d3dx8.h"

#include <cmath>

namespace {

// Takes the sixteen values in row order. With row vectors the last four arguments are therefore
// the translation row, and each group of four is where one basis axis ends up.
D3DXMATRIX makeMatrix(float f11, float f12, float f13, float f14, float f21, float f22, float f23, float f24,
                      float f31, float f32, float f33, float f34, float f41, float f42, float f43, float f44)
{
    return D3DXMATRIX(f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44);
}

// Returns by value so that axes can be built inside expressions. A zero vector comes back as zero,
// as D3DXVec3Normalize defines it, so callers that need a real direction must pass a nonzero
// vector.
D3DXVECTOR3 normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The order of the operands sets the sign: cross(x, y) gives +z, cross(y, x) gives -z. The look-at
// functions depend on this to get a consistent set of axes.
D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The view matrix whose camera axes are the given orthonormal vectors.
D3DXMATRIX* viewFromAxes(D3DXMATRIX* out, const D3DXVECTOR3& xAxis, const D3DXVECTOR3& yAxis,
                         const D3DXVECTOR3& zAxis, const D3DXVECTOR3& eye)
{
    *out = makeMatrix(xAxis.x, yAxis.x, zAxis.x, 0.0f, xAxis.y, yAxis.y, zAxis.y, 0.0f, xAxis.z, yAxis.z, zAxis.z,
                      0.0f, -dot(xAxis, eye), -dot(yAxis, eye), -dot(zAxis, eye), 1.0f);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut)
{
    *pOut = makeMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Adds no tolerance of its own; the matrix type's operator== alone decides what counts as equal.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* pM)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return *pM == identity;
}

// With row vectors the left matrix acts first. Scaling by 2 and then translating x by 5 takes x =
// 1 to 7, while the opposite order gives (1 + 5) * 2 = 12.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2)
{
    // The product is collected in a local because pOut may be the same matrix as pM1 or pM2.
    // Writing straight to pOut would overwrite elements that later sums still read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] + pM1->m[i][2] * pM2->m[2][j] +
                        pM1->m[i][3] * pM2->m[3][j];
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM)
{
    // A local result allows transposing in place; otherwise the upper triangle would be
    // overwritten before it was copied to the lower one.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = pM->m[j][i];
    *pOut = r;
    return pOut;
}

namespace {

// Cofactor expansion: the adjugate (transposed cofactor matrix) and the determinant.
float adjugate(const D3DXMATRIX& a, D3DXMATRIX* adj)
{
    // Treats the matrix as sixteen consecutive floats starting at _11, so m[4 * row + column] is
    // an element with zero-based indices. This depends on the matrix type keeping its elements
    // packed in row order.
    const float* m = &a._11;
    float inv[16];
    // Each inv entry is the signed 3x3 minor left after striking out one row and one column.
    // Because the result is already transposed, inv[4] (row 1, column 0) comes from striking out
    // row 0 and column 1, and carries a minus sign since 0 + 1 is odd.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // The adjugate is optional: D3DXMatrixDeterminant passes null because it needs only the return
    // value.
    if (adj) *adj = D3DXMATRIX(inv);
    // Expansion along the first row. The matching cofactors lie in the first column of the
    // transposed result, hence the indices 0, 4, 8 and 12.
    return m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
}

} // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* pM)
{
    return adjugate(*pM, nullptr);
}

// Divides the adjugate by the determinant. For a scaling by (2, 4, 1) the determinant is 8 and the
// adjugate diagonal is (4, 2, 8, 8), which gives (0.5, 0.25, 1, 1). Returns null when there is no
// usable determinant, so callers must check the result before using it as a matrix pointer.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, float* pDeterminant, const D3DXMATRIX* pM)
{
    D3DXMATRIX adj;
    const float det = adjugate(*pM, &adj);
    // Stored before the singularity test, so the caller receives the determinant even when the
    // inversion fails.
    if (pDeterminant) *pDeterminant = det;
    // Only an exact zero, an infinity or a NaN is rejected; a tiny determinant still goes through.
    // On this path pOut has not been touched and keeps its old contents.
    if (det == 0.0f || !std::isfinite(det)) return nullptr;
    *pOut = adj * (1.0f / det);
    return pOut;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* pOut, float sx, float sy, float sz)
{
    *pOut = makeMatrix(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* pOut, float x, float y, float z)
{
    *pOut = makeMatrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return pOut;
}

// A positive angle, in radians, turns +y towards +z: at a quarter turn (0, 1, 0) picks out the
// second row, (0, c, s) = (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = makeMatrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return pOut;
}

// The signs of s are placed the other way round from the X and Z versions, because the cyclic
// order of the axes is z to x here. At a quarter turn (0, 0, 1) becomes (s, 0, c) = (1, 0, 0).
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = makeMatrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return pOut;
}

// A quarter turn takes (1, 0, 0) to the first row, (c, s, 0) = (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* pOut, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *pOut = makeMatrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return pOut;
}

// Builds the rotation directly from the axis and angle. With the axis (0, 0, 1) the t terms vanish
// outside the last diagonal element, t + c = 1, and the result equals D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, float angle)
{
    // The formula holds only for a unit axis, so any nonzero length is accepted and removed here.
    // A zero axis stays zero and leaves c on the diagonal, which is not a rotation, so the axis
    // must be nonzero.
    const D3DXVECTOR3 v = normalized(*pV);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    *pOut = makeMatrix(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                       t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                       t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
    return pOut;
}

// The quaternion is used as given: a quaternion that is not of unit length also scales.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ)
{
    const float x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    *pOut = makeMatrix(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                       2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                       2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
    return pOut;
}

// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* pOut, float yaw, float pitch, float roll)
{
    // Separate locals are multiplied from left to right, which is the order in which a row vector
    // meets them. D3DXQuaternionRotationYawPitchRoll composes in the same order, and the two must
    // stay in step.
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    *pOut = rz * rx * ry;
    return pOut;
}

// Left-handed view: the camera looks along +z. With the eye at (0, 0, -5), the target at the
// origin and up along +y, the axes are the world axes and the target lands at z = 5. The eye must
// differ from the target, and up must not be parallel to the line between them, or some axes
// collapse to zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    const D3DXVECTOR3 zAxis = normalized(*pAt - *pEye);
    const D3DXVECTOR3 xAxis = normalized(cross(*pUp, zAxis));
    // Needs no normalizing, since the cross product of two perpendicular unit vectors already has
    // unit length. This also replaces pUp by a true perpendicular, so pUp itself need be neither
    // unit length nor at right angles to the view.
    const D3DXVECTOR3 yAxis = cross(zAxis, xAxis);
    return viewFromAxes(pOut, xAxis, yAxis, zAxis, *pEye);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp)
{
    // The only difference from the left-handed version is that z points from the target back to
    // the eye. Visible points therefore get negative z: with the eye at (0, 0, -5), the origin
    // lands at z = -5.
    const D3DXVECTOR3 zAxis = normalized(*pEye - *pAt);
    const D3DXVECTOR3 xAxis = normalized(cross(*pUp, zAxis));
    const D3DXVECTOR3 yAxis = cross(zAxis, xAxis);
    return viewFromAxes(pOut, xAxis, yAxis, zAxis, *pEye);
}

// Puts view z into w, so the later division by w makes distant things smaller, and maps depth
// zn..zf to 0..1. With zn = 1 and zf = 5 the depth terms are 1.25 and -1.25: z = 1 gives 0 / 1 = 0
// and z = 5 gives 5 / 5 = 1. zn and zf must differ, and aspect must be nonzero.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    // fovy is the full vertical angle in radians, hence the half. At 90 degrees yScale is 1, and
    // an aspect (width over height) of 2 makes xScale 0.5.
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut = makeMatrix(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return pOut;
}

// For views that look along -z, so w is -z and stays positive in front of the camera. With zn = 1
// and zf = 5 both depth terms are -1.25: z = -1 maps to 0 and z = -5 to 1. zn and zf are still
// given as positive distances.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy / 2.0f);
    const float xScale = yScale / aspect;
    *pOut = makeMatrix(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return pOut;
}

// Maps a box of size w by h, centred on the view axis, to -1..1 and depth to 0..1; w stays 1, so
// distance does not change size. With zn = 1 and zf = 5, z = 1 gives 0.25 - 0.25 = 0 and z = 5
// gives 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = makeMatrix(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// Only the sign of the z scale differs from the left-handed form: with zn = 1 and zf = 5, z = -1
// maps to 0 and z = -5 to 1.
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* pOut, float w, float h, float zn, float zf)
{
    *pOut = makeMatrix(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, 1 / (zn - zf), 0, 0, 0, zn / (zn - zf), 1);
    return pOut;
}

// The fourth row shifts the centre of the box to the origin. With l = 0 and r = 800, x = 0 maps to
// -1 and x = 800 to 1. Passing b = 600 and t = 0 makes the y scale negative, so y = 0 is at the
// top, as in pixel coordinates.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf)
{
    *pOut = makeMatrix(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                       (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}

// Shares the x and y terms with the left-handed version, so a change to those must be made in
// both; only the z scale is negated.
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* pOut, float l, float r, float b, float t, float zn, float zf)
{
    *pOut = makeMatrix(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zn - zf), 0, (l + r) / (l - r),
                       (t + b) / (b - t), zn / (zn - zf), 1);
    return pOut;
}

// ---------------------------------------------------------------------------------------
// Vectors

float D3DXVec3Length(const D3DXVECTOR3* pV)
{
    return std::sqrt(D3DXVec3LengthSq(pV));
}

float D3DXVec3LengthSq(const D3DXVECTOR3* pV)
{
    return dot(*pV, *pV);
}

float D3DXVec3Dot(const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    return dot(*pV1, *pV2);
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = cross(*pV1, *pV2);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 + *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = *pV1 - *pV2;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, float s)
{
    *pOut = *pV * s;
    return pOut;
}

// s is not clamped, so values outside 0..1 extrapolate: from 0 to 10 with s = 1.5 gives 15.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2, float s)
{
    *pOut = *pV1 + (*pV2 - *pV1) * s;
    return pOut;
}

// Works on each component separately, so the result can be a point equal to neither input, which
// is what growing a bounding box needs. std::fmin returns the other operand when one is NaN.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::fmin(pV1->x, pV2->x), std::fmin(pV1->y, pV2->y), std::fmin(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2)
{
    *pOut = D3DXVECTOR3(std::fmax(pV1->x, pV2->x), std::fmax(pV1->y, pV2->y), std::fmax(pV1->z, pV2->z));
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV)
{
    const float length = D3DXVec3Length(pV);
    // A zero vector has no direction; it yields zero rather than the NaNs that 0 / 0 would give.
    // The normalized helper and the axis functions inherit this.
    if (length == 0.0f)
        *pOut = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    else
        *pOut = *pV / length;
    return pOut;
}

// Treats the vector as a point by giving it w = 1, so the translation row counts. The result is
// left undivided, with its w, for callers that need clip coordinates.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR4 v(pV->x, pV->y, pV->z, 1.0f);
    return D3DXVec4Transform(pOut, &v, pM);
}

// Transforms a point and divides by w. For affine matrices w is 1 and the division changes
// nothing; for a projection it performs the perspective step. The matrix must not send the point
// to w = 0.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, pV, pM);
    *pOut = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return pOut;
}

// Uses only the upper 3x3 part, so directions ignore translation. The result is not renormalized,
// and surface normals under a non-uniform scale need the inverse transpose matrix to stay
// perpendicular.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM)
{
    const D3DXVECTOR3 v = *pV;
    *pOut = D3DXVECTOR3(v.x * pM->_11 + v.y * pM->_21 + v.z * pM->_31, v.x * pM->_12 + v.y * pM->_22 + v.z * pM->_32,
                        v.x * pM->_13 + v.y * pM->_23 + v.z * pM->_33);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM)
{
    // Both the input copy and the local result keep the loop correct when pOut and pV are the same
    // vector.
    const D3DXVECTOR4 v = *pV;
    D3DXVECTOR4 r;
    // Column j of the matrix gives component j of the result. Indexing from r.x relies on x, y, z
    // and w being adjacent in memory.
    for (int j = 0; j < 4; ++j)
        (&r.x)[j] = v.x * pM->m[0][j] + v.y * pM->m[1][j] + v.z * pM->m[2][j] + v.w * pM->m[3][j];
    *pOut = r;
    return pOut;
}

float D3DXVec4Length(const D3DXVECTOR4* pV)
{
    return std::sqrt(pV->x * pV->x + pV->y * pV->y + pV->z * pV->z + pV->w * pV->w);
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV)
{
    const float length = D3DXVec4Length(pV);
    *pOut = length == 0.0f ? D3DXVECTOR4(0, 0, 0, 0) : *pV * (1.0f / length);
    return pOut;
}

// ---------------------------------------------------------------------------------------
// Quaternions (x, y, z the vector part, w the scalar part)

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* pOut)
{
    *pOut = D3DXQUATERNION(0, 0, 0, 1);
    return pOut;
}

float D3DXQuaternionDot(const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    return pQ1->x * pQ2->x + pQ1->y * pQ2->y + pQ1->z * pQ2->z + pQ1->w * pQ2->w;
}

float D3DXQuaternionLength(const D3DXQUATERNION* pQ)
{
    return std::sqrt(D3DXQuaternionDot(pQ, pQ));
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float length = D3DXQuaternionLength(pQ);
    if (length == 0.0f)
        *pOut = D3DXQUATERNION(0, 0, 0, 0);
    else
        *pOut = D3DXQUATERNION(pQ->x / length, pQ->y / length, pQ->z / length, pQ->w / length);
    return pOut;
}

// Reverses the rotation of a unit quaternion more cheaply than D3DXQuaternionInverse; for other
// lengths the two differ.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    *pOut = D3DXQUATERNION(-pQ->x, -pQ->y, -pQ->z, pQ->w);
    return pOut;
}

// The conjugate divided by the squared length, so the product with the input is the identity at
// any nonzero length: (0, 0, 0, 2) gives w = 2 / 4 = 0.5. Zero has no inverse and yields zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ)
{
    const float lengthSq = D3DXQuaternionDot(pQ, pQ);
    if (lengthSq == 0.0f) {
        *pOut = D3DXQUATERNION(0, 0, 0, 0);
        return pOut;
    }
    *pOut = D3DXQUATERNION(-pQ->x / lengthSq, -pQ->y / lengthSq, -pQ->z / lengthSq, pQ->w / lengthSq);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2)
{
    // The operands are swapped so that the product applies pQ1's rotation first and then pQ2's,
    // matching the order of D3DXMatrixMultiply. Swapping them back would reverse each composed
    // rotation.
    const D3DXQUATERNION a = *pQ2, b = *pQ1; // a * b
    *pOut = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                           a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, float angle)
{
    const D3DXVECTOR3 v = normalized(*pV);
    // A quaternion holds half the angle, because it acts on a vector from both sides. A half turn
    // about z gives (0, 0, 1, 0).
    const float s = std::sin(angle / 2.0f);
    *pOut = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2.0f));
    return pOut;
}

// Expects the upper 3x3 part to be a pure rotation; scale must be removed first. Sums and
// differences of mirrored elements isolate products such as m._23 - m._32 = 4xw, and dividing by
// four times a known component leaves the other one.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM)
{
    const D3DXMATRIX& m = *pM;
    const float trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // For a unit quaternion the trace is 4w² - 1, so a positive trace means |w| is above 0.5 and
    // dividing by 4w is well conditioned. Otherwise the largest diagonal element selects the
    // largest of x, y and z, which is then at least 0.5 in size. A half turn about x has the
    // diagonal (1, -1, -1), so s = 4 and x = 1.
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f; // 4w
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, s / 4.0f);
    } else if (m._11 >= m._22 && m._11 >= m._33) {
        const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2.0f; // 4x
        q = D3DXQUATERNION(s / 4.0f, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    } else if (m._22 >= m._33) {
        const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2.0f; // 4y
        q = D3DXQUATERNION((m._12 + m._21) / s, s / 4.0f, (m._23 + m._32) / s, (m._31 - m._13) / s);
    } else {
        const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2.0f; // 4z
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, s / 4.0f, (m._12 - m._21) / s);
    }
    *pOut = q;
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, float yaw, float pitch, float roll)
{
    D3DXQUATERNION qz, qx, qy, r;
    const D3DXVECTOR3 xAxis(1, 0, 0), yAxis(0, 1, 0), zAxis(0, 0, 1);
    D3DXQuaternionRotationAxis(&qz, &zAxis, roll);
    D3DXQuaternionRotationAxis(&qx, &xAxis, pitch);
    D3DXQuaternionRotationAxis(&qy, &yAxis, yaw);
    // Roll, then pitch, then yaw: the first argument of D3DXQuaternionMultiply is the rotation
    // applied first.
    D3DXQuaternionMultiply(&r, &qz, &qx);
    D3DXQuaternionMultiply(pOut, &r, &qy);
    return pOut;
}

// Along the shorter arc; nearly equal rotations are interpolated linearly.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
                                    float t)
{
    D3DXQUATERNION b = *pQ2;
    float cosine = D3DXQuaternionDot(pQ1, &b);
    // q and -q are the same rotation, so negating one end when the dot product is negative picks
    // the shorter way round. The change is made to the local copy, not to the caller's quaternion.
    if (cosine < 0.0f) {
        cosine = -cosine;
        b = D3DXQUATERNION(-b.x, -b.y, -b.z, -b.w);
    }
    float wa = 1.0f - t, wb = t;
    // Near a cosine of 1 the sine in the divisor approaches zero, so the linear weights set above
    // are kept. From the identity to a quarter turn about z, the angle is 45 degrees; t = 0.5
    // makes both weights about 0.541 and gives an eighth turn. The inputs are expected to be of
    // unit length, and the result is not renormalized.
    if (cosine < 0.9999f) {
        const float angle = std::acos(cosine);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    const D3DXQUATERNION a = *pQ1;
    *pOut = D3DXQUATERNION(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
    return pOut;
}

void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, float* pAngle)
{
    // The axis is the raw vector part, whose length for a unit quaternion is sin(angle / 2).
    // Callers that need a unit axis must normalize it, and the identity gives a zero axis. Either
    // output may be null.
    if (pAxis) *pAxis = D3DXVECTOR3(pQ->x, pQ->y, pQ->z);
    // Rounding can push w slightly past 1 in size, where acos would return NaN, so it is clamped
    // first. The angle lies between 0 and 2 pi.
    if (pAngle) *pAngle = 2.0f * std::acos(pQ->w < -1.0f ? -1.0f : (pQ->w > 1.0f ? 1.0f : pQ->w));
}
