// GLSL sources of the fixed-function pipeline (specialised by #defines from the keys).
#pragma once

namespace gl {
extern const char* const kVertexSource;
extern const char* const kFragmentSource;
// The geometry stage of programs whose texture coordinates wrap (WRAP_PRIMITIVE != 0).
extern const char* const kGeometrySource;
// Per-stage templates, expanded for every stage in place of the line naming them:
// STAGE_COORDINATES_PRETRANSFORMED, STAGE_COORDINATES (vertex), STAGE_UNWRAP (geometry),
// STAGE_SAMPLERS and STAGE_CASCADE (fragment).
extern const char* const kPretransformedCoordinateTemplate;
extern const char* const kCoordinateTemplate;
extern const char* const kUnwrapTemplate;
extern const char* const kSamplerTemplate;
extern const char* const kStageTemplate;
} // namespace gl
