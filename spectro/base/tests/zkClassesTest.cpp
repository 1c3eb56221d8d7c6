/*
 * Checks the list of bound methods, the sorted pointer list and the calibration table that maps
 * channels to values. The small subclasses of the sorted list supply the comparison, once with
 * keys held in the pointers and once with records, so that order, search position and identity of
 * items can be checked apart from each other. The calibration tests add points in any order and
 * read back interpolated values, single points and the results of edge cases such as an empty
 * table or an index out of range.
 */
#include "base/zkClasses.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtl/Exceptions.h"

namespace lumo {
namespace {

// Two methods of the same signature, so that entries for one object can differ in the method
// alone.
struct Target {
    int Calls = 0;
    void Hit(int) { ++Calls; }
    void Other(int) {}
};

TEST(MethodList, KeepsDuplicatesAndRemovesTheFirstEqualEntry) {
    Target A, B;
    TMethodList List;
    const auto HitA = Method<&Target::Hit>(&A);
    List.Add(HitA);
    List.Add(Method<&Target::Other>(&A));
    List.Add(HitA);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.IndexOf(HitA), 0);
    EXPECT_EQ(List.IndexOf(Method<&Target::Hit>(&B)), -1);  // same member, other object
    List.Remove(HitA);
    ASSERT_EQ(List.Count(), 2);
    // The signature given to Item has to be the one the method was added with.
    EXPECT_EQ(List.Item<void(int)>(0), Method<&Target::Other>(&A));
    EXPECT_EQ(List.IndexOf(HitA), 1);
    // Calling the entry left over shows that it is still bound to A.
    List.Item<void(int)>(1)(7);
    EXPECT_EQ(A.Calls, 1);
    EXPECT_THROW(List.Delete(2), EListError);
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    List.Clear();
}

// Integer keys stored in the item pointers themselves.
class IntList : public TZkSortedList {
public:
    // The difference has to fit into 32 bits, which holds for the small keys used here.
    int32_t Compare(void* A, void* B) const override {
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(A) - reinterpret_cast<intptr_t>(B));
    }
    void Put(intptr_t Key) { Insert(reinterpret_cast<void*>(Key)); }
    std::vector<intptr_t> Keys() const {
        std::vector<intptr_t> Result;
        for (int32_t I = 0; I < Count(); ++I) Result.push_back(reinterpret_cast<intptr_t>(Get(I)));
        return Result;
    }
    int32_t Find(intptr_t Key, bool& Found) const {
        // A value no search can return, so an Index left unset would show up in the checks.
        int32_t Index = -99;
        Found = Search(reinterpret_cast<void*>(Key), Index);
        return Index;
    }
};

TEST(SortedList, InsertsInKeyOrderAndSearchesByBisection) {
    IntList List;
    for (intptr_t K : {5, 1, 3}) List.Put(K);
    EXPECT_EQ(List.Keys(), (std::vector<intptr_t>{1, 3, 5}));

    struct Case {
        intptr_t Key;
        bool Found;
        int32_t Index;
    };
    // For an absent key the index is where it would be inserted: 4 belongs between 3 and 5, at 2,
    // and 9 goes to the end, at 3, which is Count.
    for (const Case& C : {Case{4, false, 2}, Case{0, false, 0}, Case{9, false, 3},
                          Case{3, true, 1}, Case{5, true, 2}}) {
        bool Found;
        EXPECT_EQ(List.Find(C.Key, Found), C.Index) << C.Key;
        EXPECT_EQ(Found, C.Found) << C.Key;
    }
    EXPECT_EQ(List.IndexOf(reinterpret_cast<void*>(4)), -1);
    EXPECT_EQ(List.IndexOf(reinterpret_cast<void*>(5)), 2);

    // A present key without duplicates allowed goes before the equal item; order holds.
    List.Put(3);
    EXPECT_EQ(List.Keys(), (std::vector<intptr_t>{1, 3, 3, 5}));
}

// Items are records; the key is their first field, so equal keys can be told apart.
struct Item {
    intptr_t Key;
};
class ItemList : public TZkSortedList {
public:
    ItemList() { AllowDuplicates = true; }
    int32_t Compare(void* A, void* B) const override {
        const intptr_t KA = static_cast<Item*>(A)->Key, KB = static_cast<Item*>(B)->Key;
        // Gives -1, 0 or 1 without subtracting, so no pair of keys can overflow.
        return (KA > KB) - (KA < KB);
    }
};

