// The idle run-loop pump on the simulated bus, which runs at every C-interface call, beside an
// empty std::function call in the same run; prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bench/TimeCollector.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimGenericDevice.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace {

using namespace lumo::usb;

// Runs the iterator to its end and ignores what it yields. It serves as the callback and is also
// called directly, for the device plugged in before the notification was added.
void Drain(void*, UsbIterator& It) {
    while (It.Next()) {
    }
}

void BM_IdlePump(benchmark::State& State) {
    auto Bus = std::make_shared<sim::usb::SimBus>();
    Bus->Plug(std::make_shared<sim::usb::SimGenericDevice>(0x1102, 0x0478, 0xFF,
                                                           std::vector<uint8_t>{0x01, 0x81, 0x82}),
              0x14100000);
    station::ScopedOverride<std::shared_ptr<UsbBackend>> Override(SetBackendOverride, Bus);
    auto Port = UsbNotificationPort::Create();
    Drain(nullptr, Port->AddFirstMatchNotification(Drain, nullptr));
    Port->AddTerminateNotification(Drain, nullptr);
    // The bus, the port and both notifications are set up outside the loop, so the time is that of
    // the pump alone with no plug or unplug in between.
    for (auto _ : State) PumpUSBEvents();
}
BENCHMARK(BM_IdlePump);

void BM_EmptyStdFunction(benchmark::State& State) {
    std::function<void()> Fn = [] {};
    // Hides from the compiler what Fn holds, so the call in the loop stays a real call through
    // std::function.
    benchmark::DoNotOptimize(Fn);
    for (auto _ : State) {
        Fn();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmptyStdFunction);

}  // namespace

int main(int argc, char** argv) {
    const auto Ns = bench::RunCollectingTimes(argc, argv);
    const auto Pump = Ns.find("BM_IdlePump");
    const auto Fn = Ns.find("BM_EmptyStdFunction");
    // A benchmark filter on the command line can leave either result out; then nothing is printed.
    // The test for a time above zero guards the division: 50 ns against 2 ns prints 25.0x.
    if (Pump != Ns.end() && Fn != Ns.end() && Fn->second > 0)
        std::printf("idle pump: %.1f ns per call, %.1fx an empty std::function call (%.2f ns)\n", Pump->second,
                    Pump->second / Fn->second, Fn->second);
    return 0;
}
