#pragma once
// Which texts the rlist writer quotes and which do not read back, as docs/design/kivo.md states the
// rule ("rlist text: the writer's quotes ..."; Serialize.h gives it short), and the
// trees that put one text in each place a text can take. Shared by the writer's tests and the
// rlist fuzz target.

#include <string>
#include <vector>

#include "Kivo-Values/Kivo.h"

namespace kivo_test {

inline bool holds_any(const std::string& text, const char* bytes) {
    return text.find_first_of(bytes) != std::string::npos;
}

// White space as the reader takes it; "#", ":" and the brackets begin other tokens.
constexpr const char white_space[] = " \t\r\v\f\n";
constexpr const char token_starts[] = "#:{}[]()";

// Written between double quotes, or else bare.
inline bool written_quoted(const std::string& text) {
    if (holds_any(text, "\n\"")) return holds_any(text, " ");
    return text.empty() || holds_any(text, white_space) ||
           std::string(token_starts).find(text.front()) != std::string::npos;
}

// Comes back changed (or with error lines): a text holding a line feed; a text holding a double
// quote and also white space, or beginning with the double quote, "#", ":" or a bracket.
inline bool cannot_read_back(const std::string& text) {
    if (holds_any(text, "\n")) return true;
    if (!holds_any(text, "\"")) return false;
    return holds_any(text, white_space) ||
           std::string("\"").append(token_starts).find(text.front()) != std::string::npos;
}

// Same kinds, texts, keys (as spelled) and order throughout. Recursive: for small test trees.
inline bool same_tree(const KivoValue& a, const KivoValue& b) {
    if (a.IsAtom()) return b.IsAtom() && a.AsString() == b.AsString();
    if (a.IsArray() || a.IsSet()) {
        if (a.IsArray() != b.IsArray() || a.IsSet() != b.IsSet()) return false;
        const KivoArray x = a.IsSet() ? a.AsSet().AsArray() : a.AsArray();
        const KivoArray y = b.IsSet() ? b.AsSet().AsArray() : b.AsArray();
        if (x.NumItems() != y.NumItems()) return false;
        for (int i = 0; i < x.NumItems(); ++i) {
            if (!same_tree(x[i], y[i])) return false;
        }
        return true;
    }
    if (a.IsMap()) {
        if (!b.IsMap()) return false;
        const KivoArray keys = a.AsMap().GetKeys();
        const KivoArray other_keys = b.AsMap().GetKeys();
        if (keys.NumItems() != other_keys.NumItems()) return false;
        for (int i = 0; i < keys.NumItems(); ++i) {
            if (keys[i].AsString() != other_keys[i].AsString()) return false;
            if (!same_tree(a / keys[i], b / keys[i])) return false;
        }
        return true;
    }
    return !a.IsValid() && !b.IsValid();
}

// The written text reads back without an error line to the same tree.
inline bool reads_back(const KivoValue& tree) {
    const RList_t back(Serialize(tree));
    return back.GetErrors().empty() && same_tree(tree, back.GetRootNode());
}

struct placement {
    const char* where;
    KivoMap tree;
};

// The text as a map value, an array item, a set member and a key, each between two plain
// neighbours, so a text that spills into the next one is seen. A text equal to a neighbour under
// caseless_compare (M, or m followed by a NUL) merges with it as a member or key and has no
// place of its own there: those two are then left out.
inline std::vector<placement> placements(const std::string& text) {
    std::vector<placement> out;
    KivoMap value;
    value.AddEntry("j", KivoValue("m"));
    value.AddEntry("k", KivoValue(text));
    value.AddEntry("l", KivoValue("n"));
    out.push_back({"map value", value});
    KivoArray items;
    KivoSet members;
    for (const std::string& item : {std::string("m"), text, std::string("n")}) {
        items.Append(KivoValue(item));
        members.AddEntry(item);
    }
    KivoMap item;
    item.AddEntry("k", items);
    out.push_back({"array item", item});
    KivoMap member;
    member.AddEntry("k", members);
    if (members.AsArray().NumItems() == 3) out.push_back({"set member", member});
    KivoMap key;
    key.AddEntry("m", KivoValue("v"));
    key.AddEntry(text, KivoValue("v"));
    key.AddEntry("n", KivoValue("v"));
    if (key.GetKeys().NumItems() == 3) out.push_back({"key", key});
    return out;
}

}  // namespace kivo_test
