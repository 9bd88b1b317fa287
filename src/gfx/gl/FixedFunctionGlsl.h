// GLSL sources of the fixed-function pipeline (specialised by #defines from the keys).
#pragma once

namespace gl {
extern const char* const kVertexSource;
extern const char* const kFragmentSource;
extern const char* const kStageTemplate;
} // namespace gl
