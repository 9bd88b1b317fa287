// Keyframe controllers: reading, Bezier evaluation with the cached segment, hold
// keys, kind errors, and the transform controller's two forms.
#include "gfx/ComPtr.h"
#include "scene/Controllers.h"
#include "scene/SceneReader.h"
#include "scene/SceneWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace scenefile;

namespace {

// Reads a track and checks that the controller took the bytes to the end, neither stopping short
// nor leaving some over. The default has its own type parameter because it is a float for
// Controller1D and a D3DXVECTOR3 for Controller3D. The tests pass the written bytes as a
// temporary, which is gone when this returns, so each later evaluate call works without them.
template <typename Controller, typename Default>
void readFrom(Controller& controller, const std::vector<std::uint8_t>& bytes, Default defaultValue)
{
    SceneReader reader(bytes.data(), bytes.size());
    controller.read(reader, defaultValue);
    EXPECT_EQ(reader.position(), bytes.size());
}

// Returns the text thrown by the read, or an empty string if the read succeeds. An exception of
// another type is not caught here and fails the calling test. Unlike readFrom, this does not check
// how far the reader got.
std::string errorOf(const std::vector<std::uint8_t>& bytes, bool threeD)
{
    try {
        SceneReader reader(bytes.data(), bytes.size());
        if (threeD)
            Controller3D().read(reader, D3DXVECTOR3(0, 0, 0));
        else
            Controller1D().read(reader, 0.0f);
    } catch (const char* text) {
        return text;
    }
    return "";
}

// From value 0 at time 0 to value 3 at time 1000, so evaluate(t) should give 3 * t / 1000. The
// flags go to the first key, which starts the one segment; the second key's controls lie past the
// end of the curve and have no effect.
Track1 line(std::uint8_t firstFlags = 0)
{
    // Control values at a third and two thirds: the curve is a straight line.
    return Track1 { { Key1 { 0, firstFlags, 0.0f, 1.0f, 2.0f }, Key1 { 1000, 0, 3.0f, 0.0f, 0.0f } } };
}

} // namespace

// Inside the segment 500 gives 1.5 and 250 gives 0.75. Outside it the curve is clamped, not
// extended: -10 gives the first key's 0 and 5000 the last key's 3. The default of 7 must not show,
// as the track has keys.
TEST(Controller1D, StraightLineAndEnds)
{
    Controller1D c;
    readFrom(c, writeTrack1(line()), 7.0f);
    EXPECT_FLOAT_EQ(c.evaluate(500), 1.5f);
    EXPECT_FLOAT_EQ(c.evaluate(250), 0.75f);
    EXPECT_FLOAT_EQ(c.evaluate(-10), 0.0f);
    EXPECT_FLOAT_EQ(c.evaluate(1000), 3.0f);
    EXPECT_FLOAT_EQ(c.evaluate(5000), 3.0f);
}

// The flag on a key governs the segment that starts there. Without it, times 1 and 999 would give
// 0.003 and 2.997 from the line; with it both stay at 0, and the value jumps to 3 exactly at time
// 1000.
TEST(Controller1D, HoldKeyKeepsItsValueUntilTheNextKey)
{
    Controller1D c;
    readFrom(c, writeTrack1(line(keyHold)), 0.0f);
    EXPECT_FLOAT_EQ(c.evaluate(1), 0.0f);
    EXPECT_FLOAT_EQ(c.evaluate(999), 0.0f);
    EXPECT_FLOAT_EQ(c.evaluate(1000), 3.0f);
}

