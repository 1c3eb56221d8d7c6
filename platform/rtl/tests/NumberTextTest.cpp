#include <gtest/gtest.h>

#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/NumberText.h"
#include "rtl/Separators.h"

namespace lumo {
namespace {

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
        Extended v = 99;
        EXPECT_EQ(TextToFloat(c.text, v, '.'), c.ok) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    Extended v;
    ASSERT_TRUE(TextToFloat("0.1", v, '.'));
    EXPECT_EQ(v, 0.1L);  // correctly rounded to Extended
    ASSERT_TRUE(TextToFloat("1,25", v, ','));
    EXPECT_EQ(v, 1.25L);
    EXPECT_FALSE(TextToFloat("1.25", v, ','));
}

TEST(NumberText, StrToFloatUsesTheProcessWideSeparator) {
    EXPECT_EQ(StrToFloat("1.5"), 1.5L);
    Extended v;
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
