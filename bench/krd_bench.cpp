// Writing and reading back KRD spectrum files: one spectrum of 4096 points, and one file of 100
// such spectra. Bytes per second count the file's bytes.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "spectro/LumoInit.h"
#include "base/ZkFilterKrdPrim.h"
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

BENCHMARK(BM_WriteKrd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKrd)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
