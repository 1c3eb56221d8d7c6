/*
 * Checks the filling of C++ vectors from arrays of values, in both forms of the call: one fills a
 * given vector and returns whether the items could be read, the other returns the vector, which is
 * empty on failure. The element type decides what is readable: numbers follow the atoms' own
 * readings, while booleans and texts accept items that are neither.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Kivo-Values/Kivo.h"

namespace {

KivoArray atoms(std::initializer_list<const char*> texts) {
    KivoArray array;
    for (const char* text : texts) array.Append(KivoValue(text));
    return array;
}

using Kivo::CxxVectorFromValue;

TEST(Vector, NumbersByTheAtomReadings) {
    // A refused array expects an empty list: "1", "-2" fails as int because of the minus sign, but
    // gives 1.0 and -2.0 as double. Too large a number is no failure: 99999999999 becomes INT_MAX
    // as int and keeps its value as double.
    const struct {
        KivoArray array;
        bool is_int;
        std::vector<int> ints;
        bool is_double;
        std::vector<double> doubles;
    } cases[] = {
        {atoms({}), true, {}, true, {}},
        {atoms({"1", "2", "3"}), true, {1, 2, 3}, true, {1.0, 2.0, 3.0}},
        {atoms({"1", "-2"}), false, {}, true, {1.0, -2.0}},
        {atoms({"1.5", "2"}), false, {}, true, {1.5, 2.0}},
        {atoms({""}), true, {0}, true, {0.0}},
        {atoms({"007", "99999999999"}), true, {7, INT_MAX}, true, {7.0, 99999999999.0}},
        {atoms({"yes"}), false, {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Serialize(c.array));
        std::vector<int> ints;
        EXPECT_EQ(CxxVectorFromValue(c.array, ints), c.is_int);
        EXPECT_EQ(ints, c.ints);
        EXPECT_EQ(CxxVectorFromValue<int>(c.array), c.ints);
        std::vector<double> doubles;
        EXPECT_EQ(CxxVectorFromValue(c.array, doubles), c.is_double);
        EXPECT_EQ(doubles, c.doubles);
        EXPECT_EQ(CxxVectorFromValue<double>(c.array), c.doubles);
    }
    EXPECT_EQ(CxxVectorFromValue<float>(atoms({"1.5", "0.1"})), (std::vector<float>{1.5f, 0.1f}));
    // Unsigned items are held to the int range too, so 4294967295 comes out as 2147483647.
    EXPECT_EQ(CxxVectorFromValue<unsigned int>(atoms({"4294967295", "7"})),
              (std::vector<unsigned int>{2147483647u, 7u}));
    EXPECT_TRUE(CxxVectorFromValue<unsigned int>(atoms({"1", "-2"})).empty());
}

TEST(Vector, FillingAppendsOrEmptiesOnABadItem) {
    std::vector<int> held{9};
    EXPECT_TRUE(CxxVectorFromValue(atoms({"1", "2", "3"}), held));
    EXPECT_EQ(held, (std::vector<int>{9, 1, 2, 3}));

    // One bad item empties the whole vector, including the 9 it held before the call.
    std::vector<unsigned int> dropped{9};
    EXPECT_FALSE(CxxVectorFromValue(atoms({"1", "-2"}), dropped));
    EXPECT_TRUE(dropped.empty());

    // Values that are not arrays leave the vector as it was.
    KivoSet set;
    set.AddEntry("1");
    for (const KivoValue& not_array : {KivoValue(KivoMap()), KivoValue(set), KivoValue("1"),
                                       KivoValue()}) {
        std::vector<double> kept{9.0};
        EXPECT_FALSE(CxxVectorFromValue(not_array, kept));
        EXPECT_EQ(kept, std::vector<double>{9.0});
        EXPECT_TRUE(CxxVectorFromValue<double>(not_array).empty());
    }
}

TEST(Vector, BooleansAndTexts) {
    // An atom that is no boolean word, such as "maybe", reads as false and does not fail the call;
    // an array as an item does.
    EXPECT_EQ(CxxVectorFromValue<bool>(atoms({"yes", "0", "maybe"})),
              (std::vector<bool>{true, false, false}));
    KivoArray with_array = atoms({"yes"});
    with_array.Append(KivoArray());
    std::vector<bool> flags{true};
    EXPECT_FALSE(CxxVectorFromValue(with_array, flags));
    EXPECT_TRUE(flags.empty());

    KivoArray mixed = atoms({"a"});
    mixed.Append(KivoMap());
    // A map among texts gives an empty string, but an invalid value fails the whole call.
    EXPECT_EQ(CxxVectorFromValue<std::string>(mixed), (std::vector<std::string>{"a", ""}));
    mixed.Append(KivoValue());
    std::vector<std::string> texts{"held"};
    EXPECT_FALSE(CxxVectorFromValue(mixed, texts));
    EXPECT_TRUE(texts.empty());
}

}  // namespace
