// Kivo's rlist reader and writer through libKivo.so against nlohmann::json on the same data: the
// reader against nlohmann::json::parse of the compact dump (numbers as JSON numbers), the writer
// against that compact dump() of the same tree. Every case is one shape of data at one size of
// rlist text, in fresh memory (malloc_trim(0) before each run, so the pages a run touches are
// faulted in anew, as in a program's first parse) or in reused memory, on one thread or on four
// running at once. Each side's runs alternate with the peer's; the counters give each side's
// median time per run and their ratio (below 1: ours is faster). A tree read or a text written is
// freed inside its run, as a user's would be.
//
// Run it pinned; a filter picks cases, e.g. --benchmark_filter='parse/record/.*/fresh/threads:1'.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <barrier>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kivo-Values/Kivo.h"

namespace {

// The shapes of data a user has.
enum class shape { record, numbers, strings, deep };

const char* shape_name(shape s) {
    switch (s) {
        case shape::record: return "record";
        case shape::numbers: return "numbers";
        case shape::strings: return "strings";
        case shape::deep: return "deep";
    }
    return "";
}

// The project's record: texts with blanks, numbers, truth values, an array, a set, a nested map.
KivoMap record(int i) {
    static const char* const tags[] = {"red", "green", "blue", "fast", "slow", "spare"};
    KivoMap entry;
    entry.AddEntry("name", KivoValue("Record number " + std::to_string(i)));
    entry.AddEntry("id", KivoAtom(i));
    entry.AddEntry("enabled", KivoValue(i % 3 ? "yes" : "no"));
    entry.AddEntry("ratio", KivoAtom(i / 7.0));
    KivoArray values;
    for (int v = 0; v < 8; ++v) values.Append(KivoAtom(i * 8 + v));
    entry.AddEntry("values", values);
    KivoSet set;
    for (int t = 0; t < 6; ++t) {
        if ((i >> t) & 1) set.AddEntry(tags[t]);
    }
    entry.AddEntry("tags", set);
    KivoMap origin;
    origin.AddEntry("x", KivoAtom(i % 640));
    origin.AddEntry("y", KivoAtom(i % 480));
    origin.AddEntry("unit", KivoValue("px"));
    entry.AddEntry("origin", origin);
    return entry;
}

// A spectrum-like record: a few scalars and a long array of readings.
KivoMap numbers_record(int i) {
    KivoMap entry;
    entry.AddEntry("index", KivoAtom(i));
    entry.AddEntry("gain", KivoAtom(1.0 + i / 1000.0));
    KivoArray readings;
    for (int v = 0; v < 24; ++v) readings.Append(KivoAtom(std::sin(i * 24 + v) * 1000.0));
    entry.AddEntry("readings", readings);
    KivoArray counts;
    for (int v = 0; v < 8; ++v) counts.Append(KivoAtom((i * 131 + v * 17) % 65536));
    entry.AddEntry("counts", counts);
    return entry;
}

// Descriptions, paths and messages: texts longer than a short-string buffer.
KivoMap strings_record(int i) {
    const std::string n = std::to_string(i);
    KivoMap entry;
    entry.AddEntry("title", KivoValue("Display port link training " + n));
    entry.AddEntry("path", KivoValue("/var/lib/station/results/run-" + n + "/spectrum.csv"));
    entry.AddEntry("message", KivoValue("The measured luminance of step " + n +
                                        " lies outside the limits the sequence gives for it"));
    entry.AddEntry("operator", KivoValue("operator-" + n));
    KivoArray notes;
    for (int v = 0; v < 3; ++v) {
        notes.Append(KivoValue("note " + std::to_string(v) + " of record " + n + ", kept for the log"));
    }
    entry.AddEntry("notes", notes);
    return entry;
}

// Maps and arrays nested one in the other, each level with a small atom beside the next.
KivoValue deep_record(int i, int depth) {
    KivoValue inner = KivoAtom(i);
    for (int level = 0; level < depth; ++level) {
        if (level % 2) {
            KivoArray array;
            array.Append(KivoAtom(level));
            array.Append(inner);
            inner = array;
        } else {
            KivoMap map;
            map.AddEntry("level", KivoAtom(level));
            map.AddEntry("next", inner);
            inner = map;
        }
    }
    return inner;
}

KivoMap make_tree(shape s, int count, std::size_t target) {
    const int depth = target < 1000 ? 3 : target < 100000 ? 8 : 24;
    KivoMap root;
    for (int i = 0; i < count; ++i) {
        const std::string key = "item-" + std::to_string(i);
        switch (s) {
            case shape::record: root.AddEntry(key, record(i)); break;
            case shape::numbers: root.AddEntry(key, numbers_record(i)); break;
            case shape::strings: root.AddEntry(key, strings_record(i)); break;
            case shape::deep: root.AddEntry(key, deep_record(i, depth)); break;
        }
    }
    return root;
}

// Atoms that read as numbers become JSON numbers, as a user's JSON of the same data holds them.
nlohmann::json to_json(const KivoValue& value) {
    if (value.IsAtom()) {
        if (value.IsInteger() && !value.AsString().empty() && value.AsString().size() < 10) {
            return value.AsInteger();
        }
        if (value.IsFloat() && value.AsString().find_first_of("0123456789") != std::string::npos) {
            return value.AsFloat();
        }
        return value.AsString();
    }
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

struct data_set {
    KivoMap tree;
    nlohmann::json json_tree;
    std::string rlist;
    std::string json;  // compact
};

// The data of a shape whose rlist text is about the target size (the first count of records to
// reach it).
const data_set& data_for(shape s, std::size_t target) {
    static std::map<std::pair<int, std::size_t>, data_set> made;
    data_set& d = made[{int(s), target}];
    if (!d.rlist.empty()) return d;
    const std::size_t one = Serialize(make_tree(s, 1, target)).size();
    int count = std::max(1, int(target / one));
    for (;;) {
        d.tree = make_tree(s, count, target);
        d.rlist = Serialize(d.tree);
        if (d.rlist.size() * 10 >= target * 9 || count > int(target)) break;
        count = int(double(count) * double(target) / double(d.rlist.size())) + 1;
    }
    d.json_tree = to_json(d.tree);
    d.json = d.json_tree.dump();
    return d;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> runs) {
    if (runs.empty()) return 0;
    std::sort(runs.begin(), runs.end());
    const std::size_t half = runs.size() / 2;
    return runs.size() % 2 ? runs[half] : (runs[half - 1] + runs[half]) / 2;
}

// The cost of reading the clock around nothing, taken off every timed run.
double clock_cost() {
    static const double cost = [] {
        std::vector<double> runs;
        for (int i = 0; i < 201; ++i) {
            const double start = thread_seconds();
            runs.push_back(thread_seconds() - start);
        }
        return median(runs);
    }();
    return cost;
}

struct side {
    std::function<void()> run;
};

// Runs ours and the peer in alternating rounds on `threads` threads at once (every thread runs
// the same side in a round); a run is `batch` calls, one in fresh memory. Each side's median
// seconds per call.
std::pair<double, double> median_times(const std::function<void()>& ours,
                                       const std::function<void()>& peer, bool fresh, int threads,
                                       int rounds, int batch) {
    std::vector<double> times[2];
    std::mutex lock;
    std::barrier sync(threads);
    auto worker = [&](int index) {
        std::vector<double> mine[2];
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int which = (turn + round) % 2;  // 0: ours
                sync.arrive_and_wait();
                if (fresh && index == 0) malloc_trim(0);
                sync.arrive_and_wait();
                const double start = thread_seconds();
                for (int call = 0; call < batch; ++call) (which == 0 ? ours : peer)();
                mine[which].push_back((thread_seconds() - start - clock_cost()) / batch);
            }
        }
        const std::lock_guard<std::mutex> hold(lock);
        for (int which = 0; which < 2; ++which) {
            times[which].insert(times[which].end(), mine[which].begin(), mine[which].end());
        }
    };
    std::vector<std::thread> others;
    for (int index = 1; index < threads; ++index) others.emplace_back(worker, index);
    worker(0);
    for (std::thread& t : others) t.join();
    return {median(times[0]), median(times[1])};
}

