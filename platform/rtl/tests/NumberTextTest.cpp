/*
 * Checks which texts read as floats and integers, to which value, and what the failing ones leave
 * behind. TextToFloat takes the decimal separator as an argument, while StrToFloat and
 * TryStrToFloat use the process-wide one. The Try functions report failure by their result and the
 * others raise EConvertError. Beside the tables of accepted and refused texts, a large set of
 * generated ones is compared bit by bit with the C library.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"
#include "rtl/Separators.h"

namespace lumo {
namespace {

// Blanks and tabs may lead but nothing may follow the number, and at least one digit is needed
// before any exponent. The range is treated unevenly: "1e-5000" is accepted and gives 0, whereas
// "1e5000" is refused. Hexadecimal, "nan" and "inf", which strtold would take, are refused too.
TEST(NumberText, FloatGrammar) {
    struct Case {
        const char* text;
        bool ok;
        Extended value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5L},
        {"-2", true, -2},
        {"+.5", true, 0.5L},
        {"5.", true, 5},
        {" \t 2.5", true, 2.5L},
        {"1e3", true, 1000},
        {"1E+3", true, 1000},
        {"-1.5e-2", true, -0.015L},
        {"1e-5000", true, 0},  // below the range
        {"", false, 0},
        {" ", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"2.5 ", false, 0},
        {"1,5", false, 0},
        {"1.2.3", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"e5", false, 0},
        {"1.5V", false, 0},
        {"0x10", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"1e5000", false, 0},  // beyond the range
    };
    for (const Case& c : cases) {
        // Preset to a value found in none of the rows, so a refused text must be seen to set the
        // result to 0 and not just leave it alone.
        Extended v = 99;
        EXPECT_EQ(TextToFloat(c.text, v, '.'), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    Extended v;
    ASSERT_TRUE(TextToFloat("0.1", v, '.'));
    EXPECT_EQ(v, 0.1L);  // correctly rounded to Extended
    // Only the separator passed in is accepted; the point is then as wrong as any other character.
    ASSERT_TRUE(TextToFloat("1,25", v, ','));
    EXPECT_EQ(v, 1.25L);
    EXPECT_FALSE(TextToFloat("1.25", v, ','));
}

// Decimal texts read to the correctly rounded Extended, as the C library reads them: texts of
// up to 19 significant digits and powers of ten near 0 take a shorter way, which must agree
// with it everywhere, ties and near-ties included.
TEST(NumberText, FloatsReadAsTheCLibraryReadsThem) {
    // An explicit "C" locale keeps the reference reading independent of the process locale, whose
    // decimal point might differ.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    ASSERT_NE(c, nullptr);
    // The fixed seed makes a failing text come up again in the next run.
    std::mt19937_64 random(7);
    std::vector<std::string> texts = {"0.5", "2.5", "0.125", "1.5e-3", "9999999999999999999e-27",
                                      "1e-27", "18446744073709551615e-5", "0.1", "0.3333333333333333333",
                                      "-0.0", "-0", "380.1", "0.0010015", "1234567890123456789e8"};
    for (int i = 0; i < 200000; ++i) {
        // Gives 1 to 19 digits, leading zeros included, and below a power of ten from -30 to 30.
        const int length = 1 + static_cast<int>(random() % 19);
        std::string digits;
        for (int d = 0; d < length; ++d) digits.push_back(static_cast<char>('0' + random() % 10));
        const int power = static_cast<int>(random() % 61) - 30;
        std::string text = (random() % 2 ? "-" : "") + digits + "e" + std::to_string(power);
        texts.push_back(text);
        // Ties of the Extended: an odd 65-bit integer over a power of two, written out exactly.
        const uint64_t odd = (random() | (uint64_t{1} << 63) | 1);
        const int shift = 1 + static_cast<int>(random() % 20);
        char tie[128];
        // The division leaves at most 21 binary places, which need at most 21 decimals, so 30
        // decimals write the value out exactly. With up to 19 digits before the point, the text
        // fits the buffer easily.
        std::snprintf(tie, sizeof tie, "%.30Lf", static_cast<Extended>(odd) / 2 / (Extended(1) * (1 << shift)));
        texts.push_back(tie);
    }
    for (const std::string& text : texts) {
        Extended v = 0;
        ASSERT_TRUE(TextToFloat(text, v, '.')) << text;
        const Extended expected = strtold_l(text.c_str(), nullptr, c);
        // The x87 Extended has 10 bytes of value; the rest of its storage is padding with no
        // defined content and must stay out of the comparison. Comparing bytes also tells -0 from
        // 0, which == would not.
        ASSERT_EQ(std::memcmp(&v, &expected, 10), 0) << text;
    }
    freelocale(c);
}

TEST(NumberText, StrToFloatUsesTheProcessWideSeparator) {
    EXPECT_EQ(StrToFloat("1.5"), 1.5L);
    Extended v;
    // With the point in force the comma is refused, and inside the scope below it is the other way
    // round.
    EXPECT_FALSE(TryStrToFloat("1,5", v));
    {
        ScopedSeparators separators(',', '.');
        EXPECT_EQ(StrToFloat("1,5"), 1.5L);
        EXPECT_FALSE(TryStrToFloat("1.5", v));
    }
    try {
        StrToFloat("abc");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid floating point value");
    }
}

// Hexadecimal after '$' may fill all 32 bits and is taken as a bit pattern, so "$FFFFFFFF" is -1,
// while decimal 2147483648 is refused as too large. A sign may stand before the '$'. Leading
// blanks are skipped but a tab is not, unlike in the float grammar.
TEST(NumberText, IntegerGrammar) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {"42", true, 42},
        {"  -42", true, -42},
        {"+7", true, 7},
        {"$FF", true, 255},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"$FFFFFFFF", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"42 ", false, 0},
        {"\t42", false, 0},
        {"4.2", false, 0},
        {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 99;
        EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    int64_t big;
    // The lower limit must be readable although its digits without the sign exceed INT64_MAX.
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
    EXPECT_EQ(big, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
    try {
        StrToInt("x1");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x1' is not a valid integer value");
    }
}

}  // namespace
}  // namespace lumo
