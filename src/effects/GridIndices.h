// Triangle lists over a regular grid of vertices stored row by row, as the grid
// effects draw them with 16-bit indices.
#pragma once

#include <cstdint>
#include <vector>

// Two triangles for each cell of a grid of `columns` x `rows` vertices, for every row r
// from 1 and column c from 1: (rN + c - 1, (r - 1)N + c - 1, (r - 1)N + c) and
// (rN + c - 1, (r - 1)N + c, rN + c). The grid must have at most 65536 vertices.
void buildGridIndices(int columns, int rows, std::vector<std::uint16_t>& out);
