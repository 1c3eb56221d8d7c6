/*
 * Turns text into one cell, quoting it where asked or needed.
 */
#include "files/CsvCell.h"

namespace station::files {

std::string CsvCell(std::string_view text, CsvQuoting quoting) {
    if (quoting == CsvQuoting::WhenNeeded && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string cell;
    cell.reserve(text.size() + 2);
    cell += '"';
    for (const char c : text) {
        // The extra quote goes in first: a"b becomes "a""b".
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

}  // namespace station::files
