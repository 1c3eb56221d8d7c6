#pragma once
// The colour-data CSV files: one header line, then one row per wavelength on a regular grid,
// comma-separated numbers, LF line ends. Numbers are read with std::from_chars, so the process
// locale plays no part.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::colourdata {

// What a file must hold: its exact header and its wavelength grid.
struct TCsvLayout {
    std::string_view Header;
    int First;  // nm
    int Step;   // nm
    int Rows;   // data rows
};

// Raised for any departure from the layout or the format, with the source name and line.
class ECsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCsvTable {
public:
    // Reads Text against Layout; Source names the text in error messages.
    static TCsvTable Parse(std::string_view Text, const TCsvLayout& Layout, const std::string& Source);
    static TCsvTable Load(const std::string& FileName, const TCsvLayout& Layout);

    int Rows() const { return static_cast<int>(FWavelengths.size()); }
    int Columns() const { return FColumns; }  // value columns, after the wavelength
    int Wavelength(int Row) const { return FWavelengths.at(Row); }
    // The text of the value in Row, Column (0 = first value column).
    const std::string& Text(int Row, int Column) const;
    // The value in Row, Column (0 = first value column), converted from its text to the type.
    float AsFloat(int Row, int Column) const;
    double AsDouble(int Row, int Column) const;
    long double AsExtended(int Row, int Column) const;
    // The row holding Nm; raises ECsvError when the grid does not hold it.
    int RowOf(int Nm) const;

private:
    std::string FSource;
    int FColumns = 0;
    std::vector<int> FWavelengths;
    std::vector<std::string> FCells;  // row-major
};

}  // namespace lumo::colourdata
