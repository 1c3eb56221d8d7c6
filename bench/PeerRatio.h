#pragma once
// Ours against a peer in one benchmark: every iteration runs both, in alternating order, each
// timed on the thread's CPU clock, so load elsewhere on a noisy machine falls on both alike.
// The counters give each side's time per run (the mean, or the median) and their ratio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

inline double ThreadSeconds() {
    timespec T{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

struct PairTimes {
    double Ours = 0;  // seconds per run
    double Peer = 0;
};

// Runs both once an iteration in alternating order, BeforeEach untimed ahead of every run, and
// hands each run's time to Record(mine, seconds).
template <class Ours, class Peer, class Before, class Record>
void AlternateWithPeer(benchmark::State& State, Ours&& RunOurs, Peer&& RunPeer, Before&& BeforeEach,
                       Record&& RecordRun) {
    bool OursFirst = true;
    for (auto _ : State) {
        for (int Side = 0; Side < 2; ++Side) {
            const bool Mine = (Side == 0) == OursFirst;
            BeforeEach();
            const double Start = ThreadSeconds();
            if (Mine)
                RunOurs();
            else
                RunPeer();
            RecordRun(Mine, ThreadSeconds() - Start);
        }
        OursFirst = !OursFirst;
    }
}

inline PairTimes ReportPairTimes(benchmark::State& State, const PairTimes& Times) {
    State.counters["ours_us"] = Times.Ours * 1e6;
    State.counters["peer_us"] = Times.Peer * 1e6;
    return Times;
}

// Each side's mean time per run.
template <class Ours, class Peer>
PairTimes TimeAgainstPeer(benchmark::State& State, Ours&& RunOurs, Peer&& RunPeer) {
    PairTimes Totals;
    AlternateWithPeer(State, RunOurs, RunPeer, [] {},
                      [&](bool Mine, double Seconds) { (Mine ? Totals.Ours : Totals.Peer) += Seconds; });
    const double Runs = static_cast<double>(State.iterations());
    return ReportPairTimes(State, {Totals.Ours / Runs, Totals.Peer / Runs});
}

// Each side's median time per run, every run started from the state BeforeEach sets up (fresh
// memory, say), so a run's cost does not depend on what the run before it left behind; the
// median keeps a run slowed by the rest of a busy machine from moving the result.
template <class Ours, class Peer, class Before>
PairTimes MedianTimeAgainstPeer(benchmark::State& State, Ours&& RunOurs, Peer&& RunPeer,
                                Before&& BeforeEach) {
    std::vector<double> OursRuns, PeerRuns;
    OursRuns.reserve(static_cast<size_t>(State.max_iterations));
    PeerRuns.reserve(static_cast<size_t>(State.max_iterations));
    AlternateWithPeer(State, RunOurs, RunPeer, BeforeEach,
                      [&](bool Mine, double Seconds) { (Mine ? OursRuns : PeerRuns).push_back(Seconds); });
    auto Median = [](std::vector<double>& Runs) {
        if (Runs.empty()) return 0.0;
        std::sort(Runs.begin(), Runs.end());
        const size_t Half = Runs.size() / 2;
        return Runs.size() % 2 ? Runs[Half] : (Runs[Half - 1] + Runs[Half]) / 2;
    };
    return ReportPairTimes(State, {Median(OursRuns), Median(PeerRuns)});
}

// Speed of ours over the peer's (above 1: ours is faster), each side in its own bytes per second.
inline void ReportSpeedRatio(benchmark::State& State, const PairTimes& Times, double OursBytes, double PeerBytes) {
    State.counters["ours_MBps"] = OursBytes / Times.Ours / 1e6;
    State.counters["peer_MBps"] = PeerBytes / Times.Peer / 1e6;
    State.counters["speed_ratio"] = (OursBytes / Times.Ours) / (PeerBytes / Times.Peer);
}

// Time of ours over the peer's (below 1: ours is faster).
inline void ReportTimeRatio(benchmark::State& State, const PairTimes& Times) {
    State.counters["time_ratio"] = Times.Ours / Times.Peer;
}

}  // namespace bench