void run_case(benchmark::State& state, bool parse, shape s, std::size_t size, bool fresh,
              int threads) {
    const data_set& d = data_for(s, size);
    const std::function<void()> ours = parse ? std::function<void()>([&] {
        const RList_t list(d.rlist);
        benchmark::DoNotOptimize(list.GetRootNode());
    })
                                             : std::function<void()>([&] {
                                                   std::string text = Serialize(d.tree);
                                                   benchmark::DoNotOptimize(text);
                                               });
    const std::function<void()> peer = parse ? std::function<void()>([&] {
        nlohmann::json tree = nlohmann::json::parse(d.json);
        benchmark::DoNotOptimize(tree);
    })
                                             : std::function<void()>([&] {
                                                   std::string text = d.json_tree.dump();
                                                   benchmark::DoNotOptimize(text);
                                               });
    // A run of at least 200 us in reused memory; about 0.15 s of runs a side, 5 to 201 of them,
    // so the whole set of cases takes a few minutes.
    const double start = thread_seconds();
    ours();
    peer();
    const double once = std::max(1e-7, (thread_seconds() - start) / 2);
    const int batch = fresh ? 1 : std::max(1, int(200e-6 / once));
    const int rounds = std::clamp(int(0.15 / (once * batch)), 5, 201) | 1;
    for (auto _ : state) {
        const auto [ours_s, peer_s] = median_times(ours, peer, fresh, threads, rounds, batch);
        state.counters["ours_us"] = ours_s * 1e6;
        state.counters["peer_us"] = peer_s * 1e6;
        state.counters["time_ratio"] = ours_s / peer_s;
    }
    state.counters["rlist_bytes"] = double(d.rlist.size());
    state.counters["json_bytes"] = double(d.json.size());
}

const bool registered = [] {
    const std::pair<const char*, std::size_t> sizes[] = {
        {"100B", 100},           {"1kB", 1000},         {"10kB", 10000},
        {"100kB", 100000},       {"1MB", 1000000},      {"10MB", 10000000},
    };
    for (const bool parse : {true, false}) {
        for (const shape s : {shape::record, shape::numbers, shape::strings, shape::deep}) {
            for (const auto& [size_name, size] : sizes) {
                for (const bool fresh : {true, false}) {
                    for (const int threads : {1, 4}) {
                        const std::string name = std::string(parse ? "parse/" : "write/") +
                                                 shape_name(s) + "/" + size_name + "/" +
                                                 (fresh ? "fresh" : "reused") +
                                                 "/threads:" + std::to_string(threads);
                        benchmark::RegisterBenchmark(
                            name.c_str(),
                            [=](benchmark::State& state) {
                                run_case(state, parse, s, size, fresh, threads);
                            })
                            ->Iterations(1)
                            ->Unit(benchmark::kMicrosecond);
                    }
                }
            }
        }
    }
    return true;
}();

}  // namespace
