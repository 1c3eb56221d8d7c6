/*
 * Checks the text that Format and the number-to-text helpers give for integers, floats, text and
 * pointers, and the errors raised for arguments that do not fit. Tables of format, arguments and
 * expected text go through ExpectCases, while the error table has a loop of its own because there
 * a missing exception is the failure. The expected texts assume '.' as decimal and ',' as thousand
 * separator. Those two are process-wide state, so the test that changes them does so through
 * scoped objects and then checks that the old ones are back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Separators.h"
#include "testing/Numbers.h"

namespace lumo {
namespace {

using station::test::kInf;
using station::test::kNaN;

struct Case {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

// A raised Exception becomes a failure that names the format, and the expectations are non-fatal,
// so one bad row does not hide the rows after it.
void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
        } catch (const Exception& e) {
            ADD_FAILURE() << c.format << " raised " << e.Message();
        }
    }
}

// Precision pads the digits with zeros and leaves the sign out of the count, so "%.3d" of -5 is
// "-005"; width then pads with blanks. Negative values under %u and %x show their bits at the
// argument's width, but at least 32 bits: int16_t -1 gives eight F, int64_t -1 sixteen. %d keeps
// an unsigned argument unsigned, so UINT64_MAX does not turn into -1.
TEST(Format, Integers) {
    ExpectCases({
        {"%d", {42}, "42"},
        {"%d", {-42}, "-42"},
        {"%.3d", {-5}, "-005"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%5.3d", {7}, "  007"},
        {"%d", {INT64_MIN}, "-9223372036854775808"},
        {"%d", {UINT64_MAX}, "18446744073709551615"},
        {"%u", {int32_t{-1}}, "4294967295"},
        {"%u", {int64_t{-1}}, "18446744073709551615"},
        {"%x", {255}, "FF"},
        {"%X", {0xabcdef}, "ABCDEF"},
        {"%.4x", {255}, "00FF"},
        {"%6x|%-6x|", {255, 255}, "    FF|FF    |"},
        {"%x", {int32_t{-1}}, "FFFFFFFF"},
        {"%x", {int16_t{-1}}, "FFFFFFFF"},
        {"%x", {int64_t{-1}}, "FFFFFFFFFFFFFFFF"},
        {"%d", {uint8_t{200}}, "200"},
    });
}

// Without a precision, 15 significant digits are kept. The exponent form starts when the whole
// part needs more digits than the precision: 123456789012345 stays plain, 1e15 does not. Rounding
// comes first, so 999.5 at three digits becomes 1000, which has four, and prints as "1E3". On the
// small side 0.0001 is still plain and 1e-5 is not. Negative zero loses its sign.
TEST(Format, GeneralFloat) {
    ExpectCases({
        {"%g", {1.0L / 3}, "0.333333333333333"},
        {"%g", {2.0L / 3}, "0.666666666666667"},
        {"%g", {0.1}, "0.1"},
        {"%g", {100.0}, "100"},
        {"%g", {-2.5}, "-2.5"},
        {"%g", {0.0}, "0"},
        {"%g", {-0.0}, "0"},
        {"%g", {123456789012345.0}, "123456789012345"},
        {"%g", {1e15}, "1E15"},
        {"%g", {1e20}, "1E20"},
        {"%g", {1.5e-7}, "1.5E-7"},
        {"%g", {0.0001}, "0.0001"},
        {"%g", {1e-5}, "1E-5"},
        {"%g", {-1.25e-5}, "-1.25E-5"},
        {"%.5g", {123456.0}, "1.2346E5"},
        {"%1.5g", {1023.25}, "1023.3"},
        {"%.3g", {999.5}, "1E3"},
        {"%.1g", {0.15}, "0.1"},  // the double lies below the tie
        {"%G", {0.5f}, "0.5"},
        {"%g", {1e4000L}, "1E4000"},
        {"%g", {1.18973149535723176502e4932L}, "1.18973149535723E4932"},
        {"%g", {std::numeric_limits<Extended>::denorm_min()}, "3.64519953188247E-4951"},
    });
    EXPECT_EQ(FloatToStr(1.0L / 3), "0.333333333333333");
    EXPECT_EQ(FloatToStrGeneral(2.0L / 3, 18), "0.666666666666666667");
}

// A format of one number placeholder alone takes a shorter way than one with more in it; both
// must give the same text.
TEST(Format, ALoneGeneralPlaceholderFormatsAsWithinALongerFormat) {
    const char* const Formats[] = {"%g", "%G", "%.5g", "%1.5g", "%10.3g", "%.g", "%0.4g", "%99.18g", "%.0g", "%5g"};
    std::vector<Extended> Values = {0.0L, -0.0L, 1.0L / 3, -2.5L, 999.5L, 0.15L, 1e-5L, 1e20L, 1e4000L,
                                    std::numeric_limits<Extended>::denorm_min(), 1023.25L};
    // The generator is a xorshift, which would stay at zero forever from a zero state, so the
    // start value must not be zero. Being fixed, it gives the same values in each run.
    uint64_t Bits = 88172645463325252u;
    for (int i = 0; i < 2000; ++i) {
        Bits ^= Bits << 13, Bits ^= Bits >> 7, Bits ^= Bits << 17;
        // The signed 64-bit number times 1e-15 lies within about ±9223, and the divisor runs from
        // 1 to 100000, so both signs and many magnitudes occur.
        Values.push_back(static_cast<Extended>(static_cast<int64_t>(Bits)) * 1e-15L / static_cast<Extended>(1 + Bits % 100000));
    }
    // The appended "%s" with an empty text adds nothing to the result but makes the format more
    // than a lone placeholder, so the two sides go through the different ways.
    for (const char* F : Formats)
        for (Extended V : Values)
            ASSERT_EQ(Format(F, {V}), Format(std::string(F) + "%s", {V, ""})) << F << " " << static_cast<double>(V);
}

// For %e the precision counts significant digits, not decimals: "%.3e" gives "1.23E-003", with at
// least three exponent digits. Exact ties round away from zero, so 2.5 gives 3 and -2.5 gives -3.
// A result whose digits are all zero drops its minus sign. %f of 1e18 falls back to the exponent
// form, and %n groups after rounding, so 999.5 becomes "1,000".
TEST(Format, ScientificAndFixed) {
    ExpectCases({
        {"%e", {1000.0}, "1.00000000000000E+003"},
        {"%.3e", {-0.00123456}, "-1.23E-003"},
        {"%.3e", {0.0}, "0.00E+000"},
        {"%e", {1e-300}, "1.00000000000000E-300"},
        {"%.2e", {1e1000L}, "1.0E+1000"},
        {"%.1e", {2.5}, "3E+000"},
        {"%f", {2.5}, "2.50"},
        {"%.0f", {2.5}, "3"},
        {"%.0f", {-2.5}, "-3"},
        {"%.2f", {0.125}, "0.13"},
        {"%.2f", {1.005}, "1.00"},  // the double lies below the tie
        {"%.2f", {-0.001}, "0.00"},
        {"%.3f", {123.0}, "123.000"},
        {"%8.3f|", {3.14159}, "   3.142|"},
        {"%.2f", {1e18}, "1E18"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {999.5}, "1,000"},
        {"%n", {-1234.5}, "-1,234.50"},
        {"%m", {1234.5}, "1,234.50"},
    });
}

// NaN and the infinities ignore the kind of float placeholder and the precision, but the width
// still pads them.
TEST(Format, NonFiniteFloats) {
    ExpectCases({
        {"%f", {kNaN}, "NAN"},
        {"%g", {kInf}, "INF"},
        {"%g", {-kInf}, "-INF"},
        {"%e", {kInf}, "INF"},
        {"%n", {-kInf}, "-INF"},
        {"%6g|", {kNaN}, "   NAN|"},
    });
    EXPECT_EQ(FloatToStr(kNaN), "NAN");
}

// An index also moves the place from which later placeholders go on: after "%0:s" the plain "%s"
// takes argument 1, hence "b a b". A star takes its width or precision from the arguments before
// the value itself, and a negative width means left alignment. Surplus arguments are ignored.
TEST(Format, TextPointerIndexAndStar) {
    const std::string owned = "owned";
    ExpectCases({
        {"%s", {"abc"}, "abc"},
        {"%s", {owned}, "owned"},
        {"%s%s", {'x', std::string_view("yz")}, "xyz"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%5s|%-5s|", {"abc", "abc"}, "  abc|abc  |"},
        {"%S", {"up"}, "up"},
        {"%p", {reinterpret_cast<const void*>(0x1234)}, "0000000000001234"},
        {"%p", {nullptr}, "0000000000000000"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b"},
        {"%*d", {5, 42}, "   42"},
        {"%-*d|", {5, 42}, "42   |"},
        {"%*d|", {-5, 42}, "42   |"},
        {"%.*f", {3, 1.0}, "1.000"},
        {"%*.*f", {8, 3, 3.14159}, "   3.142"},
        {"100%%", {}, "100%"},
        {"%d", {1, 2, "extra"}, "1"},
        {"no placeholders", {}, "no placeholders"},
    });
}

// There is no silent conversion between integers, floats and texts: an integer is refused by %f
// just as a float is by %d. Widths out of range are refused whether written in the format or
// passed through a star. The message quotes the whole format, not just the failing placeholder.
TEST(Format, MismatchedOrMissingArgumentsRaise) {
    const std::vector<Case> cases = {
        {"%d", {1.5L}, "Format '%d' invalid or incompatible with argument"},
        {"%d", {"1"}, "Format '%d' invalid or incompatible with argument"},
        {"%u", {2.0}, "Format '%u' invalid or incompatible with argument"},
        {"%x", {1.0f}, "Format '%x' invalid or incompatible with argument"},
        {"%f", {1}, "Format '%f' invalid or incompatible with argument"},
        {"%g", {"1.5"}, "Format '%g' invalid or incompatible with argument"},
        {"%e", {nullptr}, "Format '%e' invalid or incompatible with argument"},
        {"%s", {1}, "Format '%s' invalid or incompatible with argument"},
        {"%p", {1}, "Format '%p' invalid or incompatible with argument"},
        {"%*d", {"5", 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%q", {1}, "Format '%q' invalid or incompatible with argument"},
        {"abc%", {1}, "Format 'abc%' invalid or incompatible with argument"},
        {"%5", {1}, "Format '%5' invalid or incompatible with argument"},
        {"%99999d", {1}, "Format '%99999d' invalid or incompatible with argument"},
        {"%*d", {100000, 1}, "Format '%*d' invalid or incompatible with argument"},
        {"%d", {}, "No argument for format '%d'"},
        {"%d %d", {1}, "No argument for format '%d %d'"},
        {"%2:d", {1, 2}, "No argument for format '%2:d'"},
    };
    for (const Case& c : cases) {
        try {
            Format(c.format, c.args);
            // Reached only when Format returned normally, which is the failure here.
            ADD_FAILURE() << c.format << " did not raise";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.expected);
            EXPECT_EQ(e.HelpContext(), 0);
        }
    }
}

// The first argument is the decimal and the second the thousand separator. The scopes nest, and
// the end of the inner one must bring back the outer pair, not the defaults.
TEST(Format, UsesTheProcessWideSeparators) {
    {
        ScopedSeparators separators(',', '.');
        EXPECT_EQ(Format("%.2f %n %g %.3e", {1.5, 1234.5, 0.25, 1.5}), "1,50 1.234,50 0,25 1,50E+000");
        EXPECT_EQ(FloatToStr(0.5), "0,5");
        {
            // A zero character as thousand separator turns grouping off instead of putting a NUL
            // into the text.
            ScopedSeparators none('.', '\0');
            EXPECT_EQ(Format("%n", {1234.5}), "1234.50");
        }
        EXPECT_EQ(DecimalSeparator(), ',');
    }
    // Later tests in the same process rely on these defaults, so they must be back once the scope
    // has ended.
    EXPECT_EQ(DecimalSeparator(), '.');
    EXPECT_EQ(ThousandSeparator(), ',');
    EXPECT_EQ(Format("%n", {1234.5}), "1,234.50");
}

TEST(Format, IntToStr) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-17), "-17");
    // INT64_MIN has no positive counterpart in int64_t, so a conversion that simply negated the
    // value first would overflow.
    EXPECT_EQ(IntToStr(INT64_MIN), "-9223372036854775808");
}

}  // namespace
}  // namespace lumo
