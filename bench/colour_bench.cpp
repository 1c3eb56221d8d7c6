// Colour results of a full 4096-pixel spectrum, and the weights resampled for 4096 pixels.
// Calculate is held against the same weighted sums as a plain loop of multiply-adds over the
// same arrays, in the same run and in the same precision (Extended, as Calculate sums); the full
// evaluation of one spectrum (colour results, colour temperature with its distance, colour
// rendering, dominant wavelength) is timed on its own.

#include <benchmark/benchmark.h>

#include <memory>

#include "bench/PeerRatio.h"
#include "colour/Fmc7ColourRendering.h"
#include "colour/Fmc7ColourTemperature.h"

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

// A lamp as a device sees it: a 4000 K blackbody over 4096 pixels from 300 nm, with the weights
// resampled from the colour tables.
struct Lamp : Spectrum {
    Lamp() {
        InitializeLibrary();
        ResampleXYZ(*Wavelengths, *Weights, *Scotopic, MaxPixels);
        GenerateBlackbody(*Wavelengths, 0, MaxPixels - 1, 4000, *Values);
    }
    ~Lamp() { FinalizeLibrary(); }
};

// The sums Calculate forms, with nothing else: no bands, window, threshold or peak, summed in
// Real.
template <class Real>
struct PlainSums {
    Real Rad = 0, SL = 0, X = 0, Y = 0, Z = 0, Photo = 0, Scot = 0;
};

template <class Real>
PlainSums<Real> PlainLoop(const Spectrum& s, int Column) {
    const TFloatArray& Nm = *s.Wavelengths;
    const TFloatArray& V = *s.Values;
    const TCIE& W = *s.Weights;
    const TScotopicVLambda& Scot = *s.Scotopic;
    PlainSums<Real> Sums;
    for (int p = 0; p + 1 < MaxPixels; ++p) {
        const Real E = V[p] * (Real(Nm[p + 1]) - Nm[p]);
        Sums.Rad += E;
        Sums.SL += E * Nm[p];
        Sums.X += V[p] * static_cast<Real>(W[p][Column].X);
        Sums.Y += V[p] * static_cast<Real>(W[p][Column].Y);
        Sums.Z += V[p] * static_cast<Real>(W[p][Column].Z);
        Sums.Photo += V[p] * static_cast<Real>(W[p][0].Y);
        Sums.Scot += V[p] * static_cast<Real>(Scot[p]);
    }
    return Sums;
}

template <class Real>
void CalculateAgainst(benchmark::State& State) {
    Lamp s;
    TFMCRec Rec{};
    const bench::PairTimes Times = bench::TimeAgainstPeer(
        State,
        [&] {
            Calculate(*s.Wavelengths, *s.Values, *s.Weights, *s.Scotopic, 0, MaxPixels - 1, -1.7e308, Rec);
            benchmark::DoNotOptimize(Rec);
        },
        [&] {
            PlainSums<Real> Sums = PlainLoop<Real>(s, 0);
            benchmark::DoNotOptimize(Sums);
        });
    bench::ReportTimeRatio(State, Times);
}

// The peer sums in extended precision, as Calculate does.
void BM_CalculateAgainstPlainLoop(benchmark::State& State) { CalculateAgainst<Extended>(State); }
BENCHMARK(BM_CalculateAgainstPlainLoop);

// The same sums in double, as a plain loop would most often be written: for scale only, since
// sums in double would not give Calculate's results.
void BM_CalculateAgainstPlainDoubleLoop(benchmark::State& State) { CalculateAgainst<double>(State); }
BENCHMARK(BM_CalculateAgainstPlainDoubleLoop);

void BM_EvaluateSpectrum(benchmark::State& State) {
    Lamp s;
    TFMCRec Rec{};
    Rec.ColormetricStart = 380;
    Rec.ColormetricStop = 780;
    bool Rendered = true;
    for (auto _ : State) {
        Calculate(*s.Wavelengths, *s.Values, *s.Weights, *s.Scotopic, 0, MaxPixels - 1, -1.7e308, Rec);
        Extended Distance = 0;
        Rec.CCT = static_cast<double>(XYToCCT(Rec.ColorCoordinates.x, Rec.ColorCoordinates.y, Distance));
        Rec.DistanceFromPlanck = static_cast<double>(Distance);
        Rendered = CalculateCRI(*s.Wavelengths, *s.Values, *s.Weights, 0, MaxPixels - 1, Rec) && Rendered;
        Extended Wavelength = 0, Purity = 0;
        XYToDominantWavelength(Rec.ColorCoordinates.x, Rec.ColorCoordinates.y, 0, 0, Wavelength, Purity);
        benchmark::DoNotOptimize(Rec);
        benchmark::DoNotOptimize(Wavelength);
    }
    if (!Rendered) State.SkipWithError("no colour rendering");
    State.counters["CCT"] = Rec.CCT;
    State.counters["Ra"] = Rec.CRIs[0].Index;
}
BENCHMARK(BM_EvaluateSpectrum);

}  // namespace
