// Assimp's node animation turned into transform tracks: linear positions and scales
// as straight Bezier segments, spherical rotations resampled into Euler keys.
#pragma once

#include "scene/SceneWriter.h"

#include <assimp/quaternion.h>

struct aiNodeAnim;

// Axis and angle as the scene file stores them.
void setBaseRotation(BaseTransform& base, aiQuaternion q);

// One channel's keys onto an object's tracks; `ticksPerMs` converts the channel's times.
// `merged` is set when keys closer than a millisecond had to be merged.
void importChannel(const aiNodeAnim& channel, double ticksPerMs, float maxRotationStep,
    scenefile::ObjectRecord& object, bool& merged);
