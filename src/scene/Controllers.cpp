// Reading and evaluating the keyframe controllers of scene objects and materials.
#include "scene/Controllers.h"

#include "scene/SceneReader.h"

#include <cmath>

namespace {

// Key times must rise strictly: equal times would divide by a zero interval,
// falling ones would make the segment search pick arbitrary segments.
void readTimes(SceneReader& reader, std::vector<std::int32_t>& times, std::size_t count)
{
    times.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        times[i] = reader.i32();
        if (i > 0 && times[i] <= times[i - 1])
            throw "Damaged data";
    }
}

// Separate statements fix the order of the reads; as constructor arguments they could be evaluated
// in any order and swap the components.
D3DXVECTOR3 readVector(SceneReader& reader)
{
    D3DXVECTOR3 v;
    v.x = reader.f32();
    v.y = reader.f32();
    v.z = reader.f32();
    return v;
}

// Finds i with times[i] <= t < times[i+1], starting at the cached segment and
// walking forward or backward from it. The caller has handled times outside
// the first and last key, so the walk always ends inside the key range.
std::uint32_t findSegment(const std::vector<std::int32_t>& times, std::uint32_t current, std::int32_t t)
{
    // The first loop passes every key at or before t, the second steps back while the key lies
    // after t. With times 0, 100, 200, 300 and cached segment 2, t = 50 stops at j = 3, then i
    // falls from 2 to 0. From segment 0, t = 100 gives 1: a key's own time belongs to the segment
    // it starts.
    const std::size_t count = times.size();
    std::size_t j = std::size_t(current) + 1;
    while (j < count && t >= times[j])
        ++j;
    std::size_t i = j - 1;
    while (i > 0 && times[i] > t)
        --i;
    return std::uint32_t(i);
}

double segmentFraction(const std::vector<std::int32_t>& times, std::uint32_t i, std::int32_t t)
{
    // Widened to 64 bits because the difference of two 32-bit times can overflow. Keys at 100 and
    // 300 with t = 150 give 50 / 200 = 0.25.
    const std::int64_t start = times[i];
    return double(std::int64_t(t) - start) / double(std::int64_t(times[i + 1]) - start);
}

} // namespace

// A single key at time 0 answers for all times: evaluate returns the first key up to 0 and the
// last from 0 on, and never reaches the coefficients.
Controller1D::Controller1D(float value)
    : times { 0 }
    , keys { Key1D { 0, value, 0.0f, 0.0f } }
{
}

void Controller1D::read(SceneReader& reader, float defaultValue)
{
    const std::uint8_t kind = reader.u8();
    const std::uint16_t count = reader.u16();
    if (kind != 0)
        throw "Invalid 1D controller";
    // Replaces the whole object, so keys and cached segment from an earlier read go too.
    if (count == 0) {
        *this = Controller1D(defaultValue);
        return;
    }
    // The file stores all the times first, then all the keys.
    readTimes(reader, times, count);
    keys.resize(count);
    for (Key1D& key : keys) {
        key.flags = reader.u8();
        key.value = reader.f32();
        key.control1 = reader.f32();
        key.control2 = reader.f32();
    }
    // Fills the cache for segment 0; evaluate recomputes only when the segment changes and would
    // otherwise use stale coefficients there.
    computeCoefficients(0);
}

// Turns the segment's Bezier points into powers of u and keeps `coefficients` and `currentSegment`
// in step. The control values are absolute, not offsets from the key: 0, 0, 10, 10 give -20, 30,
// 0, 0, which at u = 0.5 evaluates to 5.
void Controller1D::computeCoefficients(std::uint32_t segment)
{
    currentSegment = segment;
    // The last key starts no segment, and a lone key has none at all.
    if (std::size_t(segment) + 1 >= keys.size())
        return;
    const float p0 = keys[segment].value;
    const float p1 = keys[segment].control1;
    const float p2 = keys[segment].control2;
    const float p3 = keys[segment + 1].value;
    coefficients[0] = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
    coefficients[1] = 3.0f * p0 - 6.0f * p1 + 3.0f * p2;
    coefficients[2] = -3.0f * p0 + 3.0f * p1;
    coefficients[3] = p0;
}

