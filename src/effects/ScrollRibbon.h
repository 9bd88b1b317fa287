// The bent grid a Scroll page is drawn on: 10 x 10 vertices over a page 10 units
// square, each row turned about the page's vertical centre line by its own angle, which
// changes with the scroll position so that the ribbon twists back and forth.
#pragma once

#include <array>
#include <cstdint>

struct RibbonVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(RibbonVertex) == 32);

constexpr int ribbonSide = 10; // vertices per row and per column
using RibbonGrid = std::array<RibbonVertex, ribbonSide * ribbonSide>;

// The twist angle of row i (0 to 9) of page `index` at scroll position p, radians:
// 30 degrees times the sine of 75 degrees per ninth of a page.
float ribbonTwist(double position, std::int64_t index, int row);

// The page's grid in its own space: row i at height -10i/9, column j at s = -5 + 10j/9
// from the centre line, placed at (5 + s cos t, -10i/9, s sin t); normals (0, 0, 1);
// texture coordinates (j/9, i/9).
void buildRibbon(double position, std::int64_t index, RibbonGrid& out);

// Height of the page's top edge in the view once placed: 10 (p - index) + 5. The page
// is moved by (-5, that height, 0).
float ribbonTop(double position, std::int64_t index);
