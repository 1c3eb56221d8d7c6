#pragma once
// The demo device: a simulated spectrometer that runs the whole measurement pipeline without
// hardware. A scan replays one of the test spectra found beside the library ("Test01.krd",
// "Test02.krd", ...), chosen at random, or else synthesises a raised cosine plus noise that
// follows the integration time and the ADC range.

#include <cstdint>
#include <string>
#include <utility>

#include "devices/Prim.h"

namespace lumo {

class TZkDataNode;

class TLumo7BTestPrimClass : public TLumoClass {
public:
    using TLumoClass::TLumoClass;
    int32_t GetDeviceTypeOptions() const override { return 0; }
    int32_t GetDeviceTypeOption(int32_t Index) const override { return Index; }
    int32_t GetInterfaceTypeID() const override;
    std::string GetDeviceTypeOptionName(int32_t) const override { return "none"; }
    std::string GetDeviceTypeName() const override { return "Demo Mode"; }
};

class TLumo7BTestPrim : public TLumoHardwarePrim {
public:
    static const TLumo7BTestPrimClass* StaticClass();
    const TLumoClass* ClassType() const override { return StaticClass(); }

    TTriggerOptions GetTriggerOptions() override { return {}; }
    // Stores ftNone and answers it.
    TFlashType GetFlashType() override;
    // The stored options and the multitrack capability.
    TsoOptions GetOptions() override { return Options + TsoOptions{soCanMultiTrack}; }
    bool GetDigitalOut(int16_t) override { return false; }
    bool GetDigitalIn(int16_t) override { return false; }
    void SetDigitalOut(int16_t, bool) override {}
    bool GetHasData() override { return true; }
    // The base class's request and selection, then the filter is in the beam at once.
    void SetDensityFilter(int16_t Value) override;
    // The base configuration, then the special pixels again.
    void LoadConfigFromIni(TZkIniFile& Ini) override;
    // A whole number from -15 to -9 for every channel (channel 0 is the sensor temperature).
    double GetExternalADC(int32_t Channel) override;
    int32_t StartMeasure() override;
    // One scan into the current set: a replayed test spectrum or a synthetic one. Never raises
    // for the data: a value that is not finite is stored as 0.
    void ReadData() override;
    // A scan, then its raw counts rounded into the track (0 .. 65535): 0, or -26 for a track
    // outside 0 .. MultiTrackCount - 1 (the scan is taken first).
    int32_t MultiTrackReadData(int32_t Track) override;
    // The track's counts into the current set's raw counts and data, with MultiTrackSet's
    // factor and no new scan: 0, or -26 for a track outside 0 .. MultiTrackCount - 1.
    int32_t MultiTrackCopyData(int32_t Track) override;
    // Adds soGetTemperature and marks the device initialised; 0.
    int16_t Initialize(bool Force) override;

protected:
    TLumo7BTestPrim() = default;
    static TLumoHardwarePrim* NewInstance() { return new TLumo7BTestPrim; }
    // The base construction, the test spectra on the first demo device, an open shutter.
    void Init() override;

private:
    // GetPixels within 0 .. MaxPixels.
    int32_t PixelCount();
    // The pixels the largest count is searched in: the set's check window, each end 0 meaning
    // the first or last visible pixel.
    std::pair<int32_t, int32_t> CheckWindow() const;
    void ReplayTestSpectrum(TZkDataNode* Spectrum, int32_t CheckFirst, int32_t CheckLast);
    void Synthesise(int32_t CheckFirst, int32_t CheckLast);
    void ReplaceSpecialPixels();
};

// The loaded test spectra ("LoadedTestSpectra", one child per file); nil until the first demo
// device is made after start-up.
TZkDataNode* TestSpectraRootNode();

// Library start-up step: registers the demo class with the device list; shut-down frees the
// test spectra.
void InitializeLumoTest();
void FinalizeLumoTest() noexcept;

}  // namespace lumo
