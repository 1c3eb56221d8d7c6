#pragma once
// The one rule for a cell of the comma-separated files the libraries write: a cell in double
// quotes doubles each double quote inside it, so a reader takes it back whole, commas and line
// breaks included.

#include <string>
#include <string_view>

namespace station::files {

enum class CsvQuoting {
    WhenNeeded,  // quoted only when the text holds a comma, double quote, CR or LF
    Always,      // always quoted, as fields that are quoted whatever they hold
};

// The text as one cell.
std::string CsvCell(std::string_view text, CsvQuoting quoting = CsvQuoting::WhenNeeded);

}  // namespace station::files
