// The deformations, their envelope and the grid.
#include "effects/DeformGrid.h"

#include <cmath>
#include <cstdlib>

// Turns a column count, a viewport and one frame's deformation into screen-space vertices.
// deformGridSize comes first, and its result must carry no problem before it goes to
// buildDeformVertices, which divides by rows - 1 and columns - 1. That function asks deformPoint
// where each grid point moves and lets clampToEdges hold the border in place. deformEnvelope
// stands apart: its factor scales the strength the caller puts into the DeformFrame. Nothing is
// kept between calls.
GridSize deformGridSize(std::int32_t columns, float width, float height)
{
    GridSize size;
    // Negated comparisons, so that a side that is not a number counts as empty too.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        size.problem = GridProblem::emptyViewport;
        return size;
    }
    if (columns < 2) {
        size.problem = GridProblem::tooFewColumns;
        return size;
    }
    float aspect = width / height;
    // For example, 32 columns on 800 x 400 give an aspect of 2, hence 16 rows and 512 vertices.
    float rows = std::trunc(static_cast<float>(columns) / aspect);
    size.columns = columns;
    if (rows < 2.0f) {
        size.problem = GridProblem::tooFewRows;
        size.rows = static_cast<int>(rows);
        return size;
    }
    // Checked in floating point first: the row count may not fit an integer.
    if (static_cast<double>(rows) * columns > static_cast<double>(maxDeformVertices)) {
        size.problem = GridProblem::tooManyVertices;
        // The cap keeps the cast defined, since a tall, very narrow viewport can give a row count
        // beyond the range of int.
        size.rows = rows < 65536.0f ? static_cast<int>(rows) : 65536;
        return size;
    }
    size.rows = static_cast<int>(rows);
    return size;
}

float deformEnvelope(std::int64_t a, std::int64_t span, std::int32_t fadeIn, std::int32_t fadeOut)
{
    // In 64 bits: |INT32_MIN| and the span of a long effect do not fit 32.
    const std::int64_t in = std::llabs(std::int64_t(fadeIn)), out = std::llabs(std::int64_t(fadeOut));
    float level = 0.0f;
    if (a > 0 && a < span) {
        // With a span of 1000, a fade-in of 200 and a fade-out of 300, a = 50 gives 0.25 and a =
        // 850 gives 150 / 300 = 0.5. Where the fades overlap the fade-in wins. A fade of 0 never
        // reaches its division.
        if (a < in)
            level = static_cast<float>(static_cast<double>(a) / static_cast<double>(in));
        else if (a > span - out)
            level = static_cast<float>(static_cast<double>(span - a) / static_cast<double>(out));
        else
            level = 1.0f;
    }
    return fadeIn < 0 ? 1.0f - level : level;
}

DeformedPoint deformPoint(const DeformFrame& frame, float k, float g, float e, float f)
{
    // Both offsets are in viewport widths, so r is a true distance on screen; multiplying by e
    // later turns the vertical one back into a fraction of the height.
    const float lx = k - 0.5f, ly = (g - 0.5f) * f;
    const float r = std::sqrt(lx * lx + ly * ly);
    const float a = frame.strength;
    switch (frame.kind) {
    case deformWave:
        return { k + a * std::sin(k * frame.waveNumber * e + frame.phaseX + frame.timePhase),
            g + a * std::sin(g * frame.waveNumber + frame.phaseY + frame.timePhase) };
    case deformRipple: {
        // The grid's exact centre has no direction to move in: it stays.
        if (r == 0.0f)
            return { k, g };
        // Scaling by m moves the point along its own ray from the centre by a * sin(...), which is
        // why r must not be 0 here.
        const float m = 1.0f + a * std::sin(r * frame.waveNumber + frame.timePhase) / r;
        return { lx * m + 0.5f, e * ly * m + 0.5f };
    }
    case deformSwirl: {
        // The turn is full at the centre and fades to nothing at r = 0.5; at r = 0.25 the point
        // turns by half the angle.
        const float weight = std::fmax(1.0f - 2.0f * r, 0.0f);
        const float t = weight * frame.angle;
        const float c = std::cos(t), s = std::sin(t);
        return { lx * c - ly * s + 0.5f, e * (lx * s + ly * c) + 0.5f };
    }
    case deformBulge: {
        if (r == 0.0f)
            return { k, g };
        const float weight = std::fmax(1.0f - 2.0f * r, 0.0f);
        const float m = 1.0f + a * std::sqrt(weight) / r;
        return { lx * m + 0.5f, e * ly * m + 0.5f };
    }
    default:
        return { k, g };
    }
}

namespace {
// A deformed offset on one axis, with the grid's first and last vertex held on the edges
// and everything else kept inside. A value that is not a number goes to the first edge.
float clampToEdges(float offset, float extent, int index, int last)
{
    if (!(offset >= 0.0f) || index == 0)
        return 0.0f;
    if (offset > extent || index == last)
        return extent;
    return offset;
}
}

void buildDeformVertices(const DeformFrame& frame, const GridSize& size, const DeformArea& area,
    std::vector<OverlayTexturedVertex>& out)
{
    const int columns = size.columns, rows = size.rows;
    out.resize(static_cast<std::size_t>(size.vertices()));
    const float e = area.width / area.height, f = area.height / area.width;
    OverlayTexturedVertex* vertex = out.data();
    for (int i = 0; i < rows; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(rows - 1);
        for (int j = 0; j < columns; ++j, ++vertex) {
            const float k = static_cast<float>(j) / static_cast<float>(columns - 1);
            const DeformedPoint moved = deformPoint(frame, k, g, e, f);
            const float px = clampToEdges(moved.u * area.width, area.width, j, columns - 1);
            // Clamping is done in pixels relative to the viewport. The half pixel taken off below
            // lines texels up with pixels, whose centres lie on whole coordinates in Direct3D 8.
            const float py = clampToEdges(moved.s * area.height, area.height, i, rows - 1);
            *vertex
                = { area.x + px - 0.5f, area.y + py - 0.5f, 1.0f, 1.0f, k * area.sourceU, g * area.sourceV };
        }
    }
}
