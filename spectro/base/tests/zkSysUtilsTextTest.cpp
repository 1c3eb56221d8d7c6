/*
 * Checks helpers that split, search and rewrite texts, number names, handle bit masks and shape
 * rectangles. The cases concentrate on the edges: empty texts, missing separators, positions past
 * the end and numbers at the limit of 32 bits. Positions and word numbers count from 1, and 0
 * reports that nothing was found. Several helpers change their argument in place, so the tests
 * look at the argument after the call as well as at the result.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/zkSysUtils.h"

namespace lumo {
namespace {

const TSysCharSet kComma{','};

// Each delimiter separates two words, even empty ones, so "," has two words while "" has none. A
// word number past the end or a count of 0 gives an empty text.
TEST(Words, CountAndGetWord) {
    struct Case {
        const char* text;
        int32_t n;
        // How many neighbouring words to return; the delimiters between them are kept, so words 2
        // and 3 of "a,b,c" come back as "b,c".
        uint16_t count;
        int32_t wordCount;
        const char* word;
    };
    const Case cases[] = {
        {"", 1, 1, 0, ""},
        {",", 1, 1, 2, ""},
        {",", 2, 1, 2, ""},
        {"a,b,,c", 2, 1, 4, "b"},
        {"a,b,,c", 3, 1, 4, ""},
        {"a,b,,c", 4, 1, 4, "c"},
        {"a,b,,c", 5, 1, 4, ""},
        {"a,b,c", 1, 2, 3, "a,b"},
        {"a,b,c", 2, 2, 3, "b,c"},
        {"a,b,c", 2, 0, 3, ""},
        {",x", 1, 1, 2, ""},
        {",x", 2, 1, 2, "x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetWordCount(c.text, kComma), c.wordCount) << c.text;
        EXPECT_EQ(GetWord(c.text, c.n, kComma, c.count), c.word) << c.text << " word " << c.n;
    }
    EXPECT_EQ(GetWord("Root\\Child\\Leaf", 3, TSysCharSet{'\\'}), "Leaf");
}

TEST(Words, GetWordsKeepsEmptyWords) {
    const std::map<std::string, std::vector<std::string>> cases = {
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"abc", {"abc"}},
        {"", {}},
    };
    for (const auto& [text, words] : cases) {
        // The old entry must vanish, since GetWords replaces the list and does not append to it.
        std::vector<std::string> list = {"stale"};
        GetWords(text, kComma, list);
        EXPECT_EQ(list, words) << text;
    }
}

// The flag selects the last separator instead of the first. Without any separator the whole text
// goes left when searching from the front and right when searching from the back.
TEST(Texts, SplittingAndReplacing) {
    std::string left, right;
    EXPECT_TRUE(SplitString("k=v=w", '=', false, left, right));
    EXPECT_EQ(left + "|" + right, "k|v=w");
    EXPECT_TRUE(SplitString("k=v=w", '=', true, left, right));
    EXPECT_EQ(left + "|" + right, "k=v|w");
    EXPECT_FALSE(SplitString("abc", '=', false, left, right));
    EXPECT_EQ(left + "|" + right, "abc|");
    EXPECT_FALSE(SplitString("abc", '=', true, left, right));
    EXPECT_EQ(left + "|" + right, "|abc");

    std::string text = "a=b=c";
    // LeftString and RightString cut the returned part and its separator out of the text, so
    // repeated calls consume it piece by piece.
    EXPECT_EQ(LeftString(text, '='), "a");
    EXPECT_EQ(text, "b=c");
    text = "a=b=c";
    EXPECT_EQ(RightString(text, '='), "c");
    EXPECT_EQ(text, "a=b");
    text = "abc";
    // Without a separator the whole text is taken and the source left empty, whereas
    // RightStringOnly returns an empty text in that case.
    EXPECT_EQ(RightString(text, '='), "abc");
    EXPECT_EQ(text, "");
    EXPECT_EQ(LeftStringOnly("abc", '='), "abc");
    EXPECT_EQ(RightStringOnly("abc", '='), "");
    EXPECT_EQ(LeftStringOnly("SN1234-5", '-'), "SN1234");

    EXPECT_EQ(ReplaceEmbeddedString("a|old|b", "new", '|'), "a|new|b");
    // Two delimiters are needed to enclose something; with a single one the text stays as it is.
    EXPECT_EQ(ReplaceEmbeddedString("a|b", "new", '|'), "a|b");
    EXPECT_EQ(ReplaceChars("a-b_c", TSysCharSet{'-', '_'}, ' '), "a b c");
    EXPECT_EQ(TrimSpaces(" a b  c "), "abc");
    EXPECT_EQ(GetDefaultString("", "def"), "def");
    EXPECT_EQ(GetDefaultString("x", "def"), "x");
}

// The start value is the highest position at which a match may begin, and 0 means no limit. With
// 3, the match at 4 in "abxab" is too far right, so the one at 1 is found.
TEST(Texts, PosRight) {
    struct Case {
        const char* sub;
        const char* text;
        uint32_t start;
        int32_t pos;
    };
    const Case cases[] = {
        {"ab", "abxab", 0, 4},
        {"ab", "abxab", 3, 1},
        {"ab", "abxab", 4, 4},
        {"ab", "abxab", 1000, 4},  // clamped to the last place the text fits
        {"ab", "abxab", 5, 4},
        {"abc", "ab", 0, 0},
        {"z", "abc", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PosRight(c.sub, c.text, c.start), c.pos) << c.text << " " << c.start;
}

TEST(Texts, HexAndIdentifiers) {
    EXPECT_EQ(BinaryStringToHexString(std::string("\x01\xAB\xFF", 3)), "01ABFF");
    EXPECT_EQ(HexStringToBinaryString("01abFF"), std::string("\x01\xAB\xFF", 3));
    // A last digit without a partner is dropped.
    EXPECT_EQ(HexStringToBinaryString("01A"), std::string("\x01", 1));
    // Conversion stops at the first bad pair, but the length still follows the input: the valid 02
    // at the end also becomes a zero byte. The explicit length 3 is needed because a plain literal
    // would end at the first zero.
    EXPECT_EQ(HexStringToBinaryString("01zz02"), std::string("\x01\0\0", 3));
    // The prefix is put in front because an identifier cannot begin with a digit; for an empty
    // text it is the entire result.
    EXPECT_EQ(MakeValidIdentifier("3 dB", "X"), "X3_dB");
    EXPECT_EQ(MakeValidIdentifier("", "X"), "X");
    EXPECT_EQ(MakeValidIdentifier("a_b\xB5", "X"), "a_b_");
}

// The digits at the end are counted up and keep their width, so 009 becomes 010, while 99 grows to
// 100. A result below zero stops at zero: 05 minus 10 gives 00.
TEST(Texts, IncName) {
    struct Case {
        const char* name;
        int32_t delta;
        const char* result;
    };
    const Case cases[] = {
        {"abc009", 1, "abc010"}, {"abc99", 1, "abc100"}, {"abc05", -10, "abc00"},
        {"123", 1, "124"},       {"x2147483646", 1, "x2147483647"},
        {"a0000000000000000000007", 1, "a0000000000000000000008"},
    };
    for (const Case& c : cases) EXPECT_EQ(IncName(c.name, c.delta), c.result) << c.name;
    // A name without final digits has nothing to count, and 2147483648 no longer fits a signed
    // 32-bit integer.
    for (const char* bad : {"abc", "", "x2147483648"}) EXPECT_THROW(IncName(bad, 1), EConvertError) << bad;
    // The starting number still fits; it is the sum that overflows, and it must raise an error
    // instead of wrapping.
    EXPECT_THROW(IncName("x2147483647", 1), EConvertError);
}

// Stands in for a component owner, offering just the lookup by name that GetUniqueComponentName
// needs. The returned pointer refers into the vector and holds only while that is unchanged.
struct FakeOwner {
    std::vector<std::string> names;
    const std::string* FindComponent(const std::string& name) const {
        for (const std::string& n : names)
            if (SameText(n, name)) return &n;
        return nullptr;
    }
};

// Names are compared without regard to case, so "probe1" blocks Probe1 and the first free number
// is 3. The flag allows the bare name if it is free; otherwise numbering starts at 1.
TEST(Texts, UniqueComponentName) {
    const FakeOwner owner{{"Probe", "probe1", "Probe2"}};
    EXPECT_EQ(GetUniqueComponentName(&owner, "Probe", true), "Probe3");
    EXPECT_EQ(GetUniqueComponentName(&owner, "Probe", false), "Probe3");
    EXPECT_EQ(GetUniqueComponentName(&owner, "Other", true), "Other");
    // The cast gives the null pointer a type for the template to deduce; without an owner no name
    // is taken.
    EXPECT_EQ(GetUniqueComponentName(static_cast<const FakeOwner*>(nullptr), "Probe", false), "Probe1");
}

TEST(FlagsAndRects, Flags) {
    uint8_t b = 0b0101;
    EXPECT_EQ(SetFlag(b, 0b0010, true), 0b0101);  // the old value
    EXPECT_EQ(b, 0b0111);
    EXPECT_EQ(SetFlag(b, 0b0011, false), 0b0111);
    EXPECT_EQ(b, 0b0100);
    uint16_t w = 0xF0F0;
    ClearFlag(w, uint16_t{0x00FF});
    EXPECT_EQ(w, 0xF000);
    uint32_t d = 1;
    SetFlag(d, 6u);
    EXPECT_EQ(d, 7u);
    EXPECT_TRUE(FlagIsSet(d, 6u));
    EXPECT_FALSE(FlagIsSet(d, 8u));
    // An empty mask counts as set.
    EXPECT_TRUE(FlagIsSet(uint64_t{0}, uint64_t{0}));
    // The first function reverses all four bytes, the second only the two bytes within each 16-bit
    // half.
    EXPECT_EQ(LittleEndianToBigEndian(0x11223344u), 0x44332211u);
    EXPECT_EQ(LittleEndianToBigEndianSwap(0x11223344u), 0x22114433u);
    const uint32_t raw = 0xAABBCCDD;
    // The first argument is a number of bytes. The low bytes of raw come first in memory on a
    // little-endian machine, so one byte gives 0xDD; an unsupported size such as 3 gives 0.
    EXPECT_EQ(Set2Bit(1, &raw), 0xDDu);
    EXPECT_EQ(Set2Bit(2, &raw), 0xCCDDu);
    EXPECT_EQ(Set2Bit(4, &raw), raw);
    EXPECT_EQ(Set2Bit(3, &raw), 0u);
    int x = 1, y = 2;
    EXPECT_EQ(IfThen(false, &x, &y), &y);
}

// The shorter edge becomes the side. Centring splits the excess: (10 - 4) / 2 = 3, so the square
// runs from 3 to 7.
TEST(FlagsAndRects, Rectangles) {
    struct Case {
        TRect in;
        TZkRectToSquarePos pos;
        TRect out;
    };
    const Case cases[] = {
        {{0, 0, 10, 4}, spCenter, {3, 0, 7, 4}},
        {{0, 0, 10, 4}, spUpperLeft, {0, 0, 4, 4}},
        {{0, 0, 4, 10}, spCenter, {0, 3, 4, 7}},
        {{0, 0, 4, 10}, spUpperLeft, {0, 0, 4, 4}},
        {{0, 0, 5, 5}, spCenter, {0, 0, 5, 5}},
    };
    for (const Case& c : cases) {
        TRect r = c.in;
        RectToSquare(r, c.pos);
        EXPECT_EQ(r, c.out) << c.in.Right << "x" << c.in.Bottom << " anchor " << c.pos;
    }
    EXPECT_EQ(NormalizeRect({10, 8, 2, 1}), (TRect{2, 1, 10, 8}));
}

}  // namespace
}  // namespace lumo
