// The text form of the timeline: compiled to the bytes of demo_script.bin and
// decompiled from any such file back to text that compiles to the same bytes.
//
// One record per line, "TIME COMMAND ARGUMENTS", where TIME is milliseconds or
// m:ss.mmm and arguments are typed by how they are written: 12 or 0xFF000000 or
// on/off (integer), 1.5 or 2e3 (real), "text" (text). Commands:
//   start NAME lead=MS duration=MS target=T slot=S ARGS...  (type 2)
//   show SLOT / hide SLOT / visible SLOT FLAG ...           (type 3)
//   clear TARGET on|off ...                                  (type 4)
//   retarget SLOT TARGET ...                                 (type 7)
//   param SLOT A B ...                                       (type 8)
//   type N ARGS...                                           (any type byte)
// Any record may end with "raw HEX..." (body bytes after its arguments). Lines
// "body HEX..." (a whole record body) and "tail HEX..." (bytes after the last record)
// keep what the player skips or cannot read. '#' starts a comment. A line "bar TIME"
// gives the length of a bar of the music, for moving through the timeline by bars; it
// is not part of the file.
#pragma once

#include "script/TextSource.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the text holds besides the bytes: the line of each record, in file order (a
// "body" line is a record too), and the bar length of its "bar" line.
struct ScriptTextOutline {
    std::vector<int> recordLines;
    std::optional<std::int32_t> barMs;
};

// Throws TextSourceError ("line N: ...") for a mistake in the text; fills `outline`
// when given.
std::vector<std::uint8_t> compileScriptText(std::string_view text, ScriptTextOutline* outline = nullptr);
std::string decompileScriptText(std::span<const std::uint8_t> bytes);
