// Parsing and freeing one generated ~5 MB document, as rlist with the Kivo reader and as JSON of
// the same tree with nlohmann::json, and writing the tree as each text. Bytes per second count
// each side's own text; the paired benchmarks give the ratio of the two speeds (or times) in one
// run. The cases in fresh memory measure what a user's program meets, through libKivo.so.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <nlohmann/json.hpp>

#include <string>

#include "Kivo-Values/Kivo.h"
#include "bench/PeerRatio.h"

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

// Atoms as JSON strings, or with numbers: an atom that reads as an integer or a float becomes a
// JSON number, as a user's JSON of the same data holds them.
nlohmann::json to_json(const KivoValue& value, bool numbers = false) {
    if (value.IsAtom()) {
        if (numbers && value.IsInteger()) return value.AsInteger();
        if (numbers && value.IsFloat()) return value.AsFloat();
        return value.AsString();
    }
    if (value.IsArray() || value.IsSet()) {
        const KivoArray items = value.IsSet() ? value.AsSet().AsArray() : value.AsArray();
        nlohmann::json array = nlohmann::json::array();
        for (int i = 0; i < items.NumItems(); ++i) array.push_back(to_json(items[i], numbers));
        return array;
    }
    nlohmann::json object = nlohmann::json::object();
    const KivoMap map = value.AsMap();
    const KivoArray keys = map.GetKeys();
    for (int i = 0; i < keys.NumItems(); ++i) {
        object[keys[i].AsString()] = to_json(map[keys[i].AsAtom()], numbers);
    }
    return object;
}

struct Documents {
    KivoMap tree;
    nlohmann::json json_tree;
    std::string rlist;
    std::string json;
};

const Documents& documents() {
    static const Documents docs = [] {
        Documents d;
        d.tree = make_document(14000);
        d.json_tree = to_json(d.tree);
        d.rlist = Serialize(d.tree);
        // Indented with tabs like the rlist text, so both carry similar white space.
        d.json = d.json_tree.dump(1, '\t');
        return d;
    }();
    return docs;
}

// A user's document: 25,000 records, the rlist text and the JSON dump a user would compare it
// with, compact and with numbers.
struct UserDocuments {
    std::string rlist;
    std::string json;
};

const UserDocuments& user_documents() {
    static const UserDocuments docs = [] {
        UserDocuments d;
        const KivoMap tree = make_document(25000);
        d.rlist = Serialize(tree);
        d.json = to_json(tree, true).dump();
        return d;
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

// One parse of each text; the tree is freed at the end, as a user's would be.
void parse_rlist_text(const std::string& text) {
    const RList_t list(text);
    benchmark::DoNotOptimize(list.GetRootNode());
}

void parse_json_text(const std::string& text) {
    nlohmann::json tree = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(tree);
}

void BM_ParseRlistAgainstJson(benchmark::State& state) {
    const Documents& docs = documents();
    const bench::PairTimes times = bench::TimeAgainstPeer(
        state, [&] { parse_rlist_text(docs.rlist); }, [&] { parse_json_text(docs.json); });
    bench::ReportSpeedRatio(state, times, double(docs.rlist.size()), double(docs.json.size()));
}

// One write of the tree as each text; the text is freed at the end, as a user's would be.
void write_rlist(const Documents& docs) {
    std::string text = Serialize(docs.tree);
    benchmark::DoNotOptimize(text);
}

void dump_json(const Documents& docs) {
    std::string text = docs.json_tree.dump(1, '\t');
    benchmark::DoNotOptimize(text);
}

void BM_WriteRlistAgainstJsonDump(benchmark::State& state) {
    const Documents& docs = documents();
    const bench::PairTimes times =
        bench::TimeAgainstPeer(state, [&] { write_rlist(docs); }, [&] { dump_json(docs); });
    bench::ReportSpeedRatio(state, times, double(docs.rlist.size()), double(docs.json.size()));
}

// The same writes in the state a user's program is in: each starts in fresh memory (the process
// first hands back to the system what it has freed, so the text's pages are faulted in anew, as
// in a program's first write), 30 of each in alternating order. Time of the writer's median run
// over the dump's.
void BM_WriteRlistAgainstJsonDumpInFreshMemory(benchmark::State& state) {
    const Documents& docs = documents();
    const bench::PairTimes times = bench::MedianTimeAgainstPeer(
        state, [&] { write_rlist(docs); }, [&] { dump_json(docs); }, [] { malloc_trim(0); });
    bench::ReportTimeRatio(state, times);
}

// The parse as a user's program meets it: each parse starts in fresh memory (malloc_trim(0)
// first), 30 of each in alternating order, against nlohmann::json::parse of the compact dump of
// the same data with numbers; the tree is freed in each run. Time of the reader's median run over
// the peer's.
void BM_ParseRlistAgainstCompactJsonInFreshMemory(benchmark::State& state) {
    const UserDocuments& docs = user_documents();
    const bench::PairTimes times = bench::MedianTimeAgainstPeer(
        state, [&] { parse_rlist_text(docs.rlist); }, [&] { parse_json_text(docs.json); },
        [] { malloc_trim(0); });
    bench::ReportTimeRatio(state, times);
    state.counters["ours_bytes"] = double(docs.rlist.size());
    state.counters["peer_bytes"] = double(docs.json.size());
}

BENCHMARK(BM_ParseRlist)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRlistAgainstJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRlistAgainstJsonDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRlistAgainstJsonDumpInFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ParseRlistAgainstCompactJsonInFreshMemory)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