// A track without keys still reports one key after reading: the default takes its place, so
// evaluation needs no separate empty case.
TEST(Controller1D, NoKeysGivesTheDefaultAndOneKeyIsConstant)
{
    Controller1D none;
    readFrom(none, writeTrack1(Track1 {}), 4.5f);
    EXPECT_EQ(none.keyCount(), 1u);
    EXPECT_FLOAT_EQ(none.evaluate(-100), 4.5f);
    EXPECT_FLOAT_EQ(none.evaluate(100000), 4.5f);

    // The value 2 holds before, at and after the key's time 300. Neither the key's controls (9)
    // nor the default (4.5) may leak into the result.
    Controller1D one;
    readFrom(one, writeTrack1(Track1 { { Key1 { 300, 0, 2.0f, 9.0f, 9.0f } } }), 4.5f);
    EXPECT_FLOAT_EQ(one.evaluate(0), 2.0f);
    EXPECT_FLOAT_EQ(one.evaluate(300), 2.0f);
    EXPECT_FLOAT_EQ(one.evaluate(900), 2.0f);
}

TEST(Controller1D, MidpointOfFlatControlsAndBackwardTimes)
{
    // Values 0 and 1, controls 0 and 0: c3 = 1, the rest 0, so u = 0.5 gives 0.125.
    Track1 track;
    // Six keys at times 0 to 500 with values 0, 1, 0, 1, 0, 1: five segments of length 100, rising
    // and falling in turn.
    for (int k = 0; k < 6; ++k)
        track.keys.push_back(Key1 { k * 100, 0, float(k % 2), 0.0f, 0.0f });
    Controller1D c;
    readFrom(c, writeTrack1(track), 0.0f);
    EXPECT_FLOAT_EQ(c.evaluate(50), 0.125f);

    // The same times are sampled upwards and then downwards. The results must agree, because the
    // segment remembered from the previous call may speed up the search but must not change the
    // answer.
    std::vector<float> forward, backward;
    for (int t = 0; t <= 500; t += 7)
        forward.push_back(c.evaluate(t));
    // 500 % 7 is 3, so this starts at 497, the last time the forward loop reached. Starting at 500
    // would sample different times and the pairs below would not match.
    for (int t = 500 - 500 % 7; t >= 0; t -= 7)
        backward.push_back(c.evaluate(t));
    ASSERT_EQ(forward.size(), backward.size());
    for (std::size_t i = 0; i < forward.size(); ++i)
        EXPECT_FLOAT_EQ(forward[i], backward[backward.size() - 1 - i]) << "time " << i * 7;

    // Jumps across several segments in both directions land on the right one:
    // rising segments give u^3 and falling ones (1-u)^3.
    EXPECT_FLOAT_EQ(c.evaluate(425), 0.015625f);
    // Time 125 is a quarter into the falling segment from 100 to 200, so 0.75^3 = 0.421875. Time
    // 225 is a quarter into a rising one, so 0.25^3 = 0.015625.
    EXPECT_FLOAT_EQ(c.evaluate(125), 0.421875f);
    EXPECT_FLOAT_EQ(c.evaluate(225), 0.015625f);
    EXPECT_FLOAT_EQ(c.evaluate(325), 0.421875f);
}

// The first byte is the kind: 0 for a 1D track, 1 for a 3D one. The two readers differ in when
// they judge it. The 1D reader wants the two count bytes first, so a wrong kind in cut data is
// reported as damage; the 3D reader rejects a wrong kind even when that byte is the only one.
TEST(Controller1D, KindAndDamageErrors)
{
    // Kind 1 with both count bytes present: the kind error; with one: damaged data.
    EXPECT_EQ(errorOf({ 1, 0, 0 }, false), "Invalid 1D controller");
    EXPECT_EQ(errorOf({ 1, 0 }, false), "Damaged data");
    EXPECT_EQ(errorOf({ 0, 2, 0, 0, 0, 0, 0 }, false), "Damaged data"); // times cut short
    auto partialKeys = writeTrack1(line());
    partialKeys.pop_back();
    EXPECT_EQ(errorOf(partialKeys, false), "Damaged data");
    EXPECT_EQ(errorOf({ 0 }, true), "Invalid 3D controller");
    EXPECT_EQ(errorOf({ 1, 1 }, true), "Damaged data");
}

