/*
 * Pins down how a Value converts to numbers, truth values and text, how a Dictionary keeps its
 * order and is edited in place, and what the number formatters give. The coercion tests matter
 * most at the edges: text that is only partly a number, values out of range, NaN and types that
 * hold no number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/TextFormat.h"
#include "foundation/Value.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

TEST(Value, TextCoercions) {
    struct Case {
        const char* text;
        int32_t intValue;
        double doubleValue;
        bool boolValue;
    };
    // The integer reading stops at the first character that is not a digit, while the double
    // reading takes fraction and exponent: "1e3" is 1 and 1000. Truth follows neither alone: "YES"
    // is true with both numbers 0, and "0.5" is false although its double is not 0. Integers out
    // of range are clamped to the 32-bit limits.
    const Case cases[] = {
        {"10", 10, 10.0, true},
        {"  -3", -3, -3.0, true},
        {"+7x", 7, 7.0, true},
        {"12abc", 12, 12.0, true},
        {"abc", 0, 0.0, false},
        {"", 0, 0.0, false},
        {"1.5", 1, 1.5, true},
        {"0.5", 0, 0.5, false},
        {"YES", 0, 0.0, true},
        {"true", 0, 0.0, true},
        {"no", 0, 0.0, false},
        {"007", 7, 7.0, true},
        {"000", 0, 0.0, false},
        {"99999999999", 2147483647, 99999999999.0, true},
        {"-99999999999", -2147483647 - 1, -99999999999.0, true},
        {"1e3", 1, 1000.0, true},
    };
    for (const Case& c : cases) {
        Value v(c.text);
        EXPECT_EQ(v.intValue(), c.intValue) << c.text;
        EXPECT_DOUBLE_EQ(v.doubleValue(), c.doubleValue) << c.text;
        EXPECT_EQ(v.boolValue(), c.boolValue) << c.text;
    }
}

TEST(Value, NumberCoercions) {
    EXPECT_EQ(Value(3.9).intValue(), 3);
    EXPECT_EQ(Value(-3.9).intValue(), -3);
    EXPECT_EQ(Value(std::nan("")).intValue(), 0);
    EXPECT_EQ(Value(1e300).intValue(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(Value(true).intValue(), 1);
    EXPECT_EQ(Value(5000000000LL).integerValue(), 5000000000LL);
    EXPECT_DOUBLE_EQ(Value(2).doubleValue(), 2.0);
    EXPECT_FALSE(Value(0).boolValue());
    // A number is true when it is not zero, fractions included, unlike the text "0.5" above.
    EXPECT_TRUE(Value(0.25).boolValue());
    EXPECT_EQ(Value().intValue(), 0);
    EXPECT_EQ(Value(Array{}).doubleValue(), 0.0);
}

TEST(Value, DescriptionIsTheFormatText) {
    EXPECT_EQ(Value().description(), "(null)");
    EXPECT_EQ(foundation::describe(nullptr), "(null)");
    EXPECT_EQ(Value("a b").description(), "a b");
    EXPECT_EQ(Value(42).description(), "42");
    EXPECT_EQ(Value(1.5).description(), "1.5");
    EXPECT_EQ(Value(true).description(), "1");
    // Data is written in groups of four bytes, so the fifth byte stands after a blank.
    EXPECT_EQ(Value(foundation::Data{0x0a, 0x0b, 0x0c, 0x0d, 0x0e}).description(), "<0a0b0c0d 0e>");
    EXPECT_EQ(Value(foundation::Date{0}).description(), "1970-01-01 00:00:00 +0000");
    Dictionary d{{"return", "ok"}, {"two words", Array{1, "x y"}}};
    // Text with a blank is quoted inside a container, though "a b" on its own above is not; nested
    // containers indent by four more blanks.
    EXPECT_EQ(Value(d).description(), "{\n    return = ok;\n    \"two words\" = (\n        1,\n        \"x y\"\n    );\n}");
}

TEST(Dictionary, KeepsInsertionOrderAndReplacesInPlace) {
    Dictionary d;
    d.set("b", 1);
    d.set("a", 2);
    d["c"] = 3;
    // Setting a key that exists changes its value but not its place, so "b" stays first.
    d.set("b", 4);
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(d.find("b")->intValue(), 4);
    EXPECT_TRUE(d.remove("a"));
    EXPECT_FALSE(d.remove("a"));
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"b", "c"}));
    // Equality ignores order, as for any dictionary.
    EXPECT_EQ((Dictionary{{"x", 1}, {"y", 2}}), (Dictionary{{"y", 2}, {"x", 1}}));
    EXPECT_NE((Dictionary{{"x", 1}}), (Dictionary{{"x", "1"}}));
}

TEST(Dictionary, NestedValuesChangeInPlace) {
    Dictionary config{{"Instruments", Dictionary{{"diags", Dictionary{{"class", "VLTDiags"}}}}}};
    // The pointers lead into config itself, not to copies; the lookup below starts again from
    // config and finds the new key.
    config["Instruments"].asDictionary()->find("diags")->asDictionary()->set("bsdPath", "/dev/ttyS1");
    EXPECT_EQ(*foundation::stringForKey(*config.find("Instruments")->asDictionary()->find("diags")->asDictionary(),
                                        "bsdPath"),
              "/dev/ttyS1");
    EXPECT_EQ(foundation::stringForKey(config, "missing"), nullptr);
    // The key exists but holds a dictionary, which counts as no string.
    EXPECT_EQ(foundation::stringForKey(config, "Instruments"), nullptr);
}

TEST(TextFormat, LocaleFreeNumberTexts) {
    EXPECT_EQ(foundation::formatFixed(2.0), "2.000000");
    EXPECT_EQ(foundation::formatFixed(-0.5, 6), "-0.500000");
    EXPECT_EQ(foundation::formatFixed(1.0 / 3.0, 2), "0.33");
    EXPECT_EQ(foundation::formatFixed(std::nan("")), "nan");
    // This value is beyond the 64-bit integers, so formatting by way of one would fail here.
    EXPECT_EQ(foundation::formatFixed(1e20), "100000000000000000000.000000");
    EXPECT_EQ(foundation::formatHex(255, 4), "  ff");
    EXPECT_EQ(foundation::formatHex(255, -4), "ff  ");
    // Negative numbers appear as their 32-bit two's complement.
    EXPECT_EQ(foundation::formatHex(-1, 0), "ffffffff");
    // A huge width is cut to 4096 characters.
    EXPECT_EQ(foundation::formatHex(0, 1000000).size(), 4096u);
}
