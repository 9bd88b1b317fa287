// Text sources for targets.bin and textures.bin, so a demo's data folder can be
// written by hand; each decompiles from any such file to text that compiles back to
// the same bytes.
//
// targets.bin:
//   shadow 256|512|1024      (or: shadow code N)    byte 0
//   letterbox on|off|N                               byte 1
//   target 1..4 128|256|512|1024|screen|none  (or: target I type N)   bytes 2..5
//   extra HEX...                                     bytes after the sixth
// Lines may come in any order; fields not given before the last one given are 0.
//
// textures.bin, one line per texture in file order:
//   texture "NAME" [mip|nomip|mip=N] [key=COLOUR] [alpharef=N] [format=dxt1|dxt3|v8u8|argb|N]
// (defaults: mip, key=0, alpharef=0, format=argb), and "tail HEX..." for bytes after
// the last whole record.
#pragma once

#include "script/TextSource.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

std::vector<std::uint8_t> compileTargetsText(std::string_view text);
std::string decompileTargetsText(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> compileTexturesText(std::string_view text);
std::string decompileTexturesText(std::span<const std::uint8_t> bytes);