float Controller1D::evaluate(std::int32_t time)
{
    // These two exits also establish what findSegment and segmentFraction need: a time strictly
    // between the first and last key, so that a key i + 1 exists.
    if (time <= times.front())
        return keys.front().value;
    if (time >= times.back())
        return keys.back().value;
    const std::uint32_t i = findSegment(times, currentSegment, time);
    // Leaves before the cache is touched, so `currentSegment` still names the segment the
    // coefficients belong to.
    if (keys[i].flags & keyHold)
        return keys[i].value;
    if (i != currentSegment)
        computeCoefficients(i);
    const double u = segmentFraction(times, i, time);
    return float(((coefficients[0] * u + coefficients[1]) * u + coefficients[2]) * u + coefficients[3]);
}

Controller3D::Controller3D(const D3DXVECTOR3& value)
    : times { 0 }
    , keys { Key3D { 0, value, D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f) } }
    , x(0.0f)
    , y(0.0f)
    , z(0.0f)
{
    // Only gives the matrix defined contents; a single key is answered without reading it.
    D3DXMatrixIdentity(&coefficients);
}

void Controller3D::read(SceneReader& reader, const D3DXVECTOR3& defaultValue)
{
    const std::uint8_t kind = reader.u8();
    if (kind == 0)
        throw "Invalid 3D controller";
    // Kind 1 stores whole vectors under one list of times; any other nonzero kind stores three 1D
    // controllers in the order x, y, z, each with its own header and keys.
    combined = kind == 1;
    if (!combined) {
        x.read(reader, defaultValue.x);
        y.read(reader, defaultValue.y);
        z.read(reader, defaultValue.z);
        return;
    }
    const std::uint16_t count = reader.u16();
    if (count == 0) {
        // Expects the single key made by the constructor, whose value then holds for all times.
        keys.back().value = defaultValue;
        return;
    }
    readTimes(reader, times, count);
    keys.resize(count);
    for (Key3D& key : keys) {
        key.flags = reader.u8();
        key.value = readVector(reader);
        key.control1 = readVector(reader);
        key.control2 = readVector(reader);
    }
    computeCoefficients(0);
}

bool Controller3D::isConstant() const
{
    // Counts keys, not values: two equal keys still count as changing. With separate axes, one
    // moving axis is enough.
    if (combined)
        return keys.size() < 2;
    return x.keyCount() < 2 && y.keyCount() < 2 && z.keyCount() < 2;
}

void Controller3D::computeCoefficients(std::uint32_t segment)
{
    currentSegment = segment;
    if (std::size_t(segment) + 1 >= keys.size())
        return;
    // Rows stand for u^3, u^2, u and 1, columns for the four Bezier points; multiplied by the
    // points, they give one coefficient vector per row.
    static const float basisValues[16] = {
        -1, 3, -3, 1, //
        3, -6, 3, 0, //
        -3, 3, 0, 0, //
        1, 0, 0, 0, //
    };
    D3DXMATRIX basis;
    D3DXMATRIX points;
    for (int i = 0; i < 16; ++i)
        basis.m[i / 4][i % 4] = basisValues[i];
    const D3DXVECTOR3 rows[4] = { keys[segment].value, keys[segment].control1, keys[segment].control2,
        keys[segment + 1].value };
    for (int r = 0; r < 4; ++r) {
        points.m[r][0] = rows[r].x;
        points.m[r][1] = rows[r].y;
        points.m[r][2] = rows[r].z;
        points.m[r][3] = 0.0f;
    }
    D3DXMatrixMultiply(&coefficients, &basis, &points);
}

