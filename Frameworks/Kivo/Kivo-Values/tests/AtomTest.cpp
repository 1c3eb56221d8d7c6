/*
 * Checks how an atom made from text, a number or a boolean reads back as text, integer, float and
 * truth value. A table of texts drives the plain readings, their option forms and some of the same
 * readings through a KivoValue, so one expected row covers them together. The other tests cover
 * the text that the constructors write, texts of number characters at many sizes, including a trip
 * through Serialize and RList_t, and an atom that is invalid. No state is shared between the
 * tests.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/canonical_string.h"

namespace {

// One row of the table. The two flags are independent of each other: "007" is both integer and
// float, "-7" only float, " 1" neither. The values are expected even where a flag is false, so
// "3.9" is no integer text but still reads as 3.
struct Reading {
    std::string text;
    bool is_integer;
    bool is_float;
    int as_integer;
    double as_float;
    bool as_boolean;
};

TEST(Atom, ReadsTextsAsNumbersAndTruthValues) {
    // A float text need not be a well-formed number: "+-5" counts and reads as 0, and "1e5.3"
    // counts and reads as 100000 from its leading part. Among the number rows only integer texts
    // with a nonzero value are true, so "007" is true while "-1" and "2.0" are false.
    const Reading cases[] = {
        // text         integer float  AsInteger  AsFloat    AsBoolean
        {"", true, true, 0, 0.0, false},
        {"-", false, true, 0, 0.0, false},
        {".", false, true, 0, 0.0, false},
        {"e", false, true, 0, 0.0, false},
        {"+-5", false, true, 0, 0.0, false},
        {"1e5.3", false, true, 100000, 100000.0, false},
        {"1-2", false, false, 0, 0.0, false},
        {"1.2.3", false, false, 0, 0.0, false},
        {"1e2e3", false, false, 0, 0.0, false},
        {" 1", false, false, 0, 0.0, false},
        {"1,5", false, false, 0, 0.0, false},
        {"-7", false, true, -7, -7.0, false},
        {"3.9", false, true, 3, 3.9, false},
        {"-3.9", false, true, -3, -3.9, false},
        {"007", true, true, 7, 7.0, true},
        {"0010", true, true, 10, 10.0, true},
        {"1", true, true, 1, 1.0, true},
        {"0", true, true, 0, 0.0, false},
        {"2.0", false, true, 2, 2.0, false},
        {"-1", false, true, -1, -1.0, false},
        {"inf", false, false, 0, 0.0, false},
        {"nan", false, false, 0, 0.0, false},
        // Truth words come before numbers; they read as 1 where a number is asked for.
        {"yes", false, false, 1, 1.0, true},
        {"YES", false, false, 1, 1.0, true},
        {"TRUE", false, false, 1, 1.0, true},
        {"Si", false, false, 1, 1.0, true},
        {"VERDADERO", false, false, 1, 1.0, true},
        {"Oui", false, false, 1, 1.0, true},
        {"vrai", false, false, 1, 1.0, true},
        {"ja", false, false, 1, 1.0, true},
        {"wahr", false, false, 1, 1.0, true},
        {"bai", false, false, 1, 1.0, true},
        {"\xE6\x98\xAF", false, false, 1, 1.0, true},
        {"\xE6\x98\xAF\xE7\x9A\x84", false, false, 1, 1.0, true},
        {"\xE7\x9C\x9F", false, false, 1, 1.0, true},
        {"true ", false, false, 0, 0.0, false},
        {"no", false, false, 0, 0.0, false},
        {"false", false, false, 0, 0.0, false},
        // Out of the int range: saturated, never undefined.
        {"99999999999", true, true, INT_MAX, 99999999999.0, true},
        {"-1e300", false, true, INT_MIN, -1e300, false},
        {"1e400", false, true, INT_MAX, HUGE_VAL, false},
    };
    for (const Reading& c : cases) {
        // Names the row in a failure message, since all rows share the same checks.
        SCOPED_TRACE("text '" + c.text + "'");
        const KivoAtom atom(c.text);
        EXPECT_EQ(atom.AsString(), c.text);
        // Holds for every row, even "1,5", so IsBoolean does not tell whether a text is a truth
        // word.
        EXPECT_TRUE(atom.IsBoolean());
        EXPECT_EQ(atom.IsInteger(), c.is_integer);
        EXPECT_EQ(atom.IsFloat(), c.is_float);
        EXPECT_EQ(atom.IsNumber(), c.is_integer || c.is_float);
        EXPECT_EQ(atom.AsInteger(), c.as_integer);
        // The comparison allows a few units in the last place, and equal infinities pass, which
        // the "1e400" row needs.
        EXPECT_DOUBLE_EQ(atom.AsFloat(), c.as_float);
        EXPECT_EQ(atom.AsBoolean(), c.as_boolean);

        // Options: integer only for integer texts (holding AsFloat truncated), float only for
        // float texts, boolean and string always.
        const option<int> integer = atom.AsIntegerOption();
        EXPECT_EQ(integer.present, c.is_integer);
        // The option is stricter than the plain reading: "-7" gives -7 from AsInteger but no
        // integer option, so the value is compared only when present.
        if (integer.present) {
            EXPECT_EQ(integer.value, c.as_integer);
        }
        const option<double> real = atom.AsFloatOption();
        EXPECT_EQ(real.present, c.is_float);
        if (real.present) {
            EXPECT_DOUBLE_EQ(real.value, c.as_float);
        }
        const option<bool> flag = atom.AsBooleanOption();
        EXPECT_TRUE(flag.present);
        EXPECT_EQ(flag.value, c.as_boolean);
        const option<std::string> text = atom.AsStringOption();
        EXPECT_TRUE(text.present);
        EXPECT_EQ(text.value, c.text);

        // KivoValue forwards every reading to the atom.
        const KivoValue value = atom;
        EXPECT_EQ(value.AsInteger(), c.as_integer);
        EXPECT_EQ(value.IsFloat(), c.is_float);
        EXPECT_EQ(value.AsBoolean(), c.as_boolean);
    }
}

TEST(Atom, ConstructorsWriteTheirNumbers) {
    // Each row builds its atom in place, so the argument's type picks the constructor: true must
    // be written "1" as a boolean, and the std::string with a length keeps the byte after its NUL.
    const struct {
        KivoAtom atom;
        std::string text;
    } cases[] = {
        {KivoAtom(0.1), "0.10000000000000000555111512312578"},
        {KivoAtom(1.0), "1"},
        {KivoAtom(2.5), "2.5"},
        {KivoAtom(-0.5), "-0.5"},
        {KivoAtom(1e100), "1.0000000000000000159028911097599e+100"},
        {KivoAtom(1e-5), "1.0000000000000000818030539140313e-05"},
        {KivoAtom(0.0001), "0.00010000000000000000479217360238593"},
        {KivoAtom(1e31), "9999999999999999635896294965248"},
        {KivoAtom(1e32), "1.0000000000000000536616220439347e+32"},
        {KivoAtom(-42), "-42"},
        {KivoAtom(0), "0"},
        {KivoAtom(INT_MIN), "-2147483648"},
        {KivoAtom(true), "1"},
        {KivoAtom(false), "0"},
        {KivoAtom("C string"), "C string"},
        {KivoAtom(std::string("a\0b", 3)), std::string("a\0b", 3)},
        {KivoAtom(static_cast<const char*>(nullptr)), ""},
    };
    // Doubles appear with up to 32 significant digits and no trailing zeros. 0.0001 and 1e31 stay
    // plain, while 1e-5 and 1e32 switch to an exponent. A null C string still gives an atom, with
    // empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(c.atom.AsString(), c.text);
        EXPECT_TRUE(c.atom.IsAtom());
    }
    // 34 characters are "0." and 32 significant digits.
    EXPECT_EQ(KivoAtom(0.1).AsString().size(), 34u);
    EXPECT_TRUE(KivoAtom(true).AsBoolean());
}

// Texts of digits, points, signs and exponent letters are kept two characters a byte at some
// sizes: every size up to past the longest so kept, of each such character and of one other at
// either end, reads, writes, reads back and digests as its text.
TEST(Atom, TextsOfNumberCharactersKeepEveryCharacterAtEverySize) {
    const std::string characters = "0123456789.+-eE";
    for (std::size_t size = 1; size <= 66; ++size) {
        std::string digits, mixed;
        for (std::size_t i = 0; i < size; ++i) {
            // Cycles through 1 to 9 without a zero, so the number is never zero and must read as
            // true; size 10 gives "1234567891".
            digits += char('1' + i % 9);
            // The step 7 has no factor in common with the 15 characters, so any 15 positions in a
            // row use each character once. Adding the size shifts the start: size 2 picks indexes
            // 2 and 9, giving "29".
            mixed += characters[(i * 7 + size) % characters.size()];
        }
        // The "x" takes the place of one character, so these texts have the same size as the
        // others but hold a character outside the set. At size 1 both are just "x".
        const std::string texts[] = {digits, mixed, "x" + mixed.substr(1), mixed.substr(1) + "x"};
        for (const std::string& text : texts) {
            SCOPED_TRACE("text '" + text + "'");
            const KivoAtom atom(text);
            EXPECT_EQ(atom.AsString(), text);
            EXPECT_EQ(atom.AsStringOption().value, text);
            EXPECT_EQ(Kivo::canonical_string(atom), text);
            KivoMap map;
            map.AddEntry("k", atom);
            const RList_t read(Serialize(map));
            EXPECT_EQ(read.GetErrors(), "");
            EXPECT_EQ(read.GetRootNode()["k"].AsString(), text);
        }
        const KivoAtom number(digits);
        EXPECT_TRUE(number.IsInteger());
        // Compared exactly, so a long text must round to the same double as strtod gives, even far
        // beyond the int range.
        EXPECT_EQ(number.AsFloat(), std::strtod(digits.c_str(), nullptr));
        EXPECT_TRUE(number.AsBoolean());
    }
}

// An invalid atom has the same text as an empty one but differs in kind: the empty text counts as
// integer and float, the invalid atom as neither. Its boolean option is the only one present,
// holding false.
TEST(Atom, InvalidAtomReadsAsNothing) {
    const KivoAtom atom = KivoValue().AsAtom();
    EXPECT_FALSE(atom.IsValid());
    EXPECT_EQ(atom.AsString(), "");
    EXPECT_TRUE(atom.IsBoolean());
    EXPECT_FALSE(atom.IsInteger());
    EXPECT_FALSE(atom.IsFloat());
    EXPECT_FALSE(atom.IsNumber());
    EXPECT_FALSE(atom.AsBoolean());
    EXPECT_EQ(atom.AsInteger(), 0);
    EXPECT_EQ(atom.AsFloat(), 0.0);
    EXPECT_FALSE(atom.AsStringOption().present);
    // An absent string option still has a readable value, the empty string.
    EXPECT_EQ(atom.AsStringOption().value, "");
    EXPECT_FALSE(atom.AsIntegerOption().present);
    EXPECT_FALSE(atom.AsFloatOption().present);
    EXPECT_TRUE(atom.AsBooleanOption().present);
    EXPECT_FALSE(atom.AsBooleanOption().value);

    const option<std::string> some = Some("x");
    EXPECT_TRUE(some.present);
    EXPECT_EQ(some.value, "x");
}

}  // namespace
