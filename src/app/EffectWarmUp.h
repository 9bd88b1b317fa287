// Draws every effect the timeline starts once while the demo loads, so that the
// driver builds the shader programs and pipeline variants the demo needs then,
// not on the frame that first shows each effect.
#pragma once

#include "render/RenderContext.h"
#include "script/ScriptEvent.h"

// Each effect draws at the local time its start command shows it first, into the
// target it starts in, in a frame of its own that is never presented. Afterwards
// every off-screen target and the back buffer are cleared to black, so that no
// picture of the warm-up is seen. Effects keep what they built for that time, as
// after a drawn frame: a scene's pose and particles go on from there.
void warmUpEffects(const RenderContext& context, const ScriptEventList& events);
