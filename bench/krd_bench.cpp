// Writing and reading back KRD spectrum files: one spectrum of 4096 points, and one file of 100
// such spectra. Bytes per second count the file's bytes. The paired benchmarks hold one spectrum
// against its numbers formatted with std::to_chars and parsed with std::from_chars, in the same
// run: reading from memory on both sides, writing to a file of the same folder on both sides
// (a memory-backed one, and the temporary folder on disk).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "files/Files.h"
#include "spectro/LumoInit.h"
#include "base/ZkFilterKrdPrim.h"
#include "bench/PeerRatio.h"
#include "base/zkNumNode.h"
#include "rtl/StdOut.h"
#include "testing/TempFolder.h"

namespace {

using namespace lumo;

constexpr int32_t Points = 4096;

TZkNumNode* MakeSpectrum(const std::string& Name, TZkDataNode* Owner, int Seed) {
    TZkNumNode* Node = TZkNumNode::Create(Name, Owner, Points, 1, dtSingle, {});
    Node->SetXUnit("nm");
    Node->SetDataUnit("W/(sr nm)");
    for (int32_t I = 0; I < Points; ++I) {
        Node->PutX(I, 380 + I * 0.1L);
        Node->PutExtended(I, 0, 1e-3L * (1.5L + std::sin(0.01L * (I + Seed))));
    }
    return Node;
}

// Count 1: the spectrum itself; otherwise a node holding Count spectra.
TZkDataNode* MakeTree(int Count) {
    if (Count == 1) return MakeSpectrum("Spectrum", nullptr, 0);
    TZkDataNode* Root = TZkDataNode::Create("Spectra", nullptr, {});
    for (int I = 0; I < Count; ++I) MakeSpectrum("Spectrum" + std::to_string(I), Root, I);
    return Root;
}

// The library started and a folder for the files, for the whole run.
struct Fixture {
    Fixture() {
        InitializeLibrary();
        SetStdOutSink([](std::string_view) {});
    }
    ~Fixture() { FinalizeLibrary(); }
    std::string File(int Count) const { return Folder / ("spectra" + std::to_string(Count) + ".krd"); }

    station::test::TempFolder Folder{"krd-bench"};
};

Fixture& Shared() {
    static Fixture F;
    return F;
}

void BM_WriteKrd(benchmark::State& State) {
    const int Count = static_cast<int>(State.range(0));
    const std::string File = Shared().File(Count);
    TZkDataNode* Tree = MakeTree(Count);
    for (auto _ : State) WriteDataNodeToQuorlin(File, Tree, nullptr, "%1.5g");
    Tree->Free();
    State.SetBytesProcessed(State.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(File)));
}

void BM_ReadKrd(benchmark::State& State) {
    const int Count = static_cast<int>(State.range(0));
    const std::string File = Shared().File(Count);
    TZkDataNode* Tree = MakeTree(Count);
    WriteDataNodeToQuorlin(File, Tree, nullptr, "%1.5g");
    Tree->Free();
    for (auto _ : State) {
        TZkDataNode* Back = ReadQuorlinToDataNode(File, nullptr, nullptr);
        if (!Back) State.SkipWithError("nothing read");
        else Back->Free();
    }
    State.SetBytesProcessed(State.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(File)));
}

// ---- Against std::to_chars / std::from_chars ----

// The numbers of a spectrum as the file holds them: X, then the value, per point.
std::vector<double> Numbers(const TZkDataNode* Node) {
    std::vector<double> Out;
    for (int32_t I = 0; I < Node->GetXDim(); ++I) {
        Out.push_back(static_cast<double>(Node->GetX(I)));
        Out.push_back(static_cast<double>(Node->GetExtended(I, 0)));
    }
    return Out;
}

// The peer's text: one line per point, two numbers of 5 significant digits apart by a TAB.
std::string PeerFormat(const std::vector<double>& Values) {
    std::string Text;
    Text.reserve(Values.size() * 12);
    char Buffer[64];
    for (size_t I = 0; I < Values.size(); ++I) {
        const auto R = std::to_chars(Buffer, Buffer + sizeof Buffer, Values[I], std::chars_format::general, 5);
        Text.append(Buffer, R.ptr);
        Text.push_back(I % 2 ? '\n' : '\t');
    }
    return Text;
}

std::vector<double> PeerParse(std::string_view Text) {
    std::vector<double> Values;
    Values.reserve(Text.size() / 8);
    const char* P = Text.data();
    const char* const End = P + Text.size();
    while (P < End) {
        double V = 0;
        const auto R = std::from_chars(P, End, V);
        if (R.ec != std::errc()) break;
        Values.push_back(V);
        P = R.ptr + 1;  // the TAB or LF
    }
    return Values;
}

void WriteWhole(const std::string& File, const std::string& Text) {
    const int Fd = ::open(File.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0 || ::write(Fd, Text.data(), Text.size()) != static_cast<ssize_t>(Text.size())) std::abort();
    ::close(Fd);
}

// Arg 0: a memory-backed folder (/dev/shm where there is one); arg 1: the temporary folder.
std::string FolderOf(int Where) {
    if (Where == 0 && std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
    return Shared().Folder.Path();
}

void BM_WriteKrdAgainstToChars(benchmark::State& State) {
    Shared();
    const std::string Folder = FolderOf(static_cast<int>(State.range(0)));
    const std::string Ours = Folder + "/krd-bench-ours-" + std::to_string(::getpid()) + ".krd";
    const std::string Peer = Folder + "/krd-bench-peer-" + std::to_string(::getpid()) + ".txt";
    TZkDataNode* Tree = MakeTree(1);
    const std::vector<double> Values = Numbers(Tree);
    const bench::PairTimes Times = bench::TimeAgainstPeer(
        State, [&] { WriteDataNodeToQuorlin(Ours, Tree, nullptr, "%1.5g"); },
        [&] { WriteWhole(Peer, PeerFormat(Values)); });
    Tree->Free();
    bench::ReportSpeedRatio(State, Times, static_cast<double>(std::filesystem::file_size(Ours)),
                            static_cast<double>(std::filesystem::file_size(Peer)));
    std::filesystem::remove(Ours);
    std::filesystem::remove(Peer);
    std::filesystem::remove(Ours.substr(0, Ours.size() - 4) + ".bak");
}

void BM_ReadKrdAgainstFromChars(benchmark::State& State) {
    Shared();
    const std::string File = Shared().File(1);
    TZkDataNode* Tree = MakeTree(1);
    WriteDataNodeToQuorlin(File, Tree, nullptr, "%1.5g");
    const std::string PeerText = PeerFormat(Numbers(Tree));
    Tree->Free();
    std::string Text;
    if (station::files::ReadRegularFile(File, Text) != 0) std::abort();
    const bench::PairTimes Times = bench::TimeAgainstPeer(
        State,
        [&] {
            TZkDataNode* Back = ReadQuorlinFromText(File, Text, nullptr, nullptr);
            if (!Back) std::abort();
            Back->Free();
        },
        [&] {
            std::vector<double> Values = PeerParse(PeerText);
            if (Values.size() != 2u * Points) std::abort();
            benchmark::DoNotOptimize(Values);
        });
    bench::ReportSpeedRatio(State, Times, static_cast<double>(Text.size()), static_cast<double>(PeerText.size()));
}

BENCHMARK(BM_WriteKrd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKrd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteKrdAgainstToChars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKrdAgainstFromChars)->Unit(benchmark::kMillisecond);

}  // namespace
