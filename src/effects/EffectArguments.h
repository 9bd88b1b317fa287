// Reading an effect's arguments: the script need not supply all of them, and a missing
// one reads as the empty argument (empty text, 0).
#pragma once

#include "script/ScriptArgument.h"

#include <cstddef>

inline const ScriptArgument& argumentAt(const ScriptArgumentList& arguments, std::size_t index)
{
    static const ScriptArgument missing;
    return index < arguments.size() ? arguments[index] : missing;
}
