#pragma once
// A device class for tests and benchmarks: it measures a scripted scene exactly, without noise
// and without hardware, and records every acquisition-related call, so tests can assert the
// sequence of scans a measurement takes. Its class (interface type 90) is not registered at
// start-up; a test that needs it in the device list registers it there.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "devices/Prim.h"

namespace lumo::test {

// Sensor geometry and ADC of a scripted device, set without a configuration file.
struct TScriptedGeometry {
    int16_t Pixels = 1024;
    int16_t DeadPixels = 0;
    int16_t VisiblePixels = 1024;
    int32_t AdcBits = 15;  // MaxCounts = round(2^AdcBits * 0.95)
    int32_t IntTimeMin = 0;
};

// What the sensor sees. A scan at the aligned integration time t with filter k in the beam
// counts Offset + t * (DarkRate[p] + LightRate[p] * 10^-k), the light only while the shutter is
// not ssOn, clipped at ClipLevel (MaxCounts when unset). Counts are per scan.
struct TScriptedScene {
    std::array<double, MaxPixels> LightRate{};  // counts per ms through filter 0
    std::array<double, MaxPixels> DarkRate{};   // counts per ms
    double Offset = 0;                          // amplifier offset in counts
    std::optional<double> ClipLevel;

    void SetLightRate(double Rate) { LightRate.fill(Rate); }
    void SetDarkRate(double Rate) { DarkRate.fill(Rate); }
};

enum class TScriptedOp : uint8_t {
    StartMeasure,
    GetHasData,
    ReadData,
    SetDensityFilter,
    SetShutter,
    GetExternalADC,
};

// One recorded call and the device state it met. For SetDensityFilter and SetShutter, Filter
// and Shutter hold the argument; otherwise the filter in the beam and the stored shutter state.
struct TScriptedCall {
    TScriptedOp Op = TScriptedOp::StartMeasure;
    int32_t Time = 0;  // aligned integration time
    int32_t Accumulations = 0;
    TShutterState Shutter = ssInvalid;
    int16_t Filter = 0;
    TTriggerSource Trigger = trgSoftware;
    bool MeasuringBackground = false;
    int16_t Error = 0;  // StartMeasure: the code it stored
};

class TScriptedDeviceClass : public TLumoClass {
public:
    using TLumoClass::TLumoClass;
    int32_t GetInterfaceTypeID() const override { return 90; }
    std::string GetDeviceTypeName() const override { return "Scripted Test Device"; }
};

class TScriptedDevice : public TLumoHardwarePrim {
public:
    static const TScriptedDeviceClass* StaticClass();
    const TLumoClass* ClassType() const override { return StaticClass(); }

    // Geometry, ADC range and minimum time; the device counts as initialised afterwards and its
    // sensitivities are recomputed for the new pixel ranges.
    void Setup(const TScriptedGeometry& Geometry = {});

    TScriptedScene Scene;

    // Scripted failures of StartMeasure: the Nth start from now (0 = the next) stores Code;
    // every scan whose aligned time is below Ms stores Code.
    void FailStart(int32_t Nth, int16_t Code);
    void FailScansShorterThan(int32_t Ms, int16_t Code = -5);
    void ClearFailures();

    // The CCD temperature GetExternalADC(0) answers; unset, the base class's answer stands.
    std::optional<double> Temperature;

    // Called at each StartMeasure with its number (0 = the first start of the device), before
    // the scan is taken: a test changes the scene from scan to scan.
    std::function<void(int32_t Start)> BeforeScan;

    const std::vector<TScriptedCall>& Calls() const { return FCalls; }
    // The recorded StartMeasure calls, failed ones included.
    std::vector<TScriptedCall> Scans() const;
    // Aligned times of the successful scans with light on the sensor (shutter not ssOn, no
    // background measurement running).
    std::vector<int32_t> LightScanTimes() const;
    void ClearCalls() { FCalls.clear(); }

    // The counts a scan would give now at pixel P.
    double SceneCounts(int32_t P);

    // ---- Device operations ----

    int32_t StartMeasure() override;
    bool GetHasData() override;
    void ReadData() override;
    double GetAccumulationsFactor(int32_t) override { return 1.0; }
    void SetDensityFilter(int16_t Value) override;
    void SetShutter(TShutterState Value) override;
    double GetExternalADC(int32_t Channel) override;

protected:
    static TLumoHardwarePrim* NewInstance() { return new TScriptedDevice; }

private:
    struct TScanConditions;
    TScanConditions ScanConditions();
    double SceneCounts(int32_t P, const TScanConditions& C) const;
    void Record(TScriptedOp Op, int16_t Error = 0);
    void TakeScan();
    bool IsSpecialPixel(int32_t P) const;

    std::vector<TScriptedCall> FCalls;
    std::map<int32_t, int16_t> FStartFailures;  // by start number
    int32_t FStarts = 0;
    std::optional<int32_t> FShortScanLimit;
    int16_t FShortScanCode = -5;
    std::array<double, MaxPixels> FScan{};  // the counts of the last started scan
    bool FHasData = false;
};

}  // namespace lumo::test
