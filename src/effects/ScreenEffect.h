// What the 2D effects share: selecting the effect's render target and the rectangle
// of its viewport in screen pixels.
#pragma once

#include "gfx/d3d8.h"
#include "render/RenderContext.h"

#include <cstdint>

// Selects render target `target` (no clear of its own; the once-per-frame clear
// happens when due) and returns its viewport as (left, top, right, bottom). For an
// index that names no target, the viewport in force stays and is returned.
RECT selectTargetViewport(const RenderContext& context, std::int32_t target);
