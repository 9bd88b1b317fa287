// The Scroll effect's ribbon.
#include "effects/ScrollRibbon.h"

#include <cmath>

// Works out the bend and height of one ribbon page from the scroll position; the phase grows 75
// degrees per page, so row 9 of a page and row 0 of the next share an angle and the pages join
// without a kink.
float ribbonTwist(double position, std::int64_t index, int row)
{
    const double phase = (position + static_cast<double>(index) + row / 9.0) * 1.3089969;
    return static_cast<float>(0.5235988 * std::sin(phase));
}

void buildRibbon(double position, std::int64_t index, RibbonGrid& out)
{
    for (int i = 0; i < ribbonSide; ++i) {
        const float t = ribbonTwist(position, index, i);
        const float c = std::cos(t), s = std::sin(t);
        const float y = -static_cast<float>(i) * 10.0f / 9.0f;
        for (int j = 0; j < ribbonSide; ++j) {
            const float across = -5.0f + static_cast<float>(j) * 10.0f / 9.0f;
            out[std::size_t(i * ribbonSide + j)] = RibbonVertex { 5.0f + across * c, y, across * s, 0.0f,
                0.0f, 1.0f, static_cast<float>(j) / 9.0f, static_cast<float>(i) / 9.0f };
        }
    }
}

float ribbonTop(double position, std::int64_t index)
{
    // At position 2.5, page 2 has its top at 10 and page 3 at 0, which is also page 2's lower
    // edge.
    return static_cast<float>((position - static_cast<double>(index)) * 10.0 + 5.0);
}
