#pragma once
// The rlist writer: one item per line, indented with tabs; maps in braces, arrays in square
// brackets, sets in parentheses. White space is a blank, tab, line feed, carriage return,
// vertical tab or form feed. A text without a line feed or a double quote is written between
// double quotes (nothing escaped) when it is empty, holds white space or begins with "#", ":" or
// a bracket; a text with either, only when it holds a blank. Texts that do not read back: one
// holding a line feed, and one holding a double quote that also holds white space or begins with
// the double quote, "#", ":" or a bracket. An invalid value writes nothing: a map entry holding
// one is left out with its key, an invalid array item leaves no line (the items after it read
// back one index lower), and a set never holds one (AddEntry of an invalid atom does nothing);
// so each reads back absent. Containers nested deeper than the reader's 512 levels are written
// without indentation.

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoValue.h"

// The rlist text of the value; empty for an invalid value.
KIVO_EXPORT std::string Serialize(KivoValue value);
