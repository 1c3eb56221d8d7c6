/*
 * Checks the map, array and set handles through their public calls: caseless keys and their order,
 * array growth, invalid handles, and which payloads are shared or copied on a change. Contents are
 * compared as lists of texts, taken from an array directly, from a map's GetKeys or from a set's
 * AsArray, while payload and refcount look beneath the handles to see what is shared. The last
 * tests compare large containers with ordered standard ones, and change small containers that were
 * read from text.
 */
#include <gtest/gtest.h>

#include <strings.h>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/tests/KivoTestSupport.h"

namespace {

using kivo_test::payload;
using kivo_test::refcount;

// An invalid item or a nested container comes out as an empty string, just like an empty text, so
// tests that must tell these apart also call IsValid or compare payloads.
std::vector<std::string> texts(const KivoArray& array) {
    std::vector<std::string> out;
    for (int i = 0; i < array.NumItems(); ++i) out.push_back(array[i].AsString());
    return out;
}

using Texts = std::vector<std::string>;

TEST(Map, KeysIgnoreAsciiCaseAndKeepTheFirstSpelling) {
    KivoMap m;
    m.AddEntry("Foo", KivoValue("1"));
    m.AddEntry("FOO", KivoValue("2"));
    // The second AddEntry replaced the value but not the key, so the spelling "Foo" stays while
    // the value becomes "2".
    EXPECT_EQ(texts(m.GetKeys()), Texts{"Foo"});
    EXPECT_TRUE(m.HasKey("foo"));
    EXPECT_EQ(m["foo"].AsString(), "2");
    m.DelEntry("fOO");
    EXPECT_EQ(m.GetKeys().NumItems(), 0);

    // Only ASCII letters fold; bytes after an embedded NUL take no part.
    m.AddEntry(std::string("a\0b", 3), KivoValue("nul"));
    // The comparison ends at the NUL, so "a\0b" and "A\0c" are the same key.
    EXPECT_TRUE(m.HasKey(std::string("A\0c", 3)));
    EXPECT_FALSE(m.HasKey("\xC3\x84"));
    m.AddEntry("\xC3\xA4", KivoValue("lower umlaut"));
    // These are the UTF-8 bytes of the upper-case form of the key just added. They differ outside
    // ASCII, so they do not fold together.
    EXPECT_FALSE(m.HasKey("\xC3\x84"));
}

TEST(Map, KeysComeInCaselessOrder) {
    KivoMap m;
    for (const char* key : {"b", "A", "c", "cherry", "almond", "Banana"}) {
        m.AddEntry(key, KivoValue(key));
    }
    // Plain byte order would put "Banana" before "almond"; here case is ignored, and a key that is
    // a prefix of another comes first, as "b" before "Banana".
    EXPECT_EQ(texts(m.GetKeys()), (Texts{"A", "almond", "b", "Banana", "c", "cherry"}));
}

// Unlike operator[] of std::map, a lookup of a missing key gives an invalid value and leaves the
// map as it was.
TEST(Map, LookupNeverInserts) {
    KivoMap m;
    m.AddEntry("a", KivoValue("1"));
    EXPECT_FALSE(m["missing"].IsValid());
    EXPECT_FALSE(m[KivoAtom("missing")].IsValid());
    EXPECT_EQ(texts(m.GetKeys()), Texts{"a"});
}

TEST(Map, StoresInvalidValuesAndTheEmptyKeyOfAnInvalidAtom) {
    KivoMap m;
    // An invalid value is stored as a real entry. The lookup alone cannot tell it from a missing
    // key; only HasKey can.
    m.AddEntry("none", KivoValue());
    EXPECT_TRUE(m.HasKey("none"));
    EXPECT_FALSE(m["none"].IsValid());

    const KivoAtom invalid = KivoValue().AsAtom();
    // In a map an invalid atom stands for the empty key when adding, finding and deleting. A set
    // ignores it instead.
    m.AddEntry(invalid, KivoValue("empty key"));
    EXPECT_TRUE(m.HasKey(""));
    EXPECT_TRUE(m.HasKey(invalid));
    EXPECT_EQ(m[invalid].AsString(), "empty key");
    m.DelEntry(invalid);
    EXPECT_FALSE(m.HasKey(""));
}

TEST(Map, AddEntriesFromMapSharesValuesAndReplacesEqualKeys) {
    KivoMap target;
    target.AddEntry("Shared", KivoValue("old"));
    KivoMap source;
    source.AddEntry("shared", KivoValue("new"));
    source.AddEntry("child", KivoArray());
    target.AddEntriesFromMap(source);
    // An equal key keeps the target's spelling, "Shared", and takes the source's value.
    EXPECT_EQ(texts(target.GetKeys()), (Texts{"child", "Shared"}));
    EXPECT_EQ(target["shared"].AsString(), "new");
    // The merge stores handles, so a container taken over is the same payload in both maps, not a
    // deep copy.
    EXPECT_EQ(payload(target["child"]), payload(source["child"]));

    target.AddEntriesFromMap(KivoValue().AsMap());
    EXPECT_EQ(target.GetKeys().NumItems(), 2);
}

TEST(Map, StoredIntoItselfKeepsItsEarlierValue) {
    KivoMap m;
    m.AddEntry("a", KivoValue("1"));
    // The argument holds the payload as it was, so the change has to go to a new payload. The
    // entry then sees only "a", and no cycle arises, which reference counts could never free.
    m.AddEntry("self", m);
    EXPECT_EQ(texts(m.GetKeys()), (Texts{"a", "self"}));
    EXPECT_EQ(texts(m["self"].AsMap().GetKeys()), Texts{"a"});
    EXPECT_NE(payload(m["self"]), payload(m));
}

TEST(Array, IndexesGrowthAndInvalidItems) {
    KivoArray a;
    for (const char* item : {"x", "y", "z"}) a.Append(KivoValue(item));
    EXPECT_FALSE(a[-1].IsValid());
    EXPECT_FALSE(a[3].IsValid());
    EXPECT_EQ(a[2].AsString(), "z");

    a.AddEntry(1, KivoValue("Y"));
    // Index 5 on three items grows the array to six, and the gap at 3 and 4 is filled with invalid
    // values. A negative index is ignored.
    a.AddEntry(5, KivoValue("five"));
    a.AddEntry(-1, KivoValue("ignored"));
    ASSERT_EQ(a.NumItems(), 6);
    EXPECT_EQ(texts(a), (Texts{"x", "Y", "z", "", "", "five"}));
    EXPECT_FALSE(a[3].IsValid());
    EXPECT_FALSE(a[4].IsValid());

    // An invalid value still takes a place: the count goes from 6 to 7.
    a.Append(KivoValue());
    EXPECT_EQ(a.NumItems(), 7);
    EXPECT_FALSE(a[6].IsValid());
}

// An index whose growth cannot be allocated does nothing, as on an invalid array, and the
// failure never escapes: checked with 4 GiB of address space to spare, where INT_MAX items take
// 32 GiB.
TEST(Array, GrowthThatCannotBeAllocatedDoesNothing) {
    if (kivo_test::allocation_failure_stops_the_process) GTEST_SKIP() << "sanitized allocator";
    // The limit is applied in a child process, so it does not hamper the other tests in this one.
    kivo_test::expect_in_child_with_memory_limit(4ull << 30, [] {
        KivoArray a;
        a.Append(KivoValue("x"));
        // With a second handle on the payload, a change to one must copy it first, so a failed
        // growth must leave both handles with their old items.
        const KivoArray shared = a;
        // At the 16 bytes an item that the 32 GiB figure implies, 300000000 items need about 4.5
        // GiB, just over the limit, so sizes near it are tried as well as the extreme.
        for (const int index : {INT_MAX, INT_MAX / 2, 300000000}) {
            a.AddEntry(index, KivoValue("z"));
            if (texts(a) != Texts{"x"} || texts(shared) != Texts{"x"}) return false;
        }
        a.AddEntry(2, KivoValue("z"));  // growth that fits still works
        return texts(a) == (Texts{"x", "", "z"}) && texts(shared) == Texts{"x"};
    });
}

TEST(Array, AppendItemsOfArray) {
    KivoArray a;
    a.Append(KivoValue("1"));
    a.Append(KivoMap());
    KivoArray b;
    b.Append(KivoValue("0"));
    b.AppendItemsOfArray(a);
    EXPECT_EQ(texts(b), (Texts{"0", "1", ""}));
    // The nested map is shared by both arrays; appending copies the handle, not the contents.
    EXPECT_EQ(payload(b[2]), payload(a[1]));

    // Given itself, it appends the items it held before: the array doubles.
    a.AppendItemsOfArray(a);
    EXPECT_EQ(a.NumItems(), 4);
    EXPECT_EQ(texts(a), (Texts{"1", "", "1", ""}));
    EXPECT_EQ(payload(a[1]), payload(a[3]));

    b.AppendItemsOfArray(KivoValue().AsArray());
    EXPECT_EQ(b.NumItems(), 3);
}

TEST(Array, AppendedToItselfHoldsItsEarlierValue) {
    KivoArray a;
    a.Append(KivoValue("x"));
    a.Append(a);
    // Each stored copy is the array at that moment. Item 1 holds the one item from before the
    // Append. The array then has two items, so index 3 leaves an invalid item at 2, and item 3
    // holds two.
    a.AddEntry(3, a);
    ASSERT_EQ(a.NumItems(), 4);
    EXPECT_EQ(a[1].AsArray().NumItems(), 1);
    EXPECT_EQ(a[3].AsArray().NumItems(), 2);
}

TEST(Set, MembersIgnoreAsciiCaseAndKeepTheFirstSpelling) {
    KivoSet s;
    s.AddEntry("Foo");
    s.AddEntry("foo");
    s.AddEntry(std::string("Banana"));
    s.AddEntry(KivoAtom("almond"));
    EXPECT_EQ(texts(s.AsArray()), (Texts{"almond", "Banana", "Foo"}));
    EXPECT_TRUE(s.Contains("FOO"));
    EXPECT_TRUE(s.Contains(KivoAtom("banana")));
    s.DelEntry("BANANA");
    s.DelEntry(KivoAtom("ALMOND"));
    EXPECT_EQ(texts(s.AsArray()), Texts{"Foo"});
}

TEST(Set, InvalidAtomDoesNothing) {
    KivoSet s;
    // The empty text is a member on purpose: if an invalid atom were read as "", Contains would
    // find it and DelEntry would remove it.
    s.AddEntry("");
    const KivoAtom invalid = KivoValue().AsAtom();
    EXPECT_FALSE(s.Contains(invalid));
    s.DelEntry(invalid);
    EXPECT_TRUE(s.Contains(""));

    KivoSet t;
    t.AddEntry(invalid);
    EXPECT_EQ(t.AsArray().NumItems(), 0);
}

TEST(Set, AsArrayOverridesTheValueConversion) {
    KivoSet s;
    s.AddEntry("b");
    s.AddEntry("a");
    // A reference to the base still reaches the set's own AsArray, because the object behind it is
    // a KivoSet. The array it gives is a new payload with the members in order.
    const KivoValue& through_base = s;
    const KivoArray array = through_base.AsArray();
    EXPECT_TRUE(array.IsValid());
    EXPECT_EQ(texts(array), (Texts{"a", "b"}));
    EXPECT_NE(payload(array), payload(s));

    // A set seen through a plain KivoValue handle is not an array.
    const KivoValue plain = s;
    EXPECT_FALSE(plain.AsArray().IsValid());
    EXPECT_EQ(texts(plain.AsSet().AsArray()), (Texts{"a", "b"}));

    // An invalid set gives a valid empty array, an invalid value an invalid one.
    const KivoSet invalid_set = KivoValue().AsSet();
    EXPECT_TRUE(invalid_set.AsArray().IsValid());
    EXPECT_EQ(invalid_set.AsArray().NumItems(), 0);
    EXPECT_FALSE(KivoValue().AsArray().IsValid());
}

// A change on an invalid handle does not create a container: the handle stays invalid afterwards.
// GetKeys of an invalid map is itself invalid, unlike AsArray of an invalid set.
TEST(Containers, InvalidHandlesDoNothing) {
    KivoMap map = KivoValue().AsMap();
    map.AddEntry("a", KivoValue("1"));
    map.DelEntry("a");
    map.AddEntriesFromMap(KivoMap());
    EXPECT_FALSE(map.IsValid());
    EXPECT_FALSE(map.HasKey("a"));
    EXPECT_FALSE(map["a"].IsValid());
    EXPECT_FALSE(map.GetKeys().IsValid());

    KivoArray array = KivoValue().AsArray();
    array.Append(KivoValue("1"));
    array.AddEntry(0, KivoValue("1"));
    array.AppendItemsOfArray(KivoArray());
    EXPECT_FALSE(array.IsValid());
    EXPECT_EQ(array.NumItems(), 0);
    EXPECT_FALSE(array[0].IsValid());

    KivoSet set = KivoValue().AsSet();
    set.AddEntry("a");
    set.DelEntry("a");
    EXPECT_FALSE(set.IsValid());
    EXPECT_FALSE(set.Contains("a"));
}

TEST(Containers, FetchedEntriesChangeIndependently) {
    KivoArray items;
    items.Append(KivoValue("x"));
    KivoSet members;
    members.AddEntry("m");
    KivoMap m;
    m.AddEntry("items", items);
    m.AddEntry("members", members);

    // The fetched handle shares its payload with the map's entry, so Append works on a copy. To
    // change the map, the result would have to be stored again with AddEntry.
    KivoArray fetched_items = m["items"].AsArray();
    fetched_items.Append(KivoValue("y"));
    KivoSet fetched_members = (m / "members").AsSet();
    fetched_members.AddEntry("n");
    EXPECT_EQ(m["items"].AsArray().NumItems(), 1);
    EXPECT_FALSE(m["members"].AsSet().Contains("n"));
    EXPECT_EQ(items.NumItems(), 1);
    // The count is back to two because fetched_items moved to its own payload when it was changed.
    EXPECT_EQ(refcount(items), 2);  // items and the entry of m
}

// Large containers changed in random order, in every way a caller can (keys added in any order
// and spelling, replaced and deleted, a shared payload copied on a change), hold what an ordered
// std::map and std::set hold, in order, and write text that reads back to the same.
TEST(Containers, LargeOnesChangedInAnyOrderMatchAnOrderedModel) {
    // Gives the models the order expected of the containers. strcasecmp stops at a NUL, which the
    // keys made here do not contain.
    struct caseless_less {
        bool operator()(const std::string& a, const std::string& b) const {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };
    std::map<std::string, std::string, caseless_less> model_map;
    std::set<std::string, caseless_less> model_set;
    KivoMap map;
    KivoSet set;
    KivoMap shared;  // a copy taken midway, which must keep what it saw
    std::map<std::string, std::string, caseless_less> shared_model;
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    std::mt19937 random(82);
    for (int step = 0; step < 4000; ++step) {
        // Only 700 names over 4000 steps, about half spelled with "K", make replacements,
        // deletions and clashes of spelling frequent.
        std::string key = "k" + std::to_string(random() % 700);
        if (random() % 2) key[0] = 'K';
        const std::string value = std::to_string(step);
        if (random() % 4 == 0) {
            map.DelEntry(key);
            model_map.erase(key);
            set.DelEntry(key);
            model_set.erase(key);
        } else {
            map.AddEntry(key, KivoValue(value));
            // try_emplace leaves an existing key with its first spelling and returns its entry,
            // whose value is then replaced, the behaviour expected of AddEntry.
            model_map.try_emplace(key, value).first->second = value;
            set.AddEntry(key);
            model_set.insert(key);
        }
        // From here two handles share one payload, so the next change to the map must copy it. The
        // 1999 steps that follow must not show in the copy.
        if (step == 2000) {
            shared = map;
            shared_model = model_map;
        }
    }
    // Checks the map both ways: each model key is looked up in it, then its own keys are listed in
    // order and looked up again, so an extra, lost or misplaced entry shows.
    auto expect_map = [](const KivoMap& actual, const auto& model) {
        Texts keys, values;
        for (const auto& [key, value] : model) {
            keys.push_back(key);
            values.push_back(value);
            EXPECT_EQ(actual[key].AsString(), value);
        }
        const KivoArray actual_keys = actual.GetKeys();
        EXPECT_EQ(texts(actual_keys), keys);
        Texts actual_values;
        for (int i = 0; i < actual_keys.NumItems(); ++i) {
            actual_values.push_back(actual[actual_keys[i].AsAtom()].AsString());
        }
        EXPECT_EQ(actual_values, values);
    };
    expect_map(map, model_map);
    expect_map(shared, shared_model);
    EXPECT_EQ(texts(set.AsArray()), Texts(model_set.begin(), model_set.end()));
    // The names end at "k699", so this key was never added.
    EXPECT_FALSE(map.HasKey("k700"));

    KivoMap both;
    both.AddEntry("map", map);
    both.AddEntry("set", set);
    const KivoMap read = RList_t(Serialize(both)).GetRootNode();
    expect_map(read["map"].AsMap(), model_map);
    EXPECT_EQ(texts(read["set"].AsSet().AsArray()), Texts(model_set.begin(), model_set.end()));
}

// The reader stores a small container's entries in the container's own allocation: changes within
// that room (an entry deleted, another added) stay there, changes that outgrow it move the entries
// to the heap, in place when the handle alone holds the container, and a copy made before keeps
// what it held.
TEST(Containers, SmallOnesReadFromTextChangeLikeAnyOther) {
    const char* const text = "a : ( b a ) m : { y : 2 x : 1 } l : [ 1 2 ] d : { k : v }";
    KivoArray array;
    KivoMap map, emptied;
    KivoSet set;
    {
        // The root map lives only in this block. Once it is gone, the handles taken from it are
        // the sole holders of their payloads, which the count of 1 below confirms.
        const KivoMap read = RList_t(text).GetRootNode();
        array = read["l"].AsArray();
        map = read["m"].AsMap();
        set = read["a"].AsSet();
        emptied = read["d"].AsMap();
    }
    ASSERT_EQ(refcount(array), 1);
    // This second handle makes the first change to the array a copy, whereas array_alone has no
    // other holder and can grow in place. Both ways must end with the same items.
    const KivoArray array_before = array;
    const KivoMap map_before = map;
    KivoArray array_alone = RList_t(text).GetRootNode()["l"].AsArray();
    ASSERT_EQ(refcount(array_alone), 1);
    for (int i = 3; i <= 40; ++i) {
        array.Append(KivoAtom(i));
        array_alone.Append(KivoAtom(i));
        // The numbers run down from 40 to 3 as the values run up, so keys are not added in sorted
        // order, and "k3" ends with the value 40.
        map.AddEntry("k" + std::to_string(43 - i), KivoAtom(i));
        set.AddEntry("s" + std::to_string(43 - i));
    }
    map.DelEntry("x");
    // One entry goes and one comes, so the map never holds more than the single entry it was read
    // with.
    emptied.DelEntry("k");
    emptied.AddEntry("z", KivoValue("w"));
    ASSERT_EQ(array.NumItems(), 40);
    ASSERT_EQ(array_alone.NumItems(), 40);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(array[i].AsInteger(), i + 1);
        EXPECT_EQ(array_alone[i].AsInteger(), i + 1);
    }
    // Two entries read, 38 added and "x" deleted leave 39; the set, with nothing deleted, has 40.
    EXPECT_EQ(map.GetKeys().NumItems(), 39);
    EXPECT_EQ(map["y"].AsString(), "2");
    EXPECT_EQ(map["k3"].AsInteger(), 40);
    EXPECT_FALSE(map.HasKey("x"));
    EXPECT_EQ(set.AsArray().NumItems(), 40);
    EXPECT_TRUE(set.Contains("A"));
    EXPECT_EQ(Serialize(emptied), "{\n\tz : w\n\n}\n");
    // The copies taken before the loop still show what was read, including the key "x" deleted
    // from the other handle.
    EXPECT_EQ(texts(array_before), (Texts{"1", "2"}));
    EXPECT_EQ(texts(map_before.GetKeys()), (Texts{"x", "y"}));
}

}  // namespace
