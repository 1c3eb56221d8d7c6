// A KivoMap and a KivoSet built in code, one key at a time in random order, against a std::map
// (std::set) ordered the same way (ASCII case folded) holding the same values: the time of the
// whole build and free, as the ratio of the median times (below 1: ours is faster).

#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Kivo-Values/Kivo.h"
#include "bench/PeerRatio.h"

namespace {

struct caseless_less {
    bool operator()(const std::string& a, const std::string& b) const noexcept {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// The keys 0 to count - 1 as texts, shuffled the same way in every run.
const std::vector<std::string>& shuffled_keys(std::size_t count) {
    static std::map<std::size_t, std::vector<std::string>> made;
    std::vector<std::string>& keys = made[count];
    if (keys.empty()) {
        for (std::size_t i = 0; i < count; ++i) keys.push_back("key-" + std::to_string(i));
        std::shuffle(keys.begin(), keys.end(), std::mt19937(2026));
    }
    return keys;
}

void BM_BuildMapInRandomOrder(benchmark::State& state) {
    const auto& keys = shuffled_keys(std::size_t(state.range(0)));
    const KivoValue value = KivoAtom(1);
    const auto times = bench::MedianTimeAgainstPeer(
        state,
        [&] {
            KivoMap map;
            for (const std::string& key : keys) map.AddEntry(key, value);
            benchmark::DoNotOptimize(map);
        },
        [&] {
            std::map<std::string, KivoValue, caseless_less> map;
            for (const std::string& key : keys) map.try_emplace(key, value);
            benchmark::DoNotOptimize(map);
        },
        [] {});
    bench::ReportTimeRatio(state, times);
}

void BM_BuildSetInRandomOrder(benchmark::State& state) {
    const auto& keys = shuffled_keys(std::size_t(state.range(0)));
    const auto times = bench::MedianTimeAgainstPeer(
        state,
        [&] {
            KivoSet set;
            for (const std::string& key : keys) set.AddEntry(key);
            benchmark::DoNotOptimize(set);
        },
        [&] {
            std::set<std::string, caseless_less> set;
            for (const std::string& key : keys) set.insert(key);
            benchmark::DoNotOptimize(set);
        },
        [] {});
    bench::ReportTimeRatio(state, times);
}

BENCHMARK(BM_BuildMapInRandomOrder)->Arg(100)->Arg(10000)->Arg(100000)->Iterations(21)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSetInRandomOrder)->Arg(100)->Arg(10000)->Arg(100000)->Iterations(21)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
