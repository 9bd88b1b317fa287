// Node animation channels as transform tracks.
#include "ImportAnimation.h"

#include "SceneImport.h"

#include <assimp/anim.h>

#include <algorithm>
#include <cmath>

namespace {

using scenefile::Key3;

D3DXVECTOR3 toVector(const aiVector3D& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// Assimp's matrices act on column vectors and D3DX's on row vectors, so the 3x3 part is transposed
// on the way.
D3DXMATRIX rotationMatrix(const aiQuaternion& q)
{
    const aiMatrix3x3 m = q.GetMatrix();
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

// Rounds to the nearest millisecond: at 0.03 ticks per millisecond, tick 1 is 33.3 ms and becomes
// 33.
std::int32_t toMs(double ticks, double ticksPerMs)
{
    return std::int32_t(std::llround(ticks / ticksPerMs));
}

// Keys at whole, strictly rising milliseconds.
template <typename Key>
std::vector<std::pair<std::int32_t, const Key*>> keyTimes(
    const Key* keys, unsigned count, double ticksPerMs, bool& merged)
{
    // The pointers lead into the caller's key array, which must outlive the result.
    std::vector<std::pair<std::int32_t, const Key*>> out;
    for (unsigned k = 0; k < count; ++k) {
        const std::int32_t t = toMs(keys[k].mTime, ticksPerMs);
        // The earlier key wins: times of 0, 0.4 and 1.2 ms round to 0, 0 and 1, and the second key
        // is left out. A key that steps back in time is left out the same way. `merged` is only
        // set here and not cleared, so one flag can serve many channels.
        if (!out.empty() && t <= out.back().first) {
            merged = true;
            continue;
        }
        out.push_back({ t, &keys[k] });
    }
    return out;
}

// Control points at one and two thirds of the way make a cubic Bezier run straight at constant
// speed: from 0 to 9 they are 3 and 6. The last key starts no segment, so its control points are
// left alone.
void straight(scenefile::Track3& track)
{
    for (std::size_t i = 0; i + 1 < track.keys.size(); ++i) {
        const D3DXVECTOR3 a = track.keys[i].value, b = track.keys[i + 1].value;
        track.keys[i].control1 = a + (b - a) * (1.0f / 3.0f);
        track.keys[i].control2 = a + (b - a) * (2.0f / 3.0f);
    }
}

void vectorTrack(const aiVectorKey* keys, unsigned count, double ticksPerMs, scenefile::Track3& track,
    D3DXVECTOR3& base, bool& merged)
{
    // A single key is a constant, so it goes to the base value and the track stays empty. With no
    // keys at all, base and track are both left as they were.
    if (count == 1) {
        base = toVector(keys[0].mValue);
        return;
    }
    for (const auto& [t, key] : keyTimes(keys, count, ticksPerMs, merged))
        track.keys.push_back(Key3 { t, 0, toVector(key->mValue), {}, {} });
    straight(track);
}

// Spherical interpolation is resampled into Euler keys close enough to follow it;
// angles are unwrapped so that no segment turns the long way round.
void rotationTrack(
    const aiNodeAnim& channel, double ticksPerMs, float maxStep, scenefile::Track3& track, bool& merged)
{
    const auto keys = keyTimes(channel.mRotationKeys, channel.mNumRotationKeys, ticksPerMs, merged);
    // Holds the angles of the last key and is passed to the next conversion as its reference, so
    // keys have to be added in time order.
    D3DXVECTOR3 previous(0, 0, 0);
    auto add = [&](std::int32_t t, const aiQuaternion& q) {
        previous = eulerFromMatrix(rotationMatrix(q), previous);
        if (track.keys.empty() || t > track.keys.back().time)
            track.keys.push_back(Key3 { t, 0, previous, {}, {} });
    };
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const aiQuaternion& q0 = keys[k].second->mValue;
        add(keys[k].first, q0);
        if (k + 1 == keys.size())
            break;
        const aiQuaternion& q1 = keys[k + 1].second->mValue;
        // A quaternion and its negative are the same rotation, so the absolute dot product
        // measures the shorter turn. The cap at 1 keeps rounding from pushing acos out of its
        // domain.
        const float dot = std::fabs(q0.x * q1.x + q0.y * q1.y + q0.z * q1.z + q0.w * q1.w);
        const float angle = 2.0f * std::acos(std::min(1.0f, dot));
        // A 90 degree turn with a 25 degree limit gives 3.6, so 4 steps and 3 keys in between.
        // Equal rotations give 0, raised to 1 step and no extra keys. `maxStep` must be above
        // zero.
        const int steps = std::max(1, int(std::ceil(angle / maxStep)));
        const std::int32_t t0 = keys[k].first, t1 = keys[k + 1].first;
        for (int s = 1; s < steps; ++s) {
            const std::int32_t t = t0 + std::int32_t(std::llround(double(t1 - t0) * s / steps));
            // On short spans, rounded times can fall on either end, which the real keys already
            // hold. Repeats between the ends are turned away in `add`.
            if (t <= t0 || t >= t1)
                continue;
            aiQuaternion q;
            // The fraction comes from the rounded time rather than s / steps, so the rotation
            // matches the moment its key is stored at.
            aiQuaternion::Interpolate(q, q0, q1, float(t - t0) / float(t1 - t0));
            add(t, q);
        }
    }
    straight(track);
}

} // namespace

void setBaseRotation(BaseTransform& base, aiQuaternion q)
{
    q.Normalize();
    // Negating all four parts leaves the rotation unchanged, and a w of zero or more keeps the
    // angle between 0 and pi.
    if (q.w < 0) {
        q.w = -q.w;
        q.x = -q.x;
        q.y = -q.y;
        q.z = -q.z;
    }
    const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // With almost no rotation the division below would have next to nothing to divide by, so axis
    // and angle are both stored as zero.
    if (s < 1e-7f) {
        base.axis = D3DXVECTOR3(0, 0, 0);
        base.angle = 0.0f;
        return;
    }
    base.axis = D3DXVECTOR3(q.x / s, q.y / s, q.z / s);
    base.angle = 2.0f * std::atan2(s, q.w);
}

void importChannel(const aiNodeAnim& channel, double ticksPerMs, float maxRotationStep,
    scenefile::ObjectRecord& object, bool& merged)
{
    vectorTrack(channel.mPositionKeys, channel.mNumPositionKeys, ticksPerMs, object.tm.position,
        object.base.position, merged);
    vectorTrack(channel.mScalingKeys, channel.mNumScalingKeys, ticksPerMs, object.tm.scale, object.base.scale,
        merged);
    // As with positions and scales, a lone rotation key becomes the base value and only two or
    // more make a track.
    if (channel.mNumRotationKeys > 1)
        rotationTrack(channel, ticksPerMs, maxRotationStep, object.tm.rotation, merged);
    else if (channel.mNumRotationKeys == 1)
        setBaseRotation(object.base, channel.mRotationKeys[0].mValue);
}