D3DXVECTOR3 Controller3D::evaluate(std::int32_t time)
{
    // Each axis has its own key times and its own cached segment.
    if (!combined)
        return D3DXVECTOR3(x.evaluate(time), y.evaluate(time), z.evaluate(time));
    if (time <= times.front())
        return keys.front().value;
    if (time >= times.back())
        return keys.back().value;
    const std::uint32_t i = findSegment(times, currentSegment, time);
    if (keys[i].flags & keyHold)
        return keys[i].value;
    if (i != currentSegment)
        computeCoefficients(i);
    const double u = segmentFraction(times, i, time);
    // D3DX multiplies a row vector by the matrix, so the powers must follow the coefficient rows:
    // u = 0.5 gives 0.125, 0.25, 0.5, 1.
    const D3DXVECTOR4 powers(float(u * u * u), float(u * u), float(u), 1.0f);
    D3DXVECTOR4 result;
    D3DXVec4Transform(&result, &powers, &coefficients);
    return D3DXVECTOR3(result.x, result.y, result.z);
}

D3DXMATRIX axisAngleMatrix(const D3DXVECTOR3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    // A zero axis with angle 0, the default base transform, gives (0, 0, 0, 1), the identity.
    const D3DXQUATERNION q(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

TmController::TmController()
{
    D3DXMatrixIdentity(&constantRotation);
}

// Reads in file order: position, then rotation or roll according to `form`, then scale. With fewer
// than two rotation keys the base axis and angle are used; with fewer than two roll keys the roll
// is 0.
void TmController::read(SceneReader& reader, const BaseTransform& base, Form form)
{
    position.read(reader, base.position);
    constantRotation = axisAngleMatrix(base.axis, base.angle);
    constantRoll = 0.0f;
    if (form == Form::Euler) {
        rotation.read(reader, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        rotationMode = rotation.isConstant() ? RotationMode::Constant : RotationMode::Euler;
    } else {
        roll.read(reader, 0.0f);
        rotationMode = roll.keyCount() < 2 ? RotationMode::Constant : RotationMode::Roll;
    }
    scale.read(reader, base.scale);
}

void TmController::applyEuler(ID3DXMatrixStack* stack, std::int32_t time)
{
    const D3DXVECTOR3 p = position.evaluate(time);
    stack->TranslateLocal(p.x, p.y, p.z);
    switch (rotationMode) {
    case RotationMode::Roll:
        // The translation is already on the stack here, so the stack cannot be used further after
        // this exception.
        throw "TM controller cannot apply roll rotation because it is improperly used";
    case RotationMode::Constant:
        stack->MultMatrixLocal(&constantRotation);
        break;
    case RotationMode::Euler: {
        const D3DXVECTOR3 r = rotation.evaluate(time);
        D3DXMATRIX rx, ry, rz;
        D3DXMatrixRotationX(&rx, r.x);
        D3DXMatrixRotationY(&ry, r.y);
        D3DXMatrixRotationZ(&rz, r.z);
        // Each local call multiplies in front of the top matrix, so the last call acts on a point
        // first: scale, then x, z, y, then the translation. Changing the order of the calls
        // changes the pose.
        stack->MultMatrixLocal(&ry);
        stack->MultMatrixLocal(&rz);
        stack->MultMatrixLocal(&rx);
        lastAngle = r.x;
        break;
    }
    }
    const D3DXVECTOR3 s = scale.evaluate(time);
    stack->ScaleLocal(s.x, s.y, s.z);
}

// Puts neither rotation nor scale on the stack; the caller has to use the returned angle itself.
float TmController::applyRoll(ID3DXMatrixStack* stack, std::int32_t time)
{
    const D3DXVECTOR3 p = position.evaluate(time);
    stack->TranslateLocal(p.x, p.y, p.z);
    switch (rotationMode) {
    case RotationMode::Euler:
        throw "TM controller cannot apply euler rotation because it is improperly used";
    case RotationMode::Constant:
        // `lastAngle` is left as it was; only an animated roll updates it.
        return constantRoll;
    case RotationMode::Roll:
        lastAngle = roll.evaluate(time);
        return lastAngle;
    }
    return constantRoll;
}