// Two keys at the same time would leave a segment of length zero, for which no position between
// its ends can be computed, and falling times would break the search for a segment. Both are
// refused at reading, so evaluation can count on rising times.
TEST(Controller1D, KeyTimesMustRiseStrictly)
{
    const Track1 equal { { Key1 { 100, 0, 0, 0, 0 }, Key1 { 100, 0, 1, 0, 0 } } };
    const Track1 falling { { Key1 { 100, 0, 0, 0, 0 }, Key1 { 50, 0, 1, 0, 0 } } };
    EXPECT_EQ(errorOf(writeTrack1(equal), false), "Damaged data");
    EXPECT_EQ(errorOf(writeTrack1(falling), false), "Damaged data");
    Track3 falling3;
    falling3.keys = { Key3 { 10 }, Key3 { 5 } };
    EXPECT_EQ(errorOf(writeTrack3(falling3), true), "Damaged data");
}

// One key list carries the three components together. The first segment has its controls at
// thirds, so each component moves in a straight line: at 500 half of (3, 6, -3). The default (9,
// 9, 9) must not appear anywhere.
TEST(Controller3D, CombinedKeysFollowTheBezierCurve)
{
    Track3 track;
    track.keys = {
        Key3 { 0, 0, { 0, 0, 0 }, { 1, 2, -1 }, { 2, 4, -2 } },
        Key3 { 1000, 0, { 3, 6, -3 }, {}, {} },
        Key3 { 2000, keyHold, { 5, 5, 5 }, {}, {} },
        Key3 { 3000, 0, { 7, 7, 7 }, {}, {} },
    };
    Controller3D c;
    readFrom(c, writeTrack3(track), D3DXVECTOR3(9, 9, 9));
    EXPECT_FALSE(c.isConstant());
    const D3DXVECTOR3 mid = c.evaluate(500);
    EXPECT_FLOAT_EQ(mid.x, 1.5f);
    EXPECT_FLOAT_EQ(mid.y, 3.0f);
    EXPECT_FLOAT_EQ(mid.z, -1.5f);
    EXPECT_FLOAT_EQ(c.evaluate(2999).x, 5.0f); // hold
    EXPECT_FLOAT_EQ(c.evaluate(3000).y, 7.0f);
    EXPECT_FLOAT_EQ(c.evaluate(250).y, 1.5f); // backward again
    EXPECT_FLOAT_EQ(c.evaluate(-5).z, 0.0f);
}

// Keys are read and evaluated in place: every value must lie where its type may be
// read. Keys laid out as in the file (packed) put them at odd addresses, which is
// undefined behaviour on every scene load.
TEST(Controller3D, KeyValuesLieAtAlignedAddresses)
{
    Track3 track;
    track.keys = {
        Key3 { 0, 0, { 1, 2, 3 }, { 4, 5, 6 }, { 7, 8, 9 } },
        Key3 { 100, keyHold, { 3, 2, 1 }, {}, {} },
        Key3 { 200, 0, { 0, 0, 0 }, {}, {} },
    };
    Controller3D c;
    readFrom(c, writeTrack3(track), D3DXVECTOR3(0, 0, 0));
    Controller1D d;
    readFrom(d, writeTrack1(line()), 0.0f);
    auto aligned = [](const void* address, std::size_t alignment) {
        return reinterpret_cast<std::uintptr_t>(address) % alignment == 0;
    };
    // Guards the loop below, which would pass without looking at anything if the list were empty.
    ASSERT_EQ(c.keys.size(), 3u);
    for (const Key3D& key : c.keys)
        for (const D3DXVECTOR3* v : { &key.value, &key.control1, &key.control2 })
            EXPECT_TRUE(aligned(v, alignof(D3DXVECTOR3))) << "key " << (&key - c.keys.data());
    for (const Key1D& key : d.keys)
        for (const float* v : { &key.value, &key.control1, &key.control2 })
            EXPECT_TRUE(aligned(v, alignof(float))) << "key " << (&key - d.keys.data());
}

