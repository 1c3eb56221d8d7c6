#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/tests/RlistRoundTrip.h"

namespace {

using kivo_test::same_tree;

KivoArray array_of(std::initializer_list<KivoValue> items) {
    KivoArray array;
    for (const KivoValue& item : items) array.Append(item);
    return array;
}

KivoMap map_of(std::initializer_list<std::pair<const char*, KivoValue>> entries) {
    KivoMap map;
    for (const auto& [key, value] : entries) map.AddEntry(key, value);
    return map;
}

KivoSet set_of(std::initializer_list<const char*> members) {
    KivoSet set;
    for (const char* member : members) set.AddEntry(member);
    return set;
}

TEST(RlistWriter, WritesTheLayout) {
    const struct {
        KivoValue value;
        std::string text;
    } cases[] = {
        {map_of({{"b", array_of({KivoValue("x"), KivoValue("y z")})}, {"a", KivoValue("1")}}),
         "{\n\ta : 1\n\n\tb : \n\t\t[\n\t\t\tx\n\t\t\t\"y z\"\n\t\t]\n}\n"},
        {KivoMap(), "{\n}\n"},
        {KivoArray(), "[\n]\n"},
        {KivoSet(), "(\n)\n"},
        {KivoValue(), ""},
        {KivoValue("x"), "x\n"},
        {KivoValue("x y"), "\"x y\"\n"},
        // A text holding a double quote is quoted only for a blank; nothing is escaped.
        {KivoValue("a\tb:#[\"c\""), "a\tb:#[\"c\"\n"},
        {KivoValue("say \"hi\""), "\"say \"hi\"\"\n"},
        {map_of({{"k", KivoValue("")}}), "{\n\tk : \"\"\n\n}\n"},
        {map_of({{"a b", KivoValue("1")}}), "{\n\t\"a b\" : 1\n\n}\n"},
        {map_of({{"k", KivoValue()}}), "{\n}\n"},
        {array_of({KivoValue("x"), KivoValue(), KivoValue("y")}), "[\n\tx\n\ty\n]\n"},
        {map_of({{"b", KivoValue("2")}, {"A", KivoValue("1")}, {"c", KivoValue("3")}}),
         "{\n\tA : 1\n\n\tb : 2\n\n\tc : 3\n\n}\n"},
        {map_of({{"s", set_of({"y", "X", "x y"})}}),
         "{\n\ts : \n\t\t(\n\t\t\tX\n\t\t\t\"x y\"\n\t\t\ty\n\t\t)\n}\n"},
        {array_of({map_of({{"m", KivoMap()}}), array_of({})}),
         "[\n\t{\n\t\tm : \n\t\t\t{\n\t\t\t}\n\t}\n\t[\n\t]\n]\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Serialize(c.value), c.text);
}

// A record whose "operator" lookup found nothing keeps the invalid value it was given; its text
// leaves that entry out and reads back as the record's other three keys.
TEST(RlistWriter, AMapEntryWithAnInvalidValueIsLeftOut) {
    const KivoMap config = map_of({{"station", KivoValue("S1")}});
    KivoMap record;
    record.AddEntry("station", config / "station");
    record.AddEntry("operator", config / "operator");
    record.AddEntry("serial", KivoValue("A123"));
    record.AddEntry("result", KivoValue("pass"));
    ASSERT_EQ(record.GetKeys().NumItems(), 4);

    const std::string text = Serialize(record);
    EXPECT_EQ(text, "{\n\tresult : pass\n\n\tserial : A123\n\n\tstation : S1\n\n}\n");
    const RList_t back(text);
    EXPECT_EQ(back.GetErrors(), "");
    EXPECT_EQ(back.GetRootNode().GetKeys().NumItems(), 3);
    EXPECT_FALSE((back.GetRootNode() / "operator").IsValid());
    EXPECT_EQ((back.GetRootNode() / "serial").AsString(), "A123");
}

KivoMap nested_maps(int depth, KivoMap innermost) {
    KivoMap tree = innermost;
    for (int level = 1; level < depth; ++level) tree = map_of({{"m", tree}});
    return tree;
}

// In every place an invalid value writes nothing, so the text is that of the same tree without
// it: a map entry goes with its key, an array item leaves no line (the items after it move up),
// and a set never stores one. Within the reader's nesting the text reads back to that tree.
TEST(RlistWriter, InvalidValuesWriteWhatTheTreeWithoutThemWrites) {
    KivoArray gap;
    gap.AddEntry(2, KivoValue("x"));
    KivoSet members = set_of({"a"});
    members.AddEntry(KivoValue().AsAtom());
    const struct {
        const char* where;
        KivoValue with_invalid;
        KivoValue without;
        bool reads_back;
    } cases[] = {
        {"outermost", KivoValue(), KivoMap(), true},
        {"map entry", map_of({{"a", KivoValue()}, {"b", KivoValue("1")}}),
         map_of({{"b", KivoValue("1")}}), true},
        {"only map entry", map_of({{"a", KivoValue()}}), KivoMap(), true},
        {"array items", map_of({{"l", gap}}), map_of({{"l", array_of({KivoValue("x")})}}), true},
        {"set member", map_of({{"s", members}}), map_of({{"s", set_of({"a"})}}), true},
        {"map in an array",
         map_of({{"l", array_of({KivoValue("y"), map_of({{"k", KivoValue()}, {"z", KivoValue("2")}})})}}),
         map_of({{"l", array_of({KivoValue("y"), map_of({{"z", KivoValue("2")}})})}}), true},
        {"map at the reader's limit",
         nested_maps(512, map_of({{"a", KivoValue()}, {"b", KivoValue("1")}})),
         nested_maps(512, map_of({{"b", KivoValue("1")}})), true},
        {"map below the reader's limit",
         nested_maps(600, map_of({{"a", KivoValue()}, {"b", array_of({KivoValue(), KivoValue("1")})}})),
         nested_maps(600, map_of({{"b", array_of({KivoValue("1")})}})), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string text = Serialize(c.with_invalid);
        EXPECT_EQ(text, c.with_invalid.IsValid() ? Serialize(c.without) : "");
        if (!c.reads_back) continue;
        const RList_t back(text);
        EXPECT_EQ(back.GetErrors(), "");
        EXPECT_TRUE(same_tree(c.without, back.GetRootNode())) << text;
    }
    EXPECT_EQ(gap.NumItems(), 3);
}

// A tree like a station's configuration, whose text outgrows the writer's first block many times
// over, with one text longer than the block it starts in.
KivoMap large_tree() {
    static const char* const tags[] = {"red", "green", "blue", "fast", "slow", "spare"};
    KivoMap root;
    for (int i = 0; i < 3000; ++i) {
        KivoMap record;
        record.AddEntry("name", KivoValue("Record number " + std::to_string(i)));
        record.AddEntry("id", KivoAtom(i));
        record.AddEntry("ratio", KivoAtom(i / 7.0));
        record.AddEntry(i % 5 ? "#note" : "a\tb", KivoValue(i % 2 ? "" : "(x) y"));
        KivoArray values;
        for (int v = 0; v < 5; ++v) values.Append(KivoAtom(i * 5 + v));
        record.AddEntry("values", values);
        KivoSet set;
        for (int t = 0; t < 6; ++t) {
            if ((i >> t) & 1) set.AddEntry(tags[t]);
        }
        record.AddEntry("tags", set);
        root.AddEntry("record-" + std::to_string(i), record);
    }
    std::string long_text;
    for (int i = 0; i < 300000; ++i) long_text += i % 97 ? char('a' + i % 26) : ' ';
    root.AddEntry("long", KivoValue(long_text));
    return root;
}

// The length and digest of a large tree's text, taken from the first writer, which wrote a line
// at a time: the text does not depend on how the writer gathers its bytes.
TEST(RlistWriter, WritesALargeTreeToItsKnownLengthAndDigest) {
    const std::string text = Serialize(large_tree());
    EXPECT_EQ(text.size(), 1078278u);
    EXPECT_EQ(Kivo::SyndromeForKivoValue(KivoValue(text), KivoValue()), "5c00ec127f4d950fd2561eecd83fa16a");
}

// A text up to 16 KiB long is written in one walk, a longer one counted first: texts on either
// side of that length, ending in a quoted item, are whole and exact, with no spare capacity.
TEST(RlistWriter, TextsAroundTheOneWalkLimitAreWrittenWhole) {
    for (const std::size_t size : {4096u, 16382u, 16383u, 16384u, 16385u, 16386u, 32768u}) {
        // Quoted texts on both sides of the limit, and a quoted one across it.
        const std::string filler(size - 20, 'x');
        KivoArray array;
        array.Append(KivoValue("c d"));
        array.Append(KivoValue(filler));
        array.Append(KivoValue("a b"));
        array.Append(KivoValue("e"));
        array.Append(KivoValue(""));
        const std::string text = Serialize(array);
        EXPECT_EQ(text, "[\n\t\"c d\"\n\t" + filler + "\n\t\"a b\"\n\te\n\t\"\"\n]\n") << size;
        EXPECT_EQ(text.capacity(), text.size()) << size;
    }
}

// The first walk stops where 16 KiB are full and the later walks go on from there: wherever that
// falls in a nested part (a map in its tree form, sets, invalid, empty and quoted values, numbers,
// levels of maps and arrays), the text holds the whole tree once, with no spare capacity. The
// text ends in a number (held packed, written near the end of the string).
TEST(RlistWriter, TheWholeTreeIsWrittenWhereverTheFirstPartEnds) {
    // The same part with and without the invalid values, which the writer leaves out.
    auto part = [](bool with_invalid) {
        KivoMap keys;  // 40 keys in an order of their own: the map's tree form
        for (int i = 0; i < 40; ++i) {
            keys.AddEntry("k" + std::to_string(i * 7 % 40),
                          i % 3 == 1   ? KivoValue(KivoAtom(i))
                          : i % 3 == 2 ? KivoValue(KivoAtom(i / 7.0))
                                       : KivoValue("a b"));
        }
        KivoArray items;
        if (with_invalid) items.Append(KivoValue());
        items.Append(KivoValue(""));
        items.Append(set_of({"x y", "z", "#w"}));
        keys.AddEntry("items", items);
        if (with_invalid) keys.AddEntry("gone", KivoValue());
        KivoValue inner = keys;
        for (int level = 0; level < 12; ++level) {
            inner = level % 2 ? KivoValue(array_of({inner, KivoAtom(level)}))
                              : KivoValue(map_of({{"next", inner}, {"#level", KivoAtom(level)}}));
        }
        return inner;
    };
    const KivoValue written = part(true), expected = part(false);
    for (std::size_t fill = 16384 - 1400; fill <= 16400; ++fill) {
        const KivoMap root = map_of({{"a", KivoValue(std::string(fill, 'x'))},
                                     {"b", written},
                                     {"c", KivoValue("tail")},
                                     {"d", KivoAtom(1 / 3.0)}});
        const std::string text = Serialize(root);
        ASSERT_EQ(text.capacity(), text.size()) << fill;
        const RList_t read(text);
        ASSERT_EQ(read.GetErrors(), "") << fill;
        const KivoMap back = read.GetRootNode();
        ASSERT_EQ((back / "a").AsString().size(), fill);
        ASSERT_TRUE(same_tree(back / "b", expected)) << fill;
        ASSERT_EQ((back / "c").AsString(), "tail") << fill;
        ASSERT_EQ((back / "d").AsString(), KivoAtom(1 / 3.0).AsString()) << fill;
        ASSERT_EQ(back.GetKeys().NumItems(), 4) << fill;
    }
}

// Trees whose text reads back: texts of any bytes but a line feed and a double quote, the empty
// text included.
class SafeTreeGenerator {
public:
    explicit SafeTreeGenerator(unsigned seed) : random_(seed) {}

    KivoMap map(int depth) {
        KivoMap map;
        const int entries = pick(0, 4);
        for (int i = 0; i < entries; ++i) map.AddEntry(text(), value(depth - 1));
        return map;
    }

private:
    KivoValue value(int depth) {
        switch (depth <= 0 ? 0 : pick(0, 3)) {
            case 0: return KivoValue(text());
            case 1: return map(depth);
            case 2: {
                KivoArray array;
                const int items = pick(0, 4);
                for (int i = 0; i < items; ++i) array.Append(value(depth - 1));
                return array;
            }
            default: {
                KivoSet set;
                const int members = pick(0, 4);
                for (int i = 0; i < members; ++i) set.AddEntry(text());
                return set;
            }
        }
    }

    std::string text() {
        static const std::string bytes = "abcXYZ0123456789._-: \t\r\v\f#{}[]()\xFF";
        std::string out;
        const int length = pick(0, 7);
        for (int i = 0; i < length; ++i) out += bytes[pick(0, int(bytes.size()) - 1)];
        return out;
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::mt19937 random_;
};

TEST(RlistWriter, SafeTreesReadBack) {
    for (unsigned seed = 1; seed <= 200; ++seed) {
        const KivoMap tree = SafeTreeGenerator(seed).map(4);
        const std::string text = Serialize(tree);
        const RList_t list(text);
        ASSERT_EQ(list.GetErrors(), "") << text;
        ASSERT_TRUE(same_tree(tree, list.GetRootNode())) << "seed " << seed << "\n" << text;
    }
}

// A text that would not read back bare is quoted; every other text is written as it always was,
// so texts already stored read the same. A text holding a line feed or a double quote keeps the
// plain rule (quoted only for a blank).
TEST(RlistWriter, QuotesTextsThatWouldNotReadBackBare) {
    const struct {
        std::string text;
        std::string form;
        bool reads_back;
    } cases[] = {
        {"", "\"\"", true},
        {"#x", "\"#x\"", true},
        {":", "\":\"", true},
        {"a\tb", "\"a\tb\"", true},
        {"a\rb\vc\fd", "\"a\rb\vc\fd\"", true},
        {"{", "\"{\"", true},
        {"]x", "\"]x\"", true},
        {"(", "\"(\"", true},
        {"a b", "\"a b\"", true},
        {"a b\tc", "\"a b\tc\"", true},
        {"word", "word", true},
        {"12.5", "12.5", true},
        {"-3", "-3", true},
        {"a:b", "a:b", true},
        {"x}", "x}", true},
        {"k#1", "k#1", true},
        {"a\"b", "a\"b", true},
        {"\xFF", "\xFF", true},
        {"a\nb", "a\nb", false},
        {"a b\nc", "\"a b\nc\"", false},
        {"#\tx\n", "#\tx\n", false},
        {"\"q", "\"q", false},
        {"say \"hi\"", "\"say \"hi\"\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text '" + c.text + "'");
        const KivoMap tree = map_of({{"k", KivoValue(c.text)},
                                     {"l", array_of({KivoValue(c.text), KivoValue("z")})}});
        const std::string text = Serialize(tree);
        EXPECT_EQ(text, "{\n\tk : " + c.form + "\n\n\tl : \n\t\t[\n\t\t\t" + c.form +
                            "\n\t\t\tz\n\t\t]\n}\n");
        const KivoMap keyed = map_of({{c.text.c_str(), KivoValue("v")}});
        const std::string keyed_text = Serialize(keyed);
        EXPECT_EQ(keyed_text, "{\n\t" + c.form + " : v\n\n}\n");
        if (!c.reads_back) continue;
        for (const auto& [written, expected] : {std::pair{text, tree}, std::pair{keyed_text, keyed}}) {
            const RList_t back(written);
            EXPECT_EQ(back.GetErrors(), "");
            EXPECT_TRUE(same_tree(expected, back.GetRootNode())) << written;
        }
    }
}

// Every text of up to three bytes over the bytes that matter to the format (the six white-space
// bytes, the double quote, the number sign, the colon, the three kinds of brackets and a letter),
// in each place a text can take: it is written quoted or bare as the documented rule says, and it
// reads back to the same tree without an error line exactly when the rule does not name it.
TEST(RlistWriter, TheRuleNamesExactlyTheTextsThatDoNotReadBack) {
    static const std::string alphabet = " \t\r\n\v\f\"#:{}[]()a";
    std::vector<std::string> texts{""};
    for (size_t from = 0; texts.back().size() < 3; ) {
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i) {
            for (const char c : alphabet) texts.push_back(texts[i] + c);
        }
        from = to;
    }
    ASSERT_EQ(texts.size(), 1u + 16u + 16u * 16u + 16u * 16u * 16u);
    for (const std::string& text : texts) {
        const std::string form = kivo_test::written_quoted(text) ? '"' + text + '"' : text;
        const bool carried = !kivo_test::cannot_read_back(text);
        const auto placements = kivo_test::placements(text);
        ASSERT_EQ(placements.size(), 4u);
        for (const auto& [where, tree] : placements) {
            if (std::string(where) == "map value") {
                ASSERT_EQ(Serialize(tree), "{\n\tj : m\n\n\tk : " + form + "\n\n\tl : n\n\n}\n")
                    << "text '" << text << "'";
            }
            ASSERT_EQ(kivo_test::reads_back(tree), carried)
                << "text '" << text << "' as " << where << ":\n" << Serialize(tree);
        }
    }
}

}  // namespace
