/*
 * Splits text into records, then each record into cells, tracking quotes in both passes; the first
 * pass keeps the quotes so that the second can interpret them.
 */
#include "testing/CsvRecords.h"

namespace station::test {

std::vector<std::string> CsvCells(const std::string& row) {
    // Starts with one cell, so an empty row gives one empty cell.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        // Must be tested before the plain quote below: "a""b" gives a"b.
        if (c == '"' && quoted && i + 1 < row.size() && row[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::string row;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') quoted = !quoted;  // a doubled quote toggles twice
        if (c == '\n' && !quoted) {
            records.push_back(CsvCells(row));
            row.clear();
        } else {
            row += c;
        }
    }
    // Text after the last unquoted line feed is not returned.
    return records;
}

}  // namespace station::test