// With separate tracks each component follows its own rules: x is animated, y has no keys and z
// has one. One component with two keys is enough to make the whole controller not constant.
TEST(Controller3D, SeparateComponentsAndConstancy)
{
    Track3 track;
    track.separate = true;
    track.x = line();
    track.z = Track1 { { Key1 { 0, 0, 4.0f, 0, 0 } } };
    Controller3D c;
    readFrom(c, writeTrack3(track), D3DXVECTOR3(1, 2, 3));
    EXPECT_FALSE(c.combined);
    EXPECT_FALSE(c.isConstant());
    const D3DXVECTOR3 v = c.evaluate(500);
    EXPECT_FLOAT_EQ(v.x, 1.5f);
    EXPECT_FLOAT_EQ(v.y, 2.0f); // no keys: the default's component
    EXPECT_FLOAT_EQ(v.z, 4.0f);

    // One key in y and none in x and z: no component can change, so the controller counts as
    // constant.
    Track3 flat;
    flat.separate = true;
    flat.y = Track1 { { Key1 { 0, 0, 4.0f, 0, 0 } } };
    Controller3D constant;
    readFrom(constant, writeTrack3(flat), D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(constant.isConstant());

    // The combined form without keys behaves like the 1D one: constant, and equal to the default
    // at any time.
    Controller3D empty;
    readFrom(empty, writeTrack3(Track3 {}), D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(empty.isConstant());
    EXPECT_FLOAT_EQ(empty.evaluate(77).z, 3.0f);
}

namespace {

// Applies the controller to a new matrix stack, whose top starts as the identity, so the result is
// the controller's own contribution. The roll is written only when euler is false and a pointer is
// given.
D3DXMATRIX applyTo(TmController& tm, std::int32_t time, bool euler, float* roll = nullptr)
{
    // Held by a smart pointer: the apply calls may throw.
    ComPtr<ID3DXMatrixStack> owner;
    D3DXCreateMatrixStack(0, owner.addressOf());
    ID3DXMatrixStack* stack = owner.get();
    if (euler)
        tm.applyEuler(stack, time);
    else if (roll)
        *roll = tm.applyRoll(stack, time);
    else
        tm.applyRoll(stack, time);
    // Returned by value: GetTop points into the stack, which is released when owner goes out of
    // scope.
    return *stack->GetTop();
}

void expectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "row " << r << " column " << c;
}

// The same flag chooses how the tracks are written and in which form they are read. The two must
// agree, since the position check expects the bytes to be used up exactly.
void readTm(TmController& tm, const TransformTracks& tracks, const BaseTransform& base, bool rollForm)
{
    const auto bytes = writeTransform(tracks, rollForm);
    SceneReader reader(bytes.data(), bytes.size());
    tm.read(reader, base, rollForm ? TmController::Form::Roll : TmController::Form::Euler);
    EXPECT_EQ(reader.position(), bytes.size());
}

} // namespace

// A rotation track with a single key does not count as animation: its angle of 3 is dropped and
// the base's axis and angle are used at any time.
TEST(TmController, ConstantEulerRotationUsesTheBaseAxisAndAngle)
{
    BaseTransform base;
    base.position = D3DXVECTOR3(1, 2, 3);
    base.axis = D3DXVECTOR3(0, 0, 1);
    base.angle = float(M_PI / 2);
    base.scale = D3DXVECTOR3(2, 2, 2);
    TransformTracks tracks;
    tracks.rotation.keys = { Key3 { 0, 0, { 3, 0, 0 } } }; // one key: ignored
    TmController tm;
    readTm(tm, tracks, base, false);
    EXPECT_EQ(tm.rotationMode, TmController::RotationMode::Constant);

    // S * Rz(90) * T: the x axis of the object goes to +y, twice as long.
    D3DXMATRIX expected, s, r, t;
    D3DXMatrixScaling(&s, 2, 2, 2);
    D3DXMatrixRotationZ(&r, float(M_PI / 2));
    D3DXMatrixTranslation(&t, 1, 2, 3);
    expected = s * r * t;
    expectMatrixNear(applyTo(tm, 1234, true), expected);
    // No Euler angle was evaluated, so the remembered angle is still 0.
    EXPECT_FLOAT_EQ(tm.lastAngle, 0.0f);
}

// Two keys switch the controller to Euler mode. Vectors are rows here, so in rx * rz * ry the x
// rotation acts first, then z, then y. The angle remembered is the x component, 0.5.
TEST(TmController, AnimatedEulerRotationOrderAndLastAngle)
{
    TransformTracks tracks;
    tracks.rotation.keys = { Key3 { 0, 0, { 0.5f, 0.25f, -0.75f } }, Key3 { 1000, 0, { 1, 1, 1 } } };
    TmController tm;
    readTm(tm, tracks, BaseTransform {}, false);
    EXPECT_EQ(tm.rotationMode, TmController::RotationMode::Euler);

    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, 0.5f);
    D3DXMatrixRotationY(&ry, 0.25f);
    D3DXMatrixRotationZ(&rz, -0.75f);
    expectMatrixNear(applyTo(tm, 0, true), rx * rz * ry);
    EXPECT_FLOAT_EQ(tm.lastAngle, 0.5f);
    EXPECT_THROW(applyTo(tm, 0, false), const char*);
    // Applied a second time to compare the text, which EXPECT_THROW cannot show. The text names
    // the rotation the controller holds, not the call that was made.
    try {
        applyTo(tm, 0, false);
    } catch (const char* text) {
        EXPECT_STREQ(text, "TM controller cannot apply euler rotation because it is improperly used");
    }
}

