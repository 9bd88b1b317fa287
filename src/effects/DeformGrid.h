// The grid of the DeformTarget effect: its size on a viewport, the strength envelope
// over the effect's life, and the screen positions of its vertices in one frame.
#pragma once

#include "gpu/Overlay.h"

#include <cstdint>
#include <vector>

// The deformations by their script numbers; any other number leaves the grid flat.
enum DeformKind : std::int32_t { deformWave = 0, deformRipple = 1, deformSwirl = 2, deformBulge = 3 };

// The index buffer is 16-bit.
constexpr std::int64_t maxDeformVertices = 65535;

enum class GridProblem { none, emptyViewport, tooFewColumns, tooFewRows, tooManyVertices };

struct GridSize {
    int columns = 0;
    int rows = 0;
    GridProblem problem = GridProblem::none;
    std::int64_t vertices() const { return std::int64_t(columns) * rows; }
    std::int64_t triangles() const { return std::int64_t(columns - 1) * (rows - 1) * 2; }
};

// `columns` vertices per row over a viewport of width x height pixels, and as many rows
// as keep the cells about square: the integer part of columns / (width / height), in
// single precision as the grid has always been sized.
GridSize deformGridSize(std::int32_t columns, float width, float height);

// The strength factor at local time a of an effect lasting `span` ms: 0 outside
// (0, span), rising over |fadeIn| ms, falling over the last |fadeOut| ms, 1 between;
// a negative fadeIn turns the whole envelope upside down (1 - factor).
float deformEnvelope(std::int64_t a, std::int64_t span, std::int32_t fadeIn, std::int32_t fadeOut);

// What one frame's deformation depends on.
struct DeformFrame {
    std::int32_t kind = deformWave;
    float strength = 0; // amplitude times the envelope
    float angle = 0; // the strength in radians (the swirl's)
    float timePhase = 0; // local time * 2 pi / period
    float waveNumber = 0; // 2 pi / wavelength
    float phaseX = 0, phaseY = 0;
};

// Where the grid goes: the destination viewport in pixels, and the part of the source
// texture that holds the picture (viewport size / texture size).
struct DeformArea {
    float x = 0, y = 0, width = 0, height = 0;
    float sourceU = 1, sourceV = 1;
};

struct DeformedPoint {
    float u, s; // fractions of the viewport's width and height
};

// Where the undeformed grid point (k, g) (fractions of the viewport) moves to, with
// e = width / height and f = height / width.
DeformedPoint deformPoint(const DeformFrame& frame, float k, float g, float e, float f);

// Fills the rows x columns vertices of the grid row by row. Border vertices stay on the
// viewport's edges; interior vertices pushed outside are clamped to them. Texture
// coordinates follow the undeformed grid.
void buildDeformVertices(const DeformFrame& frame, const GridSize& size, const DeformArea& area,
    std::vector<OverlayTexturedVertex>& out);
