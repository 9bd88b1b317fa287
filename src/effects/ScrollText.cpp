// Splitting and laying out the Scroll effect's text.
#include "effects/ScrollText.h"

#include "gfx/CodePages.h"

#include <climits>

// Cuts a text into lines, measures the non-empty ones with the font and stacks them in a column.
// layoutScrollText drives this: it first scans the raw bytes for ones the font's character set
// lacks, then places the lines from top to bottom and notes oddities in the findings. The split
// lines are views into the caller's text, so that text must outlive them; the layout holds copies.
std::vector<std::string_view> splitScrollLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end;
        if (at < text.size() && text[at] == '\r')
            ++at;
        // For "a\r\n\nb" both tests fire after a, then only this one, giving a, an empty line and
        // b.
        if (at < text.size() && text[at] == '\n')
            ++at;
    }
    return lines;
}

namespace {
// Bytes a code page leaves undefined decode to themselves, in the C1 control range.
bool strangeByte(BYTE charSet, unsigned char byte)
{
    if (byte == '\t' || byte == '\r' || byte == '\n')
        return false;
    if (byte < 0x20 || byte == 0x7F)
        return true;
    if (byte < 0x80 || byte > 0x9F)
        return false;
    const char single = static_cast<char>(byte);
    const std::u32string decoded = decodeCodePage(charSet, std::string_view(&single, 1));
    return decoded.size() == 1 && decoded[0] >= 0x80 && decoded[0] <= 0x9F;
}

std::size_t firstStrangeByte(BYTE charSet, std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (strangeByte(charSet, static_cast<unsigned char>(text[i])))
            return i;
    return ScrollTextFindings::none;
}

BYTE charSetOf(ID3DXFont& font)
{
    LOGFONT logFont {};
    // If the font does not give its description, the default set is used, which is decoded as code
    // page 1252.
    return SUCCEEDED(font.GetLogFont(&logFont)) ? logFont.lfCharSet : BYTE(DEFAULT_CHARSET);
}
}

ScrollLayout layoutScrollText(std::string_view text, ID3DXFont& font)
{
    ScrollLayout layout;
    layout.findings.firstStrangeByte = firstStrangeByte(charSetOf(font), text);
    RECT measured { 0, 0, 0, 0 };
    font.DrawTextA("X", 1, &measured, DT_CALCRECT | DT_SINGLELINE, 0);
    layout.emptyLineHeight = measured.bottom - measured.top;

    // y in 64 bits: a text of millions of lines would run past the column's 32-bit
    // coordinates; the lines beyond them are dropped.
    std::int64_t y = 0;
    const std::vector<std::string_view> lines = splitScrollLines(text);
    for (std::size_t number = 0; number < lines.size(); ++number) {
        const std::string_view line = lines[number];
        if (line.empty()) {
            // An empty line is not stored and just moves y, since there is nothing to render.
            y += layout.emptyLineHeight;
            continue;
        }
        RECT rect { 0, 0, 0, 0 };
        if (line.size() <= std::size_t(INT_MAX))
            font.DrawTextA(line.data(), static_cast<INT>(line.size()), &rect, DT_CALCRECT | DT_SINGLELINE, 0);
        const LONG height = rect.bottom - rect.top;
        if (y + height > INT32_MAX) {
            // Counts this line and those after it, empty ones included.
            layout.findings.linesDropped = lines.size() - number;
            break;
        }
        if (rect.right - rect.left > scrollColumnWidth && layout.findings.firstWideLine == 0)
            layout.findings.firstWideLine = number + 1;
        const LONG shift = (rect.left - rect.right + scrollColumnWidth) >> 1;
        rect.left += shift;
        rect.right += shift;
        rect.top += static_cast<LONG>(y);
        rect.bottom += static_cast<LONG>(y);
        layout.lines.push_back(ScrollLine { std::string(line), rect });
        y += height;
    }
    return layout;
}
