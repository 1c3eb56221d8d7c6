#pragma once
// The rlist writer: one item per line, indented with tabs; maps in braces, arrays in square
// brackets, sets in parentheses, atoms bare unless they hold a blank (then in double quotes,
// nothing escaped).

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoValue.h"

// The rlist text of the value; empty for an invalid value.
KIVO_EXPORT std::string Serialize(KivoValue value);
