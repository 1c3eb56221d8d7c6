// Saving and loading a multitrack file of 2000 tracks of 4096 pixels, against writing the same
// number of bytes with WriteFileReplacing and reading them back in one block. After the run the
// ratios of the multitrack file to its peer are printed.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spectro/LumoInit.h"
#include "devices/Prim.h"
#include "rtl/IniFiles.h"
#include "rtl/StdOut.h"

namespace {

using namespace lumo;

// Four timed loops share one fixture, which fills a device with a pattern, saves it once and keeps
// the resulting file size as the byte count for the peers. Both loading loops read the file saved
// there, so a filter can select them without the save benchmark. The reporter gathers times by
// benchmark name while the console table prints, and main divides each pair once the run is over.
constexpr int32_t Tracks = 2000;
constexpr int16_t Pixels = 4096;

// The library started, a device holding the tracks and a folder for the files, for the whole run.
struct Fixture {
    Fixture() {
        InitializeLibrary();
        SetStdOutSink([](std::string_view) {});
        std::string Pattern =
            (std::filesystem::temp_directory_path() / "multitrack-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside Pattern itself, so the string must be writable; Folder
        // takes a copy of the finished name.
        Folder = ::mkdtemp(Pattern.data());
        Device = CreateDevice<TLumoHardwarePrim>();
        Device->SetPixels(Pixels);
        Device->MultiTrackInit(Tracks);
        for (int32_t Track = 0; Track < Tracks; ++Track) {
            std::span<uint16_t> Row = Device->MultiTrackRow(Track);
            // The cast keeps the low 16 bits: pixel 4095 of track 1999 gives 126945 + 1999 =
            // 128944, stored as 63408.
            for (size_t P = 0; P < Row.size(); ++P) Row[P] = static_cast<uint16_t>(P * 31 + Track);
        }
        // Saved before any timing, because Bytes is measured from this file and the load loops
        // need it to exist.
        Device->MultiTrackSaveData(File());
        Bytes = std::filesystem::file_size(File());
    }
    ~Fixture() {
        // The device goes before the library it was created under is finalized.
        Device->Free();
        std::error_code Ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(Folder, Ignored);
        FinalizeLibrary();
    }
    std::string File() const { return Folder + "/tracks.mtd"; }
    std::string PeerFile() const { return Folder + "/peer.bin"; }

    std::string Folder;
    TLumoHardwarePrim* Device = nullptr;
    size_t Bytes = 0;
};

// Built on the first call, so inside the first benchmark body that runs and ahead of its timed
// loop; destroyed at program exit, after main returns.
Fixture& Shared() {
    static Fixture F;
    return F;
}

void BM_MultiTrackSave(benchmark::State& State) {
    Fixture& F = Shared();
    for (auto _ : State) F.Device->MultiTrackSaveData(F.File());
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes));
}

void BM_PeerWriteFileReplacing(benchmark::State& State) {
    Fixture& F = Shared();
    const std::string Data(F.Bytes, '\x5A');
    for (auto _ : State) WriteFileReplacing(F.PeerFile(), Data);
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes));
}

void BM_MultiTrackLoad(benchmark::State& State) {
    Fixture& F = Shared();
    for (auto _ : State)
        if (F.Device->MultiTrackLoadData(F.File()) != Tracks) State.SkipWithError("not loaded");
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes));
}

void BM_PeerBlockRead(benchmark::State& State) {
    Fixture& F = Shared();
    std::string Buffer;
    for (auto _ : State) {
        const int Fd = ::open(F.File().c_str(), O_RDONLY | O_CLOEXEC);
        // The string is emptied at the end of each pass, so this resize fills all the bytes again
        // and its cost counts in the peer's time.
        Buffer.resize(F.Bytes);
        // A short read counts as a failure too, since the time would then cover fewer bytes.
        if (Fd < 0 || ::read(Fd, Buffer.data(), F.Bytes) != static_cast<ssize_t>(F.Bytes))
            State.SkipWithError("not read");
        ::close(Fd);
        benchmark::DoNotOptimize(Buffer.data());
        Buffer = std::string();
    }
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(F.Bytes));
}

BENCHMARK(BM_MultiTrackSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerWriteFileReplacing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiTrackLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerBlockRead)->Unit(benchmark::kMillisecond);

// The console output, plus the time per iteration of every run for the ratios (the median of
// the repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) {
            if (R.iterations <= 0) continue;
            const double PerIteration = R.GetAdjustedRealTime();
            // Single runs add up under the bare function name; a reported median replaces the
            // whole list with its one value.
            if (R.run_type == Run::RT_Iteration)
                Times[R.run_name.function_name].push_back(PerIteration);
            else if (R.aggregate_name == "median")
                Times[R.run_name.function_name] = {PerIteration};
        }
        ConsoleReporter::ReportRuns(Runs);
    }
    void PrintRatio(const char* What, const std::string& Own, const std::string& Peer) {
        const double O = Median(Own), P = Median(Peer);
        // A zero means that benchmark has no recorded time, for example because a filter left it
        // out, and the ratio is skipped.
        if (O > 0 && P > 0) std::printf("%s: %.2f x its peer\n", What, O / P);
    }

private:
    double Median(const std::string& Name) {
        std::vector<double>& T = Times[Name];
        if (T.empty()) return 0;
        std::sort(T.begin(), T.end());
        // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
        return T[T.size() / 2];
    }
    std::map<std::string, std::vector<double>> Times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    Reporter.PrintRatio("save", "BM_MultiTrackSave", "BM_PeerWriteFileReplacing");
    Reporter.PrintRatio("load", "BM_MultiTrackLoad", "BM_PeerBlockRead");
    benchmark::Shutdown();
    return 0;
}
