// Typed vectors from the values of an rlist text of any bytes: every conversion of every value
// in the tree answers as documented (all or nothing, the vector kept for a value that is no
// array, emptied by an unsuitable item) and never reads an item it was not given.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Kivo-Values/Kivo.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Converts with a vector that already holds one item and checks the answer against the items.
template <class T, class Accept, class Expect>
void check(const KivoValue& value, const T& sentinel, Accept accept, Expect expect) {
    std::vector<T> out{sentinel};
    const bool ok = Kivo::CxxVectorFromValue(value, out);
    const std::vector<T> fresh = Kivo::CxxVectorFromValue<T>(value);
    if (!value.IsArray()) {
        require(!ok && out.size() == 1 && fresh.empty());
        return;
    }
    const KivoArray array = value.AsArray();
    bool suitable = true;
    for (int i = 0; i < array.NumItems(); ++i) suitable = suitable && accept(array[i]);
    require(ok == suitable);
    if (!ok) {
        require(out.empty() && fresh.empty());
        return;
    }
    require(out.size() == static_cast<size_t>(array.NumItems()) + 1 && fresh.size() + 1 == out.size());
    for (int i = 0; i < array.NumItems(); ++i) {
        require(expect(array[i], out[static_cast<size_t>(i) + 1]));
        require(expect(array[i], fresh[static_cast<size_t>(i)]));
    }
}

void checkAll(const KivoValue& value) {
    auto integer = [](const KivoValue& item) { return item.IsAtom() && item.AsAtom().IsInteger(); };
    auto real = [](const KivoValue& item) { return item.IsAtom() && item.AsAtom().IsFloat(); };
    auto atom = [](const KivoValue& item) { return item.IsAtom(); };
    auto valid = [](const KivoValue& item) { return item.IsValid(); };
    check(value, -7, integer, [](const KivoValue& item, int v) { return v == item.AsAtom().AsInteger(); });
    check(value, 7u, integer, [](const KivoValue& item, unsigned v) {
        return v == static_cast<unsigned>(item.AsAtom().AsInteger());
    });
    check(value, -0.5, real, [](const KivoValue& item, double v) { return same(v, item.AsAtom().AsFloat()); });
    check(value, 0.5f, real, [](const KivoValue& item, float v) {
        return same(v, static_cast<float>(item.AsAtom().AsFloat()));
    });
    check(value, true, atom, [](const KivoValue& item, bool v) { return v == item.AsAtom().AsBoolean(); });
    check(value, std::string("kept"), valid,
          [](const KivoValue& item, const std::string& v) { return v == item.AsAtom().AsString(); });
}

// Every value of the tree, depth first, up to a bound so that huge trees stay quick.
void walk(const KivoValue& value, int& budget) {
    if (--budget < 0) return;
    checkAll(value);
    if (value.IsMap()) {
        const KivoMap map = value.AsMap();
        const KivoArray keys = map.GetKeys();
        for (int i = 0; i < keys.NumItems(); ++i) walk(map[keys[i].AsAtom()], budget);
    } else if (value.IsArray()) {
        const KivoArray array = value.AsArray();
        for (int i = 0; i < array.NumItems(); ++i) walk(array[i], budget);
    } else if (value.IsSet()) {
        walk(value.AsSet().AsArray(), budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const RList_t list(reinterpret_cast<const char*>(data), size);
    int budget = 4096;
    walk(list.GetRootNode(), budget);
    checkAll(KivoValue());
    return 0;
}
