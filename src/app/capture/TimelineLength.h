// How long a loaded timeline runs: until its last event has run and the last
// effect started in a slot has expired. The capture's progress line and the
// benchmark's ratio use it; a slot left hidden keeps the real demo going
// longer, which this estimate does not know.
#pragma once

#include "script/ScriptEvent.h"

#include <cstdint>

std::int32_t timelineLength(const ScriptEventList& events);