TEST(TmController, RollForm)
{
    BaseTransform base;
    base.position = D3DXVECTOR3(4, 5, 6);
    TransformTracks single;
    single.roll.keys = { Key1 { 0, 0, 2.5f } };
    TmController constant;
    readTm(constant, single, base, true);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    float roll = -1.0f;
    const D3DXMATRIX top = applyTo(constant, 100, false, &roll);
    EXPECT_FLOAT_EQ(roll, 0.0f); // a single roll key gives no roll at all
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 4, 5, 6);
    expectMatrixNear(top, t);

    // An animated roll is returned to the caller and remembered in lastAngle, but is not put into
    // the matrix, which stays the plain translation t. At time 500 the line gives 1.5.
    TransformTracks animated;
    animated.roll = line();
    animated.scale.keys = { Key3 { 0, 0, { 3, 3, 3 } } }; // read but never applied
    TmController rolling;
    readTm(rolling, animated, base, true);
    EXPECT_EQ(rolling.rotationMode, TmController::RotationMode::Roll);
    expectMatrixNear(applyTo(rolling, 500, false, &roll), t);
    EXPECT_FLOAT_EQ(roll, 1.5f);
    EXPECT_FLOAT_EQ(rolling.lastAngle, 1.5f);
    try {
        applyTo(rolling, 0, true);
        // Needed because no EXPECT_THROW stands beside this try: without it a call that did not
        // throw would pass unnoticed.
        ADD_FAILURE() << "applyEuler on a rolling controller did not throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "TM controller cannot apply roll rotation because it is improperly used");
    }
}

// Without keys and with a default base, a read controller leaves the stack's identity as it is.
// The unread one is only asked for its mode and is never applied.
TEST(TmController, DefaultStateIsIdentity)
{
    TmController tm;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Scale defaults to (0,0,0) until read: only a read controller scales by the base.
    BaseTransform base;
    TmController read;
    readTm(read, TransformTracks {}, base, false);
    expectMatrixNear(applyTo(read, 0, true), identity);
    EXPECT_EQ(tm.rotationMode, TmController::RotationMode::Euler);
}
