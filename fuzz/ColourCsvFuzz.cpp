// Colour-data CSV texts: every text gives a table of the layout's shape or ECsvError, never a
// read past the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "colour/gen/ColourCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo::colourdata;
    static const TCsvLayout Layout{"wavelength,a,b", 380, 5, 3};
    try {
        TCsvTable Csv = TCsvTable::Parse(std::string_view(reinterpret_cast<const char*>(data), size), Layout, "fuzz");
        for (int Row = 0; Row < Csv.Rows(); ++Row)
            for (int Column = 0; Column < Csv.Columns(); ++Column) {
                Csv.AsExtended(Row, Column);
                try {
                    Csv.AsFloat(Row, Column);
                } catch (const ECsvError&) {
                }
            }
    } catch (const ECsvError&) {
    }
    return 0;
}
