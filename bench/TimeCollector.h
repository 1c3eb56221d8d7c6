#pragma once
// A console reporter that also keeps each benchmark's time per iteration (in the benchmark's own
// unit), so a program can print the ratio of two benchmarks of the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class TimeCollector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) Ns[R.benchmark_name()] = R.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(Runs);
    }
    std::map<std::string, double> Ns;
};

// Runs the benchmarks the command line selects, reporting them on the console; each one's time
// per iteration by name.
inline std::map<std::string, double> RunCollectingTimes(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimeCollector Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    return Reporter.Ns;
}

}  // namespace bench
