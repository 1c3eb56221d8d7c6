// One measurement of 4096 pixels on the scripted device at a fixed time, its background
// interpolated from a measured dark-current array, beside one pass that touches the same data
// once (raw counts, background and sensitivity read, data written): the memory floor of any
// measurement. The scripted device's own scan and read are timed too, so the pipeline's share
// shows. Prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/TimeCollector.h"
#include "devices/tests/support/ScriptedDevice.h"
#include "rtl/Timing.h"
#include "spectro/LumoInit.h"

namespace {

using namespace lumo;
using lumo::test::TScriptedDevice;

constexpr int16_t Pixels = 4096;

// A 4096-pixel device with a measured dark-current array, at a time between two entries.
TLumoDeviceOwner<TScriptedDevice> MeasuredDevice() {
    TLumoDeviceOwner<TScriptedDevice> Device(CreateDevice<TScriptedDevice>());
    Device->Setup({.Pixels = Pixels, .DeadPixels = 0, .VisiblePixels = Pixels, .AdcBits = 15,
                   .IntTimeMin = 10});
    Device->MaxCCDTemperature = 100;
    Device->SetOptions({soShutter, soFilter, soUseDarkcurrentArray});
    Device->Scene.Offset = 500;
    Device->Scene.SetDarkRate(2);
    Device->Scene.SetLightRate(3);
    Device->SetIntegrationTime(150);
    Device->MeasureBackground();
    Device->ClearCalls();
    return Device;
}

void BM_PerformMeasurement(benchmark::State& State) {
    InitializeLibrary();
    {
        VirtualTime Clock;
        auto Device = MeasuredDevice();
        for (auto _ : State) {
            Device->SetNeedBackgroundFromArray(true);
            Device->PerformMeasurement();
            Device->ClearCalls();
            benchmark::DoNotOptimize(Device->CurrentSet->Data.data());
        }
    }
    FinalizeLibrary();
}
BENCHMARK(BM_PerformMeasurement);

// The scripted device's part of a measurement: its simulated scan and the read.
void BM_ScriptedScanAndRead(benchmark::State& State) {
    InitializeLibrary();
    {
        VirtualTime Clock;
        auto Device = MeasuredDevice();
        for (auto _ : State) {
            Device->StartMeasure();
            Device->ReadData();
            Device->ClearCalls();
            benchmark::DoNotOptimize(Device->CurrentSet->Data.data());
        }
    }
    FinalizeLibrary();
}
BENCHMARK(BM_ScriptedScanAndRead);

void BM_TouchOnce(benchmark::State& State) {
    auto Raw = std::make_unique<TFloatArray>();
    auto Background = std::make_unique<TFloatArray>();
    auto Sensitivity = std::make_unique<TFloatArray>();
    auto Data = std::make_unique<TFloatArray>();
    Raw->fill(300.0f);
    Background->fill(-2.0f);
    Sensitivity->fill(1.0f);
    Extended Factor = 1.0L / 150;
    benchmark::DoNotOptimize(Factor);
    for (auto _ : State) {
        for (int32_t P = 0; P < Pixels; ++P)
            (*Data)[P] = static_cast<float>((*Sensitivity)[P] *
                                            ((*Background)[P] + (*Raw)[P] * Factor));
        benchmark::DoNotOptimize(Data->data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TouchOnce);

}  // namespace

int main(int argc, char** argv) {
    const auto Ns = bench::RunCollectingTimes(argc, argv);
    const auto Measure = Ns.find("BM_PerformMeasurement");
    const auto Scan = Ns.find("BM_ScriptedScanAndRead");
    const auto Floor = Ns.find("BM_TouchOnce");
    if (Measure != Ns.end() && Floor != Ns.end() && Floor->second > 0) {
        std::printf("measurement: %.0f ns, %.1fx one pass over its data (%.0f ns)\n",
                    Measure->second, Measure->second / Floor->second, Floor->second);
        if (Scan != Ns.end())
            std::printf("pipeline without the scripted scan and read: %.0f ns, %.1fx the pass\n",
                        Measure->second - Scan->second,
                        (Measure->second - Scan->second) / Floor->second);
    }
    return 0;
}
