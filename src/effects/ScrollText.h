// The text of a Scroll effect laid out once, when the script loads: lines centred in a
// 512-pixel column, one below the other, measured with the effect's font.
#pragma once

#include "gfx/d3dx8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr LONG scrollColumnWidth = 512;

struct ScrollLine {
    std::string text; // without its line end
    RECT rect; // in the column: x from 0 to 512, y downwards from the top of the text
};

// Each line runs up to the first CR or LF byte or the end of the text; then one CR and
// then one LF are skipped if present, so CR LF, a lone CR and a lone LF each end one
// line, and LF CR ends two. A line end at the very end starts no further line.
std::vector<std::string_view> splitScrollLines(std::string_view text);

// What the layout found wrong with a text; all of it is drawn anyway, as far as it goes.
struct ScrollTextFindings {
    static constexpr std::size_t none = std::size_t(-1);
    // Offset of the first byte that is no character of the font's code page (a control
    // byte other than CR, LF and tab, or a byte the code page leaves undefined).
    std::size_t firstStrangeByte = none;
    // Number (from 1) of the first line wider than the column; its ends are cut off.
    std::size_t firstWideLine = 0;
    // Lines left out because the text grew taller than the column's coordinates reach.
    std::size_t linesDropped = 0;
};

struct ScrollLayout {
    std::vector<ScrollLine> lines; // the non-empty lines, top to bottom
    LONG emptyLineHeight = 0; // the height of "X", which an empty line takes
    ScrollTextFindings findings;
};

// Lays the text out with `font` (measured with DT_CALCRECT | DT_SINGLELINE): every
// non-empty line centred in the column with the column's arithmetic-shift rounding,
// each below the previous one, an empty line taking the height of "X".
ScrollLayout layoutScrollText(std::string_view text, ID3DXFont& font);
