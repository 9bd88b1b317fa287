// Grid triangle lists.
#include "effects/GridIndices.h"

// Walks the cells row by row and appends six indices for each, after emptying the list, so a grid
// without cells yields none.
void buildGridIndices(int columns, int rows, std::vector<std::uint16_t>& out)
{
    out.clear();
    if (columns < 2 || rows < 2)
        return;
    out.reserve(std::size_t(rows - 1) * std::size_t(columns - 1) * 6);
    for (int r = 1; r < rows; ++r) {
        const int below = r * columns, above = (r - 1) * columns;
        for (int c = 1; c < columns; ++c) {
            // With 3 columns, the first cell gives (3, 0, 1) and (3, 1, 4), sharing the diagonal
            // 3-1.
            const std::uint16_t triangles[6] = {
                std::uint16_t(below + c - 1),
                std::uint16_t(above + c - 1),
                std::uint16_t(above + c),
                std::uint16_t(below + c - 1),
                std::uint16_t(above + c),
                std::uint16_t(below + c),
            };
            out.insert(out.end(), triangles, triangles + 6);
        }
    }
}
