#pragma once
// Reading back the CSV text a logger wrote, as a spreadsheet reads it: a comma or a line end
// inside double quotes belongs to its cell, and a doubled quote inside quotes is one.

#include <string>
#include <vector>

namespace station::test {

// The cells of one row.
std::vector<std::string> CsvCells(const std::string& row);

// The rows of a text, each as its cells; every row ends in a line feed outside quotes.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text);

}  // namespace station::test
