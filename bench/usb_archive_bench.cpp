// A device-memory archive of the largest size (130943 bytes) stored and restored through the
// transport on the simulated LUMO7's accessory memory, beside bare control requests of the same
// transport in the same run; prints both in control transfers per second and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "devices/PrimArchive.h"
#include "rtl/StdOut.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimLumo.h"
#include "spectro/LumoInit.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace {

using namespace lumo;

constexpr uint32_t Location = 0x14100000;
// Control transfers of one store and restore, counted once on the recorder.
double ArchiveTransfers = 0;

// The library started over a bus with one running LUMO7 carrying a two-byte accessory memory,
// and its transport open.
class Rig {
public:
    Rig() {
        InitializeLibrary();
        SetStdOutSink([](std::string_view) {});
        Device->I2C().SetAccessory(sim::usb::SimLumoI2C::Accessory::WordAddress);
        Bus->Plug(Device, Location);
        auto Port = usb::UsbNotificationPort::Create();
        auto& Arrivals = Port->AddFirstMatchNotification(nullptr, nullptr);
        usb::UsbDevicePtr Handle;
        while (auto S = Arrivals.Next())
            if (S->Device()) Handle = S->Device();
        T = static_cast<TLUMO7USBHardware*>(TLUMO7USBHardware::StaticClass()->Create());
        T->SetDeviceInfo({USBLocationPath(Location), 0x1102, 0x0476, Handle});
        T->Open();
    }
    ~Rig() {
        T->Free();
        FinalizeLibrary();
    }
    TArchiveMemory Memory() {
        return {[this](uint8_t Bank, void* B, uint16_t A, uint16_t C) { return T->ReadI2CEProm(Bank, B, A, C, 128); },
                [this](uint8_t Bank, const void* B, uint16_t A, uint16_t C) {
                    return T->WriteI2CEProm(Bank, B, A, C, 128);
                }};
    }

    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override{usb::SetBackendOverride, Bus};
    std::shared_ptr<sim::usb::SimLumoDevice> Device =
        std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
    TLUMO7USBHardware* T = nullptr;
};

void BM_ArchiveStoreAndRestore(benchmark::State& State) {
    Rig R;
    std::string Archive(ArchiveLimit - 1, '\0');
    for (size_t I = 0; I < Archive.size(); ++I) Archive[I] = static_cast<char>(I * 131 >> 3);
    const TArchiveMemory Memory = R.Memory();
    const auto Once = [&] {
        StoreArchive(Memory, ProbeArchiveHeader(Memory), Archive);
        if (LoadArchive(Memory) != Archive) State.SkipWithError("archive changed");
    };
    R.Bus->Recorder().Clear();
    Once();
    ArchiveTransfers = double(R.Bus->Recorder().Count(sim::usb::SimRecordFilter::Of(sim::usb::SimRecordKind::Control)));
    R.Bus->Recorder().SetEnabled(false);
    for (auto _ : State) Once();
    State.counters["transfers/s"] =
        benchmark::Counter(ArchiveTransfers * double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ArchiveStoreAndRestore)->Unit(benchmark::kMillisecond);

// The status request the I2C transfers are each followed by: 12 bytes in.
void BM_BareDeviceRequest(benchmark::State& State) {
    Rig R;
    R.Bus->Recorder().SetEnabled(false);
    uint8_t Status[12];
    for (auto _ : State) {
        R.T->VendorOrClassRequest(0xDB, 0, 0, kUSBIn, kUSBVendor, 0, Status, sizeof Status, kUSBDevice);
        benchmark::DoNotOptimize(Status);
    }
    State.counters["transfers/s"] = benchmark::Counter(double(State.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareDeviceRequest);

// Keeps the time per iteration of each benchmark while the console shows them.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& Runs) override {
        for (const Run& R : Runs) Seconds[R.benchmark_name()] = R.GetAdjustedRealTime() * Scale(R.time_unit);
        ConsoleReporter::ReportRuns(Runs);
    }
    static double Scale(benchmark::TimeUnit Unit) {
        switch (Unit) {
            case benchmark::kMillisecond: return 1e-3;
            case benchmark::kMicrosecond: return 1e-6;
            case benchmark::kNanosecond: return 1e-9;
            default: return 1;
        }
    }
    std::map<std::string, double> Seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);
    benchmark::Shutdown();
    const auto Archive = Reporter.Seconds.find("BM_ArchiveStoreAndRestore");
    const auto Bare = Reporter.Seconds.find("BM_BareDeviceRequest");
    if (Archive != Reporter.Seconds.end() && Bare != Reporter.Seconds.end() && Archive->second > 0 && Bare->second > 0) {
        const double ArchiveRate = ArchiveTransfers / Archive->second, BareRate = 1 / Bare->second;
        std::printf("archive of %u bytes stored and restored: %.0f control transfers (%.0f/s); bare requests %.0f/s; "
                    "ratio %.2fx\n",
                    ArchiveLimit - 1, ArchiveTransfers, ArchiveRate, BareRate, BareRate / ArchiveRate);
    }
    return 0;
}
