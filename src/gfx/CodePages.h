// The Windows code pages that font character sets name, for turning the bytes of a text
// into Unicode characters.
#pragma once

#include "platform/Win32Types.h"

#include <string>
#include <string_view>

// Decodes single-byte text in the code page of a LOGFONT character set: EASTEUROPE_CHARSET
// (238) as code page 1250, RUSSIAN_CHARSET (204) as 1251, every other set as 1252. Bytes a
// code page leaves undefined keep their value.
std::u32string decodeCodePage(BYTE charSet, std::string_view bytes);
