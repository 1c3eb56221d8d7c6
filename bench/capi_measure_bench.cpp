// The station host's measurement loop through the C interface: lumoMeasure, and lumoMeasure with
// lumoColorMetric, on one simulated LUMO7 of the shipped geometry (2048 pixels, a blackbody
// light, noise), in process on the bus's virtual clock, at a fixed integration time with one
// accumulation and auto-ranging off. Each runs beside the simulator's own cost of the same
// acquisition (its sensor model filling the one scan directly), alternating on the thread's CPU
// clock; prints measurements per second and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/Files.h"
#include "bench/PeerRatio.h"
#include "capi/LUMO4.h"
#include "rtl/StdOut.h"
#include "seam/Seam.h"
#include "sim/usb/SimBus.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "spectro/LumoInit.h"
#include "testing/TempFolder.h"
#include "usb/UsbHost.h"

namespace {

using namespace lumo;

constexpr uint32_t Pixels = 2048;
constexpr int32_t IntegrationMs = 20;
constexpr uint32_t Location = 0x14100000;
constexpr const char* Serial = "LS10001";
constexpr int32_t SerialOption = 10001;

// The sensor of "spectrometer 1" of hosts/lumo-station/station-devices.ini.
void Configure(sim::usb::SimSensor& S) {
    S.SetPixels(Pixels);
    S.SetWavelength({380.0, 0.2, 0.0, 0.0});
    S.SetLight({sim::usb::SimLight::Blackbody, 40.0, 3200.0});
    S.SetDarkRate(1.0);
    S.SetOffset(500.0);
    S.SetNoise(3.0);
    S.SetSeed(11);
}

void Fail(const char* What, int32_t Code) {
    std::fprintf(stderr, "capi_measure_bench: %s returned %d\n", What, static_cast<int>(Code));
    std::exit(1);
}

void Expect(const char* What, int32_t Code, int32_t Expected = 0) {
    if (Code != Expected) Fail(What, Code);
}

// The library on a simulated bus with one running LUMO7, opened, calibrated flat and dark
// measured through the C interface, as lumo-station does it.
class Station {
public:
    Station() {
        InitializeLibrary();
        PreviousOut = SetStdOutSink([](std::string_view) {});
        Bus->Recorder().SetEnabled(false);
        Override.emplace(usb::SetBackendOverride, Bus);
        auto Device = std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true);
        Device->I2C().Controller().WriteRecord(sim::usb::SimFilterController::RecordKind::Valid, 15, 0x106, Serial);
        Configure(Device->Sensor());
        Bus->Plug(Device, Location);

        const std::string Config = Folder / "usb.ini";
        const std::string Calibration = Folder / "usb_calibration.krd";
        if (station::files::ReplaceFile(Config, "[Spectrometer]\nPixel=2048\nFilter=1\nShutter=1\n\n"
                                                "[Wavelength Calibration]\nC0=380\nC1=0.2\n") != 0)
            std::abort();
        Handle = lumoCreateDeviceEx(InterfaceTypeUSB, SerialOption);
        if (Handle < 0) Fail("lumoCreateDeviceEx", Handle);
        Expect("lumoSetDeviceParameterStringA(113)", lumoSetDeviceParameterStringA(Handle, DpidConfigFileName, Config.c_str()));
        Expect("lumoSetDeviceParameterStringA(114)",
               lumoSetDeviceParameterStringA(Handle, DpidCalibrationFileName, Calibration.c_str()));
        Expect("lumoInitialize", lumoInitialize(Handle, 0), ErrorNoCalibrationFile);
        Expect("lumoSetDeviceParameterStringA(115)", lumoSetDeviceParameterStringA(Handle, DpidCalibrationUnit, "W/(sr nm)"));
        lumoSaveCalibrationA(Handle, Calibration.c_str());
        Expect("lumoSaveCalibrationA", lumoGetError(Handle));
        Expect("lumoInitialize", lumoInitialize(Handle, 0));

        lumoSetOptionsOnOff(Handle, OptionAutorangeMeasurement, 0);
        Expect("mpid 1", lumoSetMeasurementParameter(Handle, MpidIntegrationTime, IntegrationMs));
        Expect("mpid 2", lumoSetMeasurementParameter(Handle, MpidAccumulations, 1));
        lumoSetShutter(Handle, ShutterClosed);
        Expect("lumoMeasureDarkCurrent", lumoMeasureDarkCurrent(Handle));
        lumoSetShutter(Handle, ShutterOpen);
        Expect("lumoMeasure", lumoMeasure(Handle));
    }
    ~Station() {
        lumoDoneDevice(Handle);
        FinalizeLibrary();
        Override.reset();
        SetStdOutSink(PreviousOut);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    int32_t Handle = -1;

private:
    station::test::TempFolder Folder{"capi-measure-bench"};
    std::shared_ptr<sim::usb::SimBus> Bus = std::make_shared<sim::usb::SimBus>();
    std::optional<station::ScopedOverride<std::shared_ptr<usb::UsbBackend>>> Override;
    StdOutSink PreviousOut;
};

// The simulator's own cost of one acquisition: its sensor model filling the scan.
class SensorAlone {
public:
    SensorAlone() : Scan(Sensor.ScanBytes()) { Configure(Sensor); }
    void operator()() {
        Sensor.FillScan(Scan.data(), IntegrationMs, Counter++);
        benchmark::DoNotOptimize(Scan.data());
    }

private:
    sim::usb::SimSensor Sensor;
    std::vector<uint8_t> Scan;
    uint16_t Counter = 0;
};

void Report(benchmark::State& State, const bench::PairTimes& Times) {
    State.counters["measurements_per_s"] = 1.0 / Times.Ours;
    State.counters["sim_scans_per_s"] = 1.0 / Times.Peer;
    bench::ReportTimeRatio(State, Times);
}

void BM_Measure(benchmark::State& State) {
    Station S;
    SensorAlone Peer;
    const auto Times = bench::TimeAgainstPeer(
        State, [&] { Expect("lumoMeasure", lumoMeasure(S.Handle)); }, Peer);
    Report(State, Times);
}
BENCHMARK(BM_Measure)->Unit(benchmark::kMicrosecond);

void BM_MeasureAndColorMetric(benchmark::State& State) {
    Station S;
    SensorAlone Peer;
    const auto Times = bench::TimeAgainstPeer(
        State,
        [&] {
            Expect("lumoMeasure", lumoMeasure(S.Handle));
            Expect("lumoColorMetric", lumoColorMetric(S.Handle));
        },
        Peer);
    Report(State, Times);
}
BENCHMARK(BM_MeasureAndColorMetric)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