TEST(SortedList, WithDuplicatesNewItemsGoFirstAndIndexOfFindsTheItemItself) {
    Item One{1}, FirstThree{3}, SecondThree{3}, Five{5}, Absent{3};
    ItemList List;
    // The list ends up as One, SecondThree, FirstThree, Five: each new item goes before those with
    // an equal key.
    for (Item* I : {&Five, &FirstThree, &One, &SecondThree}) List.Insert(I);
    EXPECT_EQ(List.Get(1), &SecondThree);
    EXPECT_EQ(List.Get(2), &FirstThree);
    Item Key{3};
    int32_t Index;
    EXPECT_TRUE(List.Search(&Key, Index));
    EXPECT_EQ(Index, 1);
    // The search by key ends at index 1, the first of the equal items; IndexOf then has to go on
    // to the very pointer asked for.
    EXPECT_EQ(List.IndexOf(&FirstThree), 2);
    EXPECT_EQ(List.IndexOf(&Absent), -1);  // equal key, other item
}

TEST(SortedList, UnsortedSearchScansAndEndsAtTheLastIndex) {
    IntList List;
    // Has to be switched off before the first Put, or the items would be placed by key.
    List.Sorted = false;
    bool Found;
    EXPECT_EQ(List.Find(4, Found), 0);  // empty: Count
    EXPECT_FALSE(Found);
    for (intptr_t K : {5, 1, 3}) List.Put(K);
    EXPECT_EQ(List.Keys(), (std::vector<intptr_t>{5, 1, 3}));
    EXPECT_EQ(List.Find(1, Found), 1);
    EXPECT_TRUE(Found);
    EXPECT_EQ(List.Find(4, Found), 2);
    EXPECT_FALSE(Found);
}

TEST(Calibration, InterpolatesInsideAndExtrapolatesOutside) {
    TZkCalibration Empty;
    EXPECT_EQ(Empty.GetCalibrated(7), 7);

    TZkCalibration One;
    One.SetCalibPoint(100, 400);
    // A single point gives a slope of one: 400 + (150 - 100) = 450.
    EXPECT_EQ(One.GetCalibrated(150), 450);
    EXPECT_EQ(One.GetCalibrated(0), 300);

    TZkCalibration Three;
    for (auto [Channel, Value] : {std::pair{20, 150}, {0, 0}, {10, 100}})
        Three.SetCalibPoint(Channel, Value);
    struct Case {
        int32_t Channel;
        Extended Value;
    };
    // Outside the points the nearest segment is continued: 25 gives 150 + 5 * 5 = 175, and -5
    // gives 0 - 5 * 10 = -50.
    for (const Case& C : {Case{5, 50}, {10, 100}, {15, 125}, {25, 175}, {-5, -50}})
        EXPECT_EQ(Three.GetCalibrated(C.Channel), C.Value) << C.Channel;
}

TEST(Calibration, SetDeleteAndCopyPoints) {
    TZkCalibration List;
    for (auto [Channel, Value] : {std::pair{0, 0}, {10, 100}, {20, 150}})
        List.SetCalibPoint(Channel, Value);
    // Setting a channel that exists replaces its value, so the count stays at 3.
    List.SetCalibPoint(10, 90);
    EXPECT_EQ(List.Count(), 3);
    EXPECT_EQ(List.GetCalibrated(10), 90);
    List.SetCalibPoint(30, 200);
    EXPECT_EQ(List.GetChannel(3), 30);

    EXPECT_FALSE(List.DeleteCalibPoint(11));
    EXPECT_TRUE(List.DeleteCalibPoint(10));
    EXPECT_TRUE(List.DeleteCalibPoint(30));
    ASSERT_EQ(List.Count(), 2);
    EXPECT_EQ(List.GetChannel(0), 0);
    EXPECT_EQ(List.GetAlias(1), 150);
    EXPECT_EQ(List.GetChannel(3), 0);  // beyond the end
    EXPECT_EQ(List.GetAlias(3), 0);
    EXPECT_THROW(List.GetCalibRec(-1), EListError);

    TZkCalibration Copy;
    Copy.SetCalibPoint(5, 5);
    // Assign replaces the old contents, so the point at 5 is gone; a null source empties the
    // table.
    Copy.Assign(&List);
    ASSERT_EQ(Copy.Count(), 2);
    EXPECT_EQ(Copy.GetChannel(1), 20);
    Copy.Assign(nullptr);
    EXPECT_EQ(Copy.Count(), 0);
}

// INT32_MAX minus INT32_MIN does not fit into 32 bits, so comparing channels by a 32-bit
// difference would put them in the wrong order.
TEST(Calibration, FarApartChannelsNeitherOverflowNorMisorder) {
    TZkCalibration List;
    List.SetCalibPoint(INT32_MAX, 1);
    List.SetCalibPoint(INT32_MIN, -1);
    List.SetCalibPoint(0, 0);
    EXPECT_EQ(List.GetChannel(0), INT32_MIN);
    EXPECT_EQ(List.GetChannel(2), INT32_MAX);
    // The channel is 2^30, about half way from 0 to INT32_MAX, whose values are 0 and 1. The exact
    // result is some 2.3e-10 above 0.5, within the tolerance.
    const Extended Mid = List.GetCalibrated(INT32_MAX / 2 + 1);
    EXPECT_NEAR(static_cast<double>(Mid), 0.5, 1e-9);
}

}  // namespace
}  // namespace lumo
