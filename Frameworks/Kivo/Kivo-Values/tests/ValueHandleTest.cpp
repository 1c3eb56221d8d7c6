/*
 * Checks how value handles share one counted payload, and what they give when there is nothing to
 * read. Copies and kind conversions point at the same payload, yet a change through one handle
 * must stay unseen by the others, so the tests compare payload addresses and reference counts as
 * well as contents. The rest covers assignments whose source and target overlap, steps along a
 * path, and the guard on the count.
 */
#include <gtest/gtest.h>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/tests/KivoTestSupport.h"

namespace {

using kivo_test::payload;
using kivo_test::refcount;

TEST(ValueHandle, InvalidValueIsNoKindAndReadsAsNothing) {
    const KivoValue value;
    EXPECT_FALSE(value.IsValid());
    EXPECT_FALSE(value.IsAtom());
    EXPECT_FALSE(value.IsMap());
    EXPECT_FALSE(value.IsSet());
    EXPECT_FALSE(value.IsArray());
    EXPECT_FALSE(value.AsAtom().IsValid());
    EXPECT_FALSE(value.AsMap().IsValid());
    EXPECT_FALSE(value.AsSet().IsValid());
    EXPECT_FALSE(value.AsArray().IsValid());
    EXPECT_EQ(value.AsString(), "");
    // An invalid value counts as a present false, but as an integer it gives 0 and is reported
    // absent, so only the option form tells it from a real zero.
    EXPECT_TRUE(value.IsBoolean());
    EXPECT_FALSE(value.AsBoolean());
    EXPECT_EQ(value.AsInteger(), 0);
    EXPECT_FALSE(value.AsIntegerOption().present);
    EXPECT_TRUE(value.AsBooleanOption().present);
    EXPECT_FALSE(value.AsBooleanOption().value);
}

TEST(ValueHandle, KindTestsAndConversionsShareThePayload) {
    // The index is the kind: 0 atom, 1 map, 2 set, 3 array. A conversion to another kind gives a
    // handle without a payload.
    const KivoValue values[] = {KivoValue("x"), KivoMap(), KivoSet(), KivoArray()};
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        const KivoValue& v = values[kind];
        EXPECT_TRUE(v.IsValid());
        EXPECT_EQ(v.IsAtom(), kind == 0);
        EXPECT_EQ(v.IsMap(), kind == 1);
        EXPECT_EQ(v.IsSet(), kind == 2);
        EXPECT_EQ(v.IsArray(), kind == 3);
        EXPECT_EQ(payload(v.AsAtom()), kind == 0 ? payload(v) : nullptr);
        EXPECT_EQ(payload(v.AsMap()), kind == 1 ? payload(v) : nullptr);
        EXPECT_EQ(payload(v.AsSet()), kind == 2 ? payload(v) : nullptr);
        EXPECT_EQ(payload(v.AsArray()), kind == 3 ? payload(v) : nullptr);
    }
    // A reading of a non-atom value reads the invalid atom.
    EXPECT_EQ(KivoMap().AsString(), "");
    EXPECT_FALSE(KivoArray().AsIntegerOption().present);
}

TEST(ValueHandle, ChangeThroughOneSharingHandleCopiesThePayload) {
    KivoMap first;
    first.AddEntry("k", KivoValue("v"));
    KivoMap second = first;
    value_data* shared = payload(first);
    EXPECT_EQ(payload(second), shared);
    EXPECT_EQ(refcount(first), 2);

    // Two handles hold the payload, so first moves to a copy of its own and the old count falls
    // from 2 to 1.
    first.AddEntry("added", KivoValue("1"));
    EXPECT_NE(payload(first), shared);
    EXPECT_EQ(payload(second), shared);
    EXPECT_EQ(refcount(first), 1);
    EXPECT_EQ(refcount(second), 1);
    EXPECT_TRUE(first.HasKey("added"));
    EXPECT_FALSE(second.HasKey("added"));
    // The shallow copy shares the entries' payloads.
    EXPECT_EQ(payload(first["k"]), payload(second["k"]));

    // A payload held by one handle only is changed in place.
    value_data* own = payload(first);
    first.DelEntry("k");
    EXPECT_EQ(payload(first), own);
}

