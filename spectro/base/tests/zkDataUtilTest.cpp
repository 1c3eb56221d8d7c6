/*
 * Checks the text helpers for units and number formats: the change between old and new unit
 * spellings, the reduction of printf-style formats, and the output of a value with its unit. Most
 * tests run a table of inputs and expected texts through free functions. No fixture or state is
 * shared, so a row can be added without touching the others.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/zkDataUtil.h"

namespace lumo {
namespace {

TEST(UnitTexts, OldAndNewForms) {
    struct Case {
        const char* in;
        const char* converted;  // ConvertOldUnitTexts
        const char* reverted;   // RevertToOldUnitTexts
    };
    // The two directions do not undo each other: "w/SR NM" becomes "W/(sr nm)", but that goes back
    // to "W/sr nm".
    const Case cases[] = {
        {"w/SR NM", "W/(sr nm)", "w/SR NM"},
        {"W/(sr nm)", "W/(sr nm)", "W/sr nm"},
        {"W/cm\xB2 sr nm", "W/(cm\xB2 sr nm)", "W/cm\xB2 sr nm"},
        {"W/(m\xB2 nm)", "W/(m\xB2 nm)", "W/m\xB2 nm"},
        {"w/M\xB2 NM", "W/(m\xB2 nm)", "w/M\xB2 NM"},
        {"W/m\xC2\xB2 nm", "W/m\xC2\xB2 nm", "W/m\xC2\xB2 nm"},  // a two-byte superscript matches nothing
        {"mW", "mW", "mW"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConvertOldUnitTexts(c.in), c.converted) << c.in;
        EXPECT_EQ(RevertToOldUnitTexts(c.in), c.reverted) << c.in;
    }
    // The sizes count bytes, so a superscript stored as two bytes would make its text longer by
    // one.
    EXPECT_EQ(std::string(OldUnitTexts[3]).size(), 8u);
    EXPECT_EQ(std::string(NewUnitTexts[1]).size(), 13u);
}

TEST(NumberFormats, RemoveUnitsFromFormat) {
    EXPECT_EQ(RemoveUnitsFromFormat("%g %s"), "%g ");
    EXPECT_EQ(RemoveUnitsFromFormat("%s%s"), "");
    // A doubled percent sign gets no special treatment: the "%s" inside "%%s" is cut out and a
    // single "%" is left.
    EXPECT_EQ(RemoveUnitsFromFormat("%%s"), "%");
    EXPECT_EQ(RemoveUnitsFromFormat("%%ss"), "");  // each search starts again from the beginning
    EXPECT_EQ(RemoveUnitsFromFormat("%0.4g"), "%0.4g");
}

TEST(NumberFormats, ConvertStringFormatToFloatFormat) {
    // Under "f" the precision is the number of decimals, under "e" the number of digits in all, so
    // "%.3e" has two decimals. A "%s%s" behind the number also selects the exponent form.
    const std::pair<const char*, const char*> cases[] = {
        {"%8.3f", "0.000"},
        {"%g nm %.2f", "0.00"},
        {"%.0f", "0"},
        {"%f", "0.00"},
        {"%g", ""},
        {"%d", ""},
        {"%5.2f%%", "0.00"},
        {"%.3f %s%s", "0.00E+0"},
        {"%E", ""},
        {"%.3e", "0.00E+0"},
        {"%e", "0.00000000000000E+0"},
        {"%.1e", "0.0E+0"},
        {"%.2f %g", ""},
        {"%.2f %d", "0.00"},
        {"%.a2f", "0.00"},  // no number after the point
        {"50%", ""},
        {"", ""},
    };
    for (const auto& [format, pattern] : cases) EXPECT_EQ(ConvertStringFormatToFloatFormat(format), pattern) << format;
}

TEST(NumberFormats, FormatAsExtended) {
    struct Case {
        Extended value;
        const char* units;
        const char* format;
        const char* text;
    };
    constexpr Extended kInf = std::numeric_limits<Extended>::infinity();
    // An empty format gives four digits and no unit. One "%s" takes the unit, while "%s%s" takes a
    // scaling prefix as well: 1234.5 W/(sr nm) is shown as 1.235 kW/(sr nm).
    const Case cases[] = {
        {1023.25L, "nm", "", "1023"},
        {1.5L, "nm", "%g %s", "1.5 nm"},
        {1.5L, "nm", "%.3f", "1.500"},
        {1234.5L, "W/(sr nm)", "%0.4g %s%s", "1.235 kW/(sr nm)"},
        {0.00003L, "W", "%0.4g %s%s", "30 \xB5W"},
        {2.5L, "", "%d", ""},  // an 80-bit value does not fit %d
        {2.5L, "", "%s", ""},
        {std::numeric_limits<Extended>::quiet_NaN(), "nm", "%g", ""},
        {kInf, "nm", "%g", ""},
        {-kInf, "nm", "", ""},
        {1e4000L, "nm", "%g", ""},  // finite, but infinite as a double
        {1e300L, "", "%g", "1E300"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatAsExtended(c.value, c.units, c.format), c.text) << c.format;
}

}  // namespace
}  // namespace lumo
