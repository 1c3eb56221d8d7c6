// The USB spectrometer model's scan path against its floors, each pair in the same run:
// decoding one 4096-pixel scan beside memcpy of its 8196 bytes; ReadData of 4096 pixels (dead
// pixels, box-car, linearity, temperature fit) beside memcpy of the 32 KiB mean scan; and
// StartMeasure plus ReadData of 1 and 100 scans on the simulated LUMO7 beside the bare
// configuration, start and BulkRead of the same bytes. Counters: ours_us, peer_us, time_ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/zkNumNode.h"
#include "bench/PeerRatio.h"
#include "devices/Lumo7CTWinUSB.h"
#include "devices/Lumo7CTWinUSBScans.h"
#include "devices/LumoDeviceList.h"
#include "rtl/StdOut.h"
#include "rtl/Timing.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "spectro/LumoInit.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/UsbHost.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {

// Hands out the device's ScanSum by reference, so BM_ReadData can fill the sum itself and time the
// conversion with no measurement before it.
struct TLumo7WinUSBTestAccess {
    static TUSBDoubleArray& ScanSum(TLumo7WinUSB& D) { return D.ScanSum; }
};

}  // namespace lumo

namespace {

using namespace lumo;

constexpr int32_t Pixels = 4096;
// Two bytes per pixel plus one 16-bit word before and one after them: 2 * (4096 + 2) = 8196. The
// pixels begin at byte 2 and the end marker takes the last two bytes.
constexpr size_t ScanBytes = 2 * (Pixels + 2);

// A device of 4096 pixels with the conversion's every step switched on.
void ConfigureConversion(TLumo7WinUSB& D) {
    D.SetPixels(Pixels);
    D.SetVisiblePixels(Pixels);
    D.BoxCarCount = 2;
    // Pixels 100 and 101 are neighbours and 2000 stands alone, so the list holds both a pair and a
    // single pixel.
    D.SpecialPixels = {100, 101, 2000, 0, 0, 0, 0, 0, 0};
    D.CurrentSet->Sensitivity.fill(1.0f);
    D.CurrentSet->Transmission.fill(1.0f);
    D.ClearLinearityCalibration();
    const int32_t Counts[] = {1000, 3000, 20000, 60000};
    const Extended Factors[] = {1.02L, 1.0L, 0.99L, 0.98L};
    for (size_t I = 0; I < 4; ++I) {
        D.Linearity[I].Counts = Counts[I];
        D.Linearity[I].Factor = Factors[I];
        // Each slope is the change of the factor per count since the point before it; the first
        // point has none and gets 0. For I = 1 that is (1.0 - 1.02) / (3000 - 1000) = -0.00001.
        // The counts must differ from point to point, or this divides by zero.
        D.Linearity[I].Slope = I == 0 ? 0 : (Factors[I] - Factors[I - 1]) / (Counts[I] - Counts[I - 1]);
    }
    // Two points, 100 at 20 degrees and 200 at 30. The CCD temperature of 25 set below lies
    // halfway between them, on neither point.
    D.TemperatureFit->SetXDim(2);
    D.TemperatureFit->PutX(0, 20);
    D.TemperatureFit->PutExtended(0, 0, 100);
    D.TemperatureFit->PutX(1, 30);
    D.TemperatureFit->PutExtended(1, 0, 200);
    D.Options.Include(soGetTemperature);
    D.CCDTemperature = 25;
    D.CCDTemperatureTime = Now();
    D.SetCalibrationParts(AllCalibrationParts);
    D.SetIntegrationTime(100);
}

void BM_DecodeScan(benchmark::State& State) {
    std::vector<uint8_t> Scan(ScanBytes), Copy(ScanBytes);
    for (size_t P = 0; P < Pixels; ++P) {
        // The values run from 500 to at most 20499 and so fit 16 bits. Pixel 0 gets 500; at pixel
        // 541 the product 20017 wraps to 17 and gives 517.
        const auto C = static_cast<uint16_t>(500 + (P * 37) % 20000);
        std::memcpy(&Scan[2 + 2 * P], &C, 2);
    }
    const uint16_t Marker = USBScanEndMarker;
    std::memcpy(&Scan[ScanBytes - 2], &Marker, 2);
    auto Sum = std::make_unique<TUSBDoubleArray>();
    uint32_t Count = 0;
    const bench::PairTimes T = bench::TimeAgainstPeer(
        State,
        [&] {
            // A new decoder is made in each pass, so its construction counts in our time. Sum and
            // Count live outside the lambda and are handed to each decoder in turn.
            TUSBScanDecoder Decoder(Pixels, 1, 8, *Sum, Count);
            Decoder.Feed(Scan.data(), Scan.size());
            benchmark::DoNotOptimize(Sum->data());
        },
        [&] {
            std::memcpy(Copy.data(), Scan.data(), ScanBytes);
            benchmark::DoNotOptimize(Copy.data());
            // Nothing reads Copy afterwards; the clobber makes the compiler treat the copied bytes
            // as seen, so it cannot drop the memcpy.
            benchmark::ClobberMemory();
        });
    bench::ReportTimeRatio(State, T);
}
BENCHMARK(BM_DecodeScan);

void BM_ReadData(benchmark::State& State) {
    InitializeLibrary();
    {
        VirtualTime Clock;
        // Declared after the clock and inside the block, so the device goes first, then the clock,
        // and FinalizeLibrary runs when both are gone.
        TLumoDeviceOwner<TLumo7WinUSB> D(CreateDevice<TLumo7WinUSB>());
        ConfigureConversion(*D);
        TUSBDoubleArray& Sum = TLumo7WinUSBTestAccess::ScanSum(*D);
        // The sums lie between 600 and 30599, from below the first linearity point at 1000 to
        // between the last two at 20000 and 60000.
        for (size_t P = 0; P < Pixels; ++P) Sum[P] = 600 + static_cast<double>((P * 37) % 30000);
        auto Copy = std::make_unique<TUSBDoubleArray>();
        const bench::PairTimes T = bench::TimeAgainstPeer(
            State,
            [&] {
                D->ReadData();
                benchmark::DoNotOptimize(D->CurrentSet->Data.data());
            },
            [&] {
                // ScanSum is bound as a reference, so sizeof gives the size of the whole array and
                // not of a pointer.
                std::memcpy(Copy->data(), Sum.data(), sizeof Sum);
                benchmark::DoNotOptimize(Copy->data());
                benchmark::ClobberMemory();
            });
        bench::ReportTimeRatio(State, T);
    }
    FinalizeLibrary();
}
BENCHMARK(BM_ReadData);

void BM_AcquireAndConvert(benchmark::State& State) {
    const auto Scans = static_cast<int32_t>(State.range(0));
    InitializeLibrary();
    // An empty sink drops what the library prints, so that output neither mixes with the results
    // nor adds to the times.
    SetStdOutSink([](std::string_view) {});
    auto Bus = std::make_shared<sim::usb::SimBus>();
    Bus->Recorder().SetEnabled(false);
    {
        // The simulated bus is the backend while this block lasts. It has to be in place before
        // monitoring starts and the device is created.
        station::ScopedOverride<std::shared_ptr<usb::UsbBackend>> Override(usb::SetBackendOverride, Bus);
        auto E = std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
        E->Sensor().SetPixels(Pixels);
        E->Sensor().SetLight({sim::usb::SimLight::Flat, 20, 0});
        E->I2C().SetHardwareBlock(sim::usb::SimLumoI2C::HardwareBlock::Present, 11, 23, Pixels);
        // The record carries the text 4711, the same number CreateDevicePrim is asked for below.
        E->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, 0, 0x106, "4711");
        Bus->Plug(E, 0x14100000);
        USBDevices()->StartMonitoring();
        TLumoDeviceOwner<TLumo7WinUSB> D(
            static_cast<TLumo7WinUSB*>(InternalDeviceList().CreateDevicePrim(USBInterfaceType, 4711)));
        D->Initialize(true);
        D->SetPixels(Pixels);
        D->SetVisiblePixels(Pixels);
        D->SetAccumulations(Scans);
        TLUMO7USBHardware* T = D->GetUSBLumo();
        const size_t Bytes = static_cast<size_t>(Scans) * ScanBytes;
        // One buffer of at most 1 MiB. One scan needs 8196 bytes and 100 scans 819600, so both
        // cases fit whole; more than 127 scans would be read in pieces.
        std::vector<uint8_t> Data(std::min<size_t>(Bytes, size_t{1} << 20));
        const bench::PairTimes Times = bench::TimeAgainstPeer(
            State,
            [&] {
                D->StartMeasure();
                D->ReadData();
                benchmark::DoNotOptimize(D->CurrentSet->Data.data());
            },
            [&] {
                T->UpdateConfigurationData(false, static_cast<uint16_t>(Scans), 40, 40, 0, 0);
                T->CheckError();
                T->VendorOrClassRequest(0xD2, 0, 0, kUSBOut, kUSBVendor, 0, nullptr, 0, kUSBDevice);
                size_t Got = 0;
                // BulkRead may return less than was asked, so the loop adds up what came. Each
                // piece goes to the start of Data again, because the contents are not used.
                while (Got < Bytes) {
                    const auto Ask = static_cast<int32_t>(std::min(Bytes - Got, Data.size()));
                    Got += static_cast<size_t>(T->BulkRead(2, Data.data(), Ask));
                }
                T->CheckError();
                benchmark::DoNotOptimize(Data.data());
            });
        bench::ReportTimeRatio(State, Times);
        // Destroys the device while the override still holds; T came from it and must not be used
        // after this.
        D.reset();
    }
    FinalizeLibrary();
}
BENCHMARK(BM_AcquireAndConvert)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
