// A host's view: only the public header and libKivo.so.

#include <gtest/gtest.h>

#include "Kivo-Values/Kivo.h"

namespace {

TEST(KivoHost, BuildsAndReadsATreeThroughTheSharedLibrary) {
    KivoMap root;
    KivoArray list;
    list.Append(KivoAtom(2.5));
    list.Append(KivoAtom(true));
    root.AddEntry("List", list);
    KivoSet set;
    set.AddEntry("x");
    root.AddEntry("set", set);

    // Keys and set members match in any case: "List" is found as "list", and "x" as "X".
    EXPECT_DOUBLE_EQ((root / "list").AsArray()[0].AsFloat(), 2.5);
    EXPECT_TRUE((root / "list").AsArray()[1].AsBoolean());
    EXPECT_TRUE((root / "SET").AsSet().Contains("X"));
    // A missing key yields an invalid value, which can be tested without a prior lookup.
    EXPECT_FALSE((root / "missing").IsValid());
    EXPECT_TRUE(Some("x").present);
}

TEST(KivoHost, ReadsWritesConvertsAndDigestsText) {
    const RList_t list("values : [ 1 2 3 ]\nname : \"a b\"\n");
    EXPECT_EQ(list.GetErrors(), "");
    const KivoMap root = list.GetRootNode();
    EXPECT_EQ(Kivo::CxxVectorFromValue<int>(root / "values"), (std::vector<int>{1, 2, 3}));
    std::vector<std::string> texts;
    EXPECT_TRUE(Kivo::CxxVectorFromValue(root / "values", texts));
    // Serialize puts back the quotes the space calls for, unlike the canonical text.
    EXPECT_EQ(Serialize(root / "name"), "\"a b\"\n");
    EXPECT_EQ(Kivo::SyndromeForKivoValue(root, KivoMap()).size(), 32u);
    // A failed load still has a map as its root, an empty one, so its keys can be counted.
    EXPECT_EQ(LoadFile("/nonexistent/kivo.rlist").GetRootNode().GetKeys().NumItems(), 0);
}

}  // namespace