TEST(ValueHandle, NestedChangeNeedsStoringBack) {
    KivoMap inner;
    inner.AddEntry("a", KivoValue("1"));
    KivoMap m;
    m.AddEntry("k", inner);

    // The fetched handle shares its payload with inner and with the entry in m, so adding "b"
    // copies it and neither of them sees the new key.
    KivoMap fetched = m["k"].AsMap();
    fetched.AddEntry("b", KivoValue("2"));
    EXPECT_FALSE((m / "k" / "b").IsValid());
    EXPECT_FALSE(inner.HasKey("b"));

    m.AddEntry("k", fetched);
    EXPECT_EQ((m / "k" / "b").AsString(), "2");
    EXPECT_EQ((m / "k" / "a").AsString(), "1");
}

TEST(ValueHandle, SelfAssignmentKeepsPayloadAndCount) {
    KivoArray a;
    // The second reference: a count other than 2 after an assignment below would mean one was lost
    // or leaked.
    const KivoValue other = a;
    value_data* before = payload(a);
    KivoArray& alias = a;
    a = alias;
    EXPECT_EQ(payload(a), before);
    EXPECT_EQ(refcount(a), 2);
    a = std::move(alias);
    EXPECT_EQ(payload(a), before);
    EXPECT_EQ(refcount(a), 2);
}

TEST(ValueHandle, AssigningAnEntryOfTheOldPayloadKeepsIt) {
    KivoMap inner;
    inner.AddEntry("x", KivoValue("1"));
    KivoValue v = KivoMap();
    {
        KivoMap outer;
        outer.AddEntry("inner", inner);
        v = outer;
    }
    // Without this reset the test's own handle would keep the inner map alive, whatever the
    // assignment did.
    inner = KivoMap();
    // v holds the only reference to outer, whose entry holds the only one to the inner map.
    v = v / "inner";
    EXPECT_EQ((v / "x").AsString(), "1");
}

TEST(ValueHandle, PathSteps) {
    KivoMap inner;
    inner.AddEntry("b", KivoValue("leaf"));
    KivoMap root;
    root.AddEntry("a", inner);
    root.AddEntry("atom", KivoValue("x"));
    root.AddEntry("", KivoValue("under the empty key"));

    EXPECT_EQ((root / "a" / "b").AsString(), "leaf");
    // Keys match without regard to case, and a string, an atom or a value can be the step.
    EXPECT_EQ((root / std::string("A") / KivoAtom("B")).AsString(), "leaf");
    EXPECT_EQ((root / KivoValue("a") / "b").AsString(), "leaf");
    EXPECT_EQ(payload(root / "a"), payload(inner));
    // A step that finds nothing gives the invalid value, and so does a step from it, so a chain
    // needs no checks in between.
    EXPECT_FALSE((root / "missing").IsValid());
    EXPECT_FALSE((root / "atom" / "x").IsValid());
    EXPECT_FALSE((KivoValue() / "a").IsValid());
    // A key that is not an atom looks up the empty key.
    EXPECT_EQ((root / KivoValue(KivoMap())).AsString(), "under the empty key");
    EXPECT_EQ((root / KivoValue()).AsString(), "under the empty key");
}

TEST(ValueHandleDeathTest, DroppingAnUncountedPayloadStops) {
    auto* stray = value_data_atom::make("x");
    EXPECT_DEATH(sptr_t<value_data>::m_decref(stray), "t->m_refcnt > 0");
    // The death statement ran in a child process, so the payload is still whole here, and no
    // handle owns it to free it.
    value_data_atom::destroy(stray);
}

}  // namespace
