#include <gtest/gtest.h>
#include <pthread.h>

#include <fstream>
#include <functional>
#include <string>

#include "Kivo-Values/Kivo.h"
#include "Kivo-Values/canonical_string.h"
#include "testing/TempFolder.h"

namespace {

// depth nested arrays, or maps each holding the next under the key k; the innermost is empty.
// Built from the inside out, so building needs no recursion either.
KivoValue nested(int depth, bool maps) {
    KivoValue inner = maps ? KivoValue(KivoMap()) : KivoValue(KivoArray());
    for (int level = 1; level < depth; ++level) {
        if (maps) {
            KivoMap outer;
            outer.AddEntry("k", inner);
            inner = std::move(outer);
        } else {
            KivoArray outer;
            outer.Append(inner);
            inner = std::move(outer);
        }
    }
    return inner;
}

// The written text of nested(): a tab per level (two for a map's entry) for the reader's 512
// levels, and no indentation for the containers below them.
std::string nested_text(int depth, bool maps) {
    const unsigned step = maps ? 2 : 1;
    const auto indent = [&](int level) { return level <= 512 ? unsigned(level - 1) * step : 0u; };
    std::string text;
    for (int level = 1; level <= depth; ++level) {
        text.append(indent(level), '\t');
        text += maps ? "{\n" : "[\n";
        if (maps && level < depth) {
            text.append(level <= 512 ? indent(level) + 1 : 0, '\t');
            text += "k : \n";
        }
    }
    for (int level = depth; level >= 1; --level) {
        text.append(indent(level), '\t');
        text += maps ? "}\n" : "]\n";
    }
    return text;
}

// Runs the work on a thread with a stack of the given size, whatever the process's own limit.
void on_thread_stack(size_t bytes, std::function<void()> work) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Levels nested outermost first: 'm' a map holding the next level under k (the outermost one
// braced), 'a' an array holding it, 's' a set of x (innermost only). Spaced as the canonical
// text, so a text that reads back whole is its own expected tree.
std::string levels_text(const std::string& kinds) {
    std::string text;
    for (auto kind = kinds.rbegin(); kind != kinds.rend(); ++kind) {
        if (*kind == 's') {
            text = "( x )";
        } else if (*kind == 'm') {
            text = text.empty() ? "{ }" : "{ k : " + text + " }";
        } else {
            text = text.empty() ? "[ ]" : "[ " + text + " ]";
        }
    }
    return text;
}

std::string repeated(const std::string& part, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += part;
    return text;
}

TEST(DeepTrees, WrittenIndentedForTheReadersLevelsOnly) {
    for (const bool maps : {false, true}) {
        SCOPED_TRACE(maps ? "maps" : "arrays");
        for (const int depth : {1, 2, 512, 514}) {
            EXPECT_EQ(Serialize(nested(depth, maps)), nested_text(depth, maps)) << depth;
        }
    }
    // 512 levels of maps read back; one more is refused.
    const RList_t deepest(nested_text(512, true));
    EXPECT_EQ(deepest.GetErrors(), "");
    EXPECT_EQ(Serialize(deepest.GetRootNode()), nested_text(512, true));
    EXPECT_EQ(RList_t(nested_text(513, true)).GetErrors(), "Error: Nesting deeper than 512 levels\n");
}

// A million levels are written, digested, copied on write and freed without recursion. The
// digest is the MD5 of the canonical text (empty salt), which checks that text as well.
TEST(DeepTrees, AMillionLevelsOnAnEightMebibyteStack) {
    const int depth = 1000000;
    const struct {
        bool maps;
        const char* digest;
    } cases[] = {
        {false, "aa0ffca19fb26cf42f3ab5c471b72a8a"},  // "[ [ ... [ ] ... ] ]"
        {true, "83d02af5014906378841018d203bd9d3"},   // "{ k : { k : ... { } ... } }"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maps ? "maps" : "arrays");
        on_thread_stack(8u << 20, [&] {
            const KivoValue tree = nested(depth, c.maps);
            EXPECT_TRUE(Serialize(tree) == nested_text(depth, c.maps));
            EXPECT_EQ(Kivo::SyndromeForKivoValue(tree, KivoValue()), c.digest);
            // A changed copy shares the levels below the first; both trees are freed at the end.
            KivoMap changed_map = tree.AsMap();
            changed_map.AddEntry("l", KivoValue("x"));
            KivoArray changed_array = tree.AsArray();
            changed_array.Append(KivoValue("x"));
            const int entries = c.maps ? changed_map.GetKeys().NumItems() : changed_array.NumItems();
            EXPECT_EQ(entries, 2);
            EXPECT_EQ(c.maps ? tree.AsMap().GetKeys().NumItems() : tree.AsArray().NumItems(), 1);
        });
    }
}

// Reading keeps its open containers off the call stack: the deepest text it accepts reads on a
// 64 KiB thread stack, the sanitized build's larger frames included, through each way in.
TEST(DeepTrees, TheDeepestTextReadsOnASixtyFourKibibyteStack) {
    const std::string maps = levels_text(std::string(512, 'm'));
    const std::string arrays = levels_text("m" + std::string(511, 'a'));
    const std::string mixed = levels_text("m" + repeated("am", 255) + "s");
    const std::string nesting = "Error: Nesting deeper than 512 levels\n";
    // 511 arrays left open, a brace in place of the first closing bracket: each open level
    // reports the token it finds instead of its own.
    const std::string unclosed = "{ k : " + repeated("[ ", 511) + "}";
    const struct {
        const char* name;
        std::string text;
        std::string root;  // canonical text
        std::string errors;
    } cases[] = {
        {"512 maps", maps, maps, ""},
        {"512 arrays", arrays, arrays, ""},
        {"512 mixed, a set innermost", mixed, mixed, ""},
        {"513 maps", levels_text(std::string(513, 'm')), "{ }", nesting},
        {"513 arrays", levels_text("m" + std::string(512, 'a')), "{ }", nesting},
        {"513 mixed", levels_text("m" + repeated("am", 255) + "ms"), "{ }", nesting},
        {"512 levels open", unclosed, "{ }",
         "Error:1: unexpected token \"}\"... expected \"]\"\n" +
             repeated("Error:1: unexpected token \"\"... expected \"]\"\n", 510) +
             "Error:1: unexpected token \"\"... expected \"}\"\n"},
    };
    const station::test::TempFolder folder("kivo-deep-read");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / "deep.rlist";
        std::ofstream(path, std::ios::binary) << c.text;
        on_thread_stack(64u << 10, [&] {
            const RList_t read(c.text);
            EXPECT_EQ(read.GetErrors(), c.errors);
            EXPECT_TRUE(Kivo::canonical_string(read.GetRootNode()) == c.root);
            const RList_t loaded = LoadFile(path);
            EXPECT_EQ(loaded.GetErrors(), c.errors);
            EXPECT_TRUE(Kivo::canonical_string(loaded.GetRootNode()) == c.root);
        });
    }
}

}  // namespace
