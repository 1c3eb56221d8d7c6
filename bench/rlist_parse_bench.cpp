// Parsing and freeing one generated ~5 MB document, as rlist with the Kivo reader and as JSON of
// the same tree with nlohmann::json. Bytes per second count each parser's own text.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "Kivo-Values/Kivo.h"

namespace {

// Records of a station-like configuration: texts with blanks, numbers, truth values, arrays,
// sets and nested maps. Atoms become JSON strings, sets JSON arrays.
KivoMap make_document(int records) {
    static const char* const tags[] = {"red", "green", "blue", "fast", "slow", "spare"};
    KivoMap root;
    for (int i = 0; i < records; ++i) {
        KivoMap record;
        record.AddEntry("name", KivoValue("Record number " + std::to_string(i)));
        record.AddEntry("id", KivoAtom(i));
        record.AddEntry("enabled", KivoValue(i % 3 ? "yes" : "no"));
        record.AddEntry("ratio", KivoAtom(i / 7.0));
        KivoArray values;
        for (int v = 0; v < 8; ++v) values.Append(KivoAtom(i * 8 + v));
        record.AddEntry("values", values);
        KivoSet set;
        for (int t = 0; t < 6; ++t) {
            if ((i >> t) & 1) set.AddEntry(tags[t]);
        }
        record.AddEntry("tags", set);
        KivoMap origin;
        origin.AddEntry("x", KivoAtom(i % 640));
        origin.AddEntry("y", KivoAtom(i % 480));
        origin.AddEntry("unit", KivoValue("px"));
        record.AddEntry("origin", origin);
        root.AddEntry("record-" + std::to_string(i), record);
    }
    return root;
}

nlohmann::json to_json(const KivoValue& value) {
    if (value.IsAtom()) return value.AsString();
    if (value.IsArray() || value.IsSet()) {
        const KivoArray items = value.IsSet() ? value.AsSet().AsArray() : value.AsArray();
        nlohmann::json array = nlohmann::json::array();
        for (int i = 0; i < items.NumItems(); ++i) array.push_back(to_json(items[i]));
        return array;
    }
    nlohmann::json object = nlohmann::json::object();
    const KivoMap map = value.AsMap();
    const KivoArray keys = map.GetKeys();
    for (int i = 0; i < keys.NumItems(); ++i) {
        object[keys[i].AsString()] = to_json(map[keys[i].AsAtom()]);
    }
    return object;
}

struct Documents {
    std::string rlist;
    std::string json;
};

const Documents& documents() {
    static const Documents docs = [] {
        const KivoMap tree = make_document(14000);
        // Indented with tabs like the rlist text, so both carry similar white space.
        return Documents{Serialize(tree), to_json(tree).dump(1, '\t')};
    }();
    return docs;
}

void BM_ParseRlist(benchmark::State& state) {
    const std::string& text = documents().rlist;
    for (auto _ : state) {
        const RList_t list(text);
        benchmark::DoNotOptimize(list.GetRootNode());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

void BM_ParseJson(benchmark::State& state) {
    const std::string& text = documents().json;
    for (auto _ : state) {
        nlohmann::json tree = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["bytes"] = double(text.size());
}

BENCHMARK(BM_ParseRlist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);

}  // namespace
