// A host's view: only the public header and libKivo.so.

#include <gtest/gtest.h>

#include "Kivo.h"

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

    EXPECT_DOUBLE_EQ((root / "list").AsArray()[0].AsFloat(), 2.5);
    EXPECT_TRUE((root / "list").AsArray()[1].AsBoolean());
    EXPECT_TRUE((root / "SET").AsSet().Contains("X"));
    EXPECT_FALSE((root / "missing").IsValid());
    EXPECT_TRUE(Some("x").present);
}

}  // namespace
