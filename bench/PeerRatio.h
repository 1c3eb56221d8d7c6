#pragma once
// Ours against a peer in one benchmark: every iteration runs both, in alternating order, each
// timed on the thread's CPU clock, so load elsewhere on a noisy machine falls on both alike.
// The counters give each side's time per run and their ratio.
#include <benchmark/benchmark.h>
#include <time.h>

#include <string>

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

template <class Ours, class Peer>
PairTimes TimeAgainstPeer(benchmark::State& State, Ours&& RunOurs, Peer&& RunPeer) {
    double OursTotal = 0, PeerTotal = 0;
    bool OursFirst = true;
    for (auto _ : State) {
        for (int Side = 0; Side < 2; ++Side) {
            const bool Mine = (Side == 0) == OursFirst;
            const double Start = ThreadSeconds();
            if (Mine)
                RunOurs();
            else
                RunPeer();
            (Mine ? OursTotal : PeerTotal) += ThreadSeconds() - Start;
        }
        OursFirst = !OursFirst;
    }
    const double Runs = static_cast<double>(State.iterations());
    PairTimes Times{OursTotal / Runs, PeerTotal / Runs};
    State.counters["ours_us"] = Times.Ours * 1e6;
    State.counters["peer_us"] = Times.Peer * 1e6;
    return Times;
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
