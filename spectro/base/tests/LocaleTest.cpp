#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "base/zkSysUtils.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"

namespace lumo {
namespace {

struct Results {
    std::vector<std::string> texts;
    std::vector<Extended> values;
};

Results Compute() {
    Results r;
    r.texts.push_back(Format("%g|%.3f|%e|%n|%d|%x|%s", {1234.5678, -0.125, 1e-7, 1234567.25, -42, 255, "t"}));
    r.texts.push_back(FloatToStr(0.1L));
    r.texts.push_back(FloatToStr(-1.5e-7));
    r.texts.push_back(FloatToStr(1e20));
    for (const char* text : {"1.5", "1,5", "-2.5e-3", " 7", "1.234,5"}) {
        Extended v = -1;
        r.values.push_back(StrFloat(text, v) ? v : -999);
        r.values.push_back(TryStrToFloat(text, v) ? v : -999);
        r.values.push_back(Str2Float("INF") + 0 * v);
    }
    return r;
}

// Numbers never follow the C locale: under de_DE (decimal comma, thousands point) every text
// and value is the same as under "C".
TEST(Locale, ResultsDoNotDependOnTheCLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const Results c = Compute();
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing; scripts/setup.sh generates it";
    const std::string decimalPoint = std::localeconv()->decimal_point;
    const Results german = Compute();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(decimalPoint, ",");  // the switch took effect
    EXPECT_EQ(german.texts, c.texts);
    EXPECT_EQ(german.values, c.values);
    EXPECT_EQ(c.texts[0], "1234.5678|-0.125|1.00000000000000E-007|1,234,567.25|-42|FF|t");
    EXPECT_EQ(c.values[0], 1.5L);
    EXPECT_EQ(c.values[3], 1.5L);   // StrFloat("1,5")
    EXPECT_EQ(c.values[4], -999);   // StrToFloat("1,5") with the "." separator
}

}  // namespace
}  // namespace lumo
