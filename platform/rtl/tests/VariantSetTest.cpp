/*
 * Checks the conversions of Variant between numbers, texts and booleans, including those that must
 * raise EConvertError, and the bit layout and operators of Set and CharSet. The conversion tests
 * build a fresh Variant for each check, while the test of Set changes one set step by step, so its
 * later checks depend on the earlier lines.
 */
#include <gtest/gtest.h>
// GCC 12 reports a false maybe-uninitialized inside std::variant<..., std::string> here.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"


#include "rtl/Exceptions.h"
#include "rtl/Separators.h"
#include "rtl/Set.h"
#include "rtl/Variant.h"

namespace lumo {
namespace {

TEST(Variant, ConvertsToNumbers) {
    EXPECT_EQ(Variant(2.5).AsExtended(), 2.5L);
    EXPECT_EQ(Variant(7).AsExtended(), 7);
    // A true boolean counts as -1 in arithmetic, although its text is "True".
    EXPECT_EQ(Variant(true).AsExtended(), -1);
    EXPECT_EQ(Variant("1.25").AsExtended(), 1.25L);
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // ties to even
    EXPECT_EQ(Variant(3.5).AsInteger(), 4);
    EXPECT_EQ(Variant("12").AsInteger(), 12);
    EXPECT_EQ(Variant("$10").AsInteger(), 16);
    // Text holding a fraction is accepted and rounded to the nearest integer, so "2.7" gives 3
    // instead of an error.
    EXPECT_EQ(Variant("2.7").AsInteger(), 3);
    EXPECT_EQ(Variant(false).AsInteger(), 0);
    {
        // With the comma as decimal separator "1,5" reads as 1.5. The inner block ends the
        // object's lifetime right after this check.
        ScopedSeparators separators(',', '.');
        EXPECT_EQ(Variant("1,5").AsExtended(), 1.5L);
    }
}

TEST(Variant, FailedConversionsRaise) {
    try {
        Variant("abc").AsExtended();
        // Reached only when nothing was thrown. Without it a conversion that wrongly succeeds
        // would skip the handler and the test would pass.
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Extended)");
    }
    EXPECT_THROW(Variant().AsExtended(), EConvertError);
    EXPECT_THROW(Variant().AsInteger(), EConvertError);
    EXPECT_THROW(Variant().AsString(), EConvertError);
    EXPECT_THROW(Variant("1.5x").AsInteger(), EConvertError);
    // 3e9 is above 2147483647, the largest signed 32-bit value, and must raise instead of
    // wrapping. The two lines below do the same with 2^40 and, for 64 bits, with 1e30.
    EXPECT_THROW(Variant(3e9).AsInteger(), EConvertError);
    EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EConvertError);
    EXPECT_THROW(Variant(1e30).AsInt64(), EConvertError);
}

TEST(Variant, TextsAndBooleans) {
    EXPECT_TRUE(Variant().IsNull());
    // VarToStr turns null into an empty text, where AsString on the same value raises.
    EXPECT_EQ(VarToStr(Variant()), "");
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_EQ(Variant(-3).AsString(), "-3");
    EXPECT_EQ(Variant(0.1).AsString(), "0.1");
    EXPECT_TRUE(Variant("TRUE").AsBoolean());
    EXPECT_FALSE(Variant("0").AsBoolean());
    EXPECT_TRUE(Variant(2).AsBoolean());
    EXPECT_THROW(Variant("maybe").AsBoolean(), EConvertError);
    EXPECT_EQ(Variant(2.5).type(), Variant::Type::Extended);
    EXPECT_EQ(Variant(std::string("x")).type(), Variant::Type::Text);
}

enum class Colour { Red, Green, Blue };

TEST(Set, MembersAreBits) {
    Set<Colour> s{Colour::Red, Colour::Blue};
    // An enumerator's value is its bit number: Red is bit 0 and Blue bit 2, so the set is 1 + 4 =
    // 5.
    EXPECT_EQ(s.Bits(), 0b101u);
    EXPECT_TRUE(s.Contains(Colour::Blue));
    EXPECT_FALSE(s.Contains(Colour::Green));
    // Both calls change s itself and can be chained. From here on s holds Green and Blue, which
    // the checks below rely on.
    s.Include(Colour::Green).Exclude(Colour::Red);
    EXPECT_EQ(s.Bits(), 0b110u);
    EXPECT_EQ((Set<Colour>{Colour::Red} + Set<Colour>{Colour::Green}).Bits(), 0b011u);
    EXPECT_EQ((s - Set<Colour>{Colour::Green}), Set<Colour>{Colour::Blue});
    EXPECT_EQ((s * Set<Colour>{Colour::Green, Colour::Red}).Bits(), 0b010u);
    EXPECT_TRUE(Set<Colour>{Colour::Green} <= s);
    EXPECT_TRUE(Set<Colour>().Empty());
    EXPECT_EQ(Set<Colour>::FromBits(4), Set<Colour>{Colour::Blue});
}

TEST(Set, CharSetHoldsAll256Bytes) {
    CharSet s{',', '\xB5'};
    EXPECT_TRUE(s.Contains(','));
    // Where char is signed this byte is negative, so membership has to go by its unsigned value,
    // 181.
    EXPECT_TRUE(s.Contains('\xB5'));
    EXPECT_FALSE(s.Contains('\xB4'));
    const CharSet digits = CharSet::Range('0', '9');
    EXPECT_TRUE(digits.Contains('5'));
    EXPECT_FALSE(digits.Contains('a'));
    EXPECT_TRUE(CharSet::Range(0x80, 0xFF).Contains('\xFF'));
    EXPECT_EQ(CharSet::Of("ab"), (CharSet{'b', 'a'}));
}

}  // namespace
}  // namespace lumo
