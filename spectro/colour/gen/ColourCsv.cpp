/*
 * Reads a colour-data CSV strictly against an expected layout and converts its cells on request.
 * Load passes the file's content to Parse, which checks the header, then each row's field count,
 * wavelength and numbers, and throws ECsvError at the first departure, so a returned table holds
 * exactly the rows of its layout. Cells stay as text, and the accessors convert the original
 * digits straight to the type asked for, through the same ParseWhole that Parse checks them with.
 */
#include "colour/gen/ColourCsv.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>
#include <type_traits>

#include "files/Files.h"

namespace lumo::colourdata {

namespace {

// Empty fields are kept, so n commas give n + 1 fields: "380,,1" has three, and the empty one is
// later rejected as a number. The views point into Line and are valid only as long as its text.
std::vector<std::string_view> SplitFields(std::string_view Line) {
    std::vector<std::string_view> Fields;
    size_t Start = 0;
    for (;;) {
        size_t Comma = Line.find(',', Start);
        Fields.push_back(Line.substr(Start, Comma == std::string_view::npos ? std::string_view::npos
                                                                             : Comma - Start));
        if (Comma == std::string_view::npos) return Fields;
        Start = Comma + 1;
    }
}

// The whole of Text as a T; false when any character is left over or the value does not fit.
template <class T>
bool ParseWhole(std::string_view Text, T& Value) {
    if (Text.empty()) return false;
    if constexpr (std::is_same_v<T, long double>) {
        // This library's long double overload runs strlen on "nan"/"inf" spellings, so it gets
        // a NUL-terminated copy rather than a view into the middle of the text.
        const std::string Copy(Text);
        auto [End, Ec] = std::from_chars(Copy.data(), Copy.data() + Copy.size(), Value);
        return Ec == std::errc() && End == Copy.data() + Copy.size();
    } else {
        auto [End, Ec] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
        return Ec == std::errc() && End == Text.data() + Text.size();
    }
}

}  // namespace

TCsvTable TCsvTable::Parse(std::string_view Text, const TCsvLayout& Layout, const std::string& Source) {
    TCsvTable Table;
    Table.FSource = Source;
    // Fail does not return; the code after each check relies on that and uses the checked value as
    // valid.
    auto Fail = [&](int LineNo, const std::string& What) {
        throw ECsvError(Source + ":" + std::to_string(LineNo) + ": " + What);
    };
    // A byte order mark left in place would make the exact header comparison fail.
    Text = station::files::WithoutByteOrderMark(Text);
    if (Text.empty() || Text.back() != '\n') Fail(0, "the last line does not end with LF");
    // Dropping the final LF keeps the loop from seeing an empty extra line after the last row.
    Text.remove_suffix(1);

    int LineNo = 0;
    size_t Pos = 0;
    bool Done = false;
    while (!Done) {
        size_t Eol = Text.find('\n', Pos);
        Done = Eol == std::string_view::npos;
        std::string_view Line = Text.substr(Pos, Done ? std::string_view::npos : Eol - Pos);
        // On the last line Eol is npos and this wraps to 0, which is harmless because Done ends
        // the loop before Pos is used again.
        Pos = Eol + 1;
        ++LineNo;

        if (LineNo == 1) {
            // Lines are cut at LF only, so a file with CR LF ends fails here, its CR being part of
            // the line.
            if (Line != Layout.Header)
                Fail(LineNo, "header \"" + std::string(Line) + "\", expected \"" +
                                 std::string(Layout.Header) + "\"");
            Table.FColumns = static_cast<int>(SplitFields(Layout.Header).size()) - 1;
            continue;
        }
        int Row = LineNo - 2;
        if (Row >= Layout.Rows) Fail(LineNo, "more than " + std::to_string(Layout.Rows) + " data rows");
        auto Fields = SplitFields(Line);
        if (static_cast<int>(Fields.size()) != Table.FColumns + 1)
            Fail(LineNo, std::to_string(Fields.size()) + " fields, expected " +
                             std::to_string(Table.FColumns + 1));
        int Nm = 0;
        if (!ParseWhole(Fields[0], Nm)) Fail(LineNo, "bad wavelength \"" + std::string(Fields[0]) + "\"");
        int Expected = Layout.First + Row * Layout.Step;
        if (Nm != Expected)
            Fail(LineNo, "wavelength " + std::to_string(Nm) + ", expected " + std::to_string(Expected));
        Table.FWavelengths.push_back(Nm);
        for (size_t i = 1; i < Fields.size(); ++i) {
            long double Value = 0;
            // The long double only proves that the text is a finite number; the text itself is
            // stored.
            if (!ParseWhole(Fields[i], Value) || !std::isfinite(Value))
                Fail(LineNo, "bad number \"" + std::string(Fields[i]) + "\"");
            Table.FCells.emplace_back(Fields[i]);
        }
    }
    if (Table.Rows() != Layout.Rows)
        Fail(LineNo, std::to_string(Table.Rows()) + " data rows, expected " + std::to_string(Layout.Rows));
    return Table;
}

TCsvTable TCsvTable::Load(const std::string& FileName, const TCsvLayout& Layout) {
    std::string Content;
    if (const int Error = station::files::ReadRegularFile(FileName, Content); Error != 0)
        throw ECsvError(FileName + ": cannot read: " + station::files::ErrorText(Error));
    return Parse(Content, Layout, FileName);
}

const std::string& TCsvTable::Text(int Row, int Column) const {
    if (Row < 0 || Row >= Rows() || Column < 0 || Column >= FColumns)
        throw ECsvError(FSource + ": no cell " + std::to_string(Row) + ", " + std::to_string(Column));
    // Row-major: with 3 value columns, row 2, column 1 is cell 7.
    return FCells[static_cast<size_t>(Row) * FColumns + Column];
}

namespace {

// Checked again because a type narrower than long double may not hold what Parse accepted: 1e50
// passes there but fails as a float.
template <class T>
T CellValue(const std::string& Text, const std::string& Source) {
    T Value{};
    if (!ParseWhole(std::string_view(Text), Value) || !std::isfinite(Value))
        throw ECsvError(Source + ": \"" + Text + "\" does not fit the table's type");
    return Value;
}

}  // namespace

// Converting from the text rounds once; going through a wider type first could round twice.
float TCsvTable::AsFloat(int Row, int Column) const { return CellValue<float>(Text(Row, Column), FSource); }
double TCsvTable::AsDouble(int Row, int Column) const { return CellValue<double>(Text(Row, Column), FSource); }
long double TCsvTable::AsExtended(int Row, int Column) const {
    return CellValue<long double>(Text(Row, Column), FSource);
}

int TCsvTable::RowOf(int Nm) const {
    for (int i = 0; i < Rows(); ++i)
        if (FWavelengths[i] == Nm) return i;
    throw ECsvError(FSource + ": no row at " + std::to_string(Nm) + " nm");
}

}  // namespace lumo::colourdata
