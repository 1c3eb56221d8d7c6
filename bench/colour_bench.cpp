// Colour results of a full 4096-pixel spectrum, and the weights resampled for 4096 pixels.

#include <benchmark/benchmark.h>

#include <memory>

#include "spectro/LumoInit.h"
#include "colour/Fmc7.h"

namespace {

using namespace lumo;

struct Spectrum {
    std::unique_ptr<TFloatArray> Wavelengths = std::make_unique<TFloatArray>();
    std::unique_ptr<TFloatArray> Values = std::make_unique<TFloatArray>();
    std::unique_ptr<TCIE> Weights = std::make_unique<TCIE>();
    std::unique_ptr<TScotopicVLambda> Scotopic = std::make_unique<TScotopicVLambda>();

    Spectrum() {
        for (int p = 0; p < MaxPixels; ++p) {
            (*Wavelengths)[p] = static_cast<float>(300 + 0.14 * p);
            (*Values)[p] = static_cast<float>(1 + p % 97);
            (*Weights)[p] = {{{0.5f, 0.25f, 0.125f}, {0.25f, 0.5f, 1.0f}}};
            (*Scotopic)[p] = 0.5f;
        }
    }
};

void BM_Calculate(benchmark::State& State) {
    Spectrum s;
    TFMCRec Rec{};
    for (auto _ : State) {
        Calculate(*s.Wavelengths, *s.Values, *s.Weights, *s.Scotopic, 0, MaxPixels - 1, -1.7e308, Rec);
        benchmark::DoNotOptimize(Rec);
    }
}
BENCHMARK(BM_Calculate);

void BM_ResampleXYZ(benchmark::State& State) {
    InitializeLibrary();
    Spectrum s;
    for (auto _ : State) {
        ResampleXYZ(*s.Wavelengths, *s.Weights, *s.Scotopic, MaxPixels);
        benchmark::DoNotOptimize(s.Weights->data());
    }
    FinalizeLibrary();
}
BENCHMARK(BM_ResampleXYZ);

}  // namespace
