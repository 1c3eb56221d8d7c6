// Scans through the whole chain (configuration block, start, BulkRead of pipe 2 from the
// simulated LUMO7) beside the sensor model alone filling the same bytes, in the same run; prints
// the throughput of both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/TimeCollector.h"
#include "rtl/StdOut.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimLumo.h"
#include "spectro/LumoInit.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbHost.h"
#include "usb/UsbNotification.h"

namespace {

using namespace lumo;

constexpr uint16_t Scans = 1000;
constexpr uint32_t Pixels = 2048;
// 2 * (2048 + 2) = 4100 bytes per scan, so the 1000 scans of one pass make 4,100,000 bytes.
constexpr size_t ScanBytes = 2 * (Pixels + 2);

// Both benchmarks set their sensor up here, so that the model does the same work in each and the
// ratio shows the cost of the chain.
void Configure(sim::usb::SimSensor& S) {
    S.SetPixels(Pixels);
    S.SetLight({sim::usb::SimLight::Blackbody, 50.0, 2856.0});
    S.SetNoise(2.0);
}

void BM_ScansThroughBulkRead(benchmark::State& State) {
    InitializeLibrary();
    SetStdOutSink([](std::string_view) {});
    auto Bus = std::make_shared<sim::usb::SimBus>();
    Bus->Recorder().SetEnabled(false);
    auto Device = std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
    Configure(Device->Sensor());
    {
        station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override(usb::SetBackendOverride, Bus);
        Bus->Plug(Device, 0x14100000);
        auto Port = usb::UsbNotificationPort::Create();
        auto& Arrivals = Port->AddFirstMatchNotification(nullptr, nullptr);
        usb::UsbDevicePtr Handle;
        // Runs the iterator to its end and keeps the last entry that has a device; with one device
        // plugged in, that is the simulated LUMO7.
        while (auto S = Arrivals.Next())
            if (S->Device()) Handle = S->Device();
        // A raw pointer that this function owns: the Free at the end of the block must be reached,
        // and while the bus is still the backend.
        auto* T = static_cast<TLUMO7USBHardware*>(TLUMO7USBHardware::StaticClass()->Create());
        T->SetDeviceInfo({USBLocationPath(0x14100000), 0x1102, 0x0476, Handle});
        T->Open();
        // Must equal the sensor's pixel count, from which the size of Data and the end of the read
        // loop follow.
        T->ConfigData.Pixels = Pixels;
        std::vector<uint8_t> Data(Scans * ScanBytes);
        for (auto _ : State) {
            // Each pass sends the configuration and the start request again, for each start is
            // followed by reading exactly 1000 scans.
            T->UpdateConfigurationData(false, Scans, 1, 10, 0, 5000);
            T->VendorOrClassRequest(0xD2, 0, 0, kUSBOut, kUSBVendor, 0, nullptr, 0, kUSBDevice);
            size_t Got = 0;
            // A read may bring only part of the block, so each one continues at Data + Got and
            // asks for the rest. The pass ends when all 4,100,000 bytes are in.
            while (Got < Data.size())
                Got += static_cast<size_t>(
                    T->BulkRead(2, Data.data() + Got, static_cast<int32_t>(Data.size() - Got)));
            T->CheckError();
            benchmark::DoNotOptimize(Data.data());
        }
        T->Free();
    }
    FinalizeLibrary();
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * Scans * ScanBytes);
}
BENCHMARK(BM_ScansThroughBulkRead)->Unit(benchmark::kMillisecond);

void BM_SensorModelAlone(benchmark::State& State) {
    sim::usb::SimSensor Sensor;
    Configure(Sensor);
    std::vector<uint8_t> Data(Scans * ScanBytes);
    for (auto _ : State) {
        // Scan S starts at byte S * 4100; the last, 999, starts at 4,095,900 and ends with the
        // buffer.
        for (uint16_t S = 0; S < Scans; ++S) Sensor.FillScan(Data.data() + S * ScanBytes, 10.0, S);
        benchmark::DoNotOptimize(Data.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * Scans * ScanBytes);
}
BENCHMARK(BM_SensorModelAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const auto Ns = bench::RunCollectingTimes(argc, argv);
    const auto Chain = Ns.find("BM_ScansThroughBulkRead");
    const auto Alone = Ns.find("BM_SensorModelAlone");
    // Either result is absent when a filter on the command line leaves its benchmark out. Both
    // times are divisors, so zero is excluded as well.
    if (Chain != Ns.end() && Alone != Ns.end() && Chain->second > 0 && Alone->second > 0) {
        // Times are in the benchmarks' unit (ms) per 1000 scans.
        const double Mb = double(Scans) * ScanBytes / 1e6;
        // Mb is 4.1 here. A chain time of 20 ms gives 4.1 / 0.02 = 205 MB/s. The ratio is chain
        // time over model time, so 2x means the chain takes twice as long.
        std::printf("1000 scans of %u pixels: chain %.1f MB/s, sensor model alone %.1f MB/s, ratio %.2fx\n",
                    Pixels, Mb / (Chain->second / 1e3), Mb / (Alone->second / 1e3), Chain->second / Alone->second);
    }
    return 0;
}
