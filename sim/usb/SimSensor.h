// The sensor of a simulated spectrometer: P pixels on a cubic wavelength scale, each counting
// offset + exposure x (dark rate + light) + noise, clipped to 16 bits. The light reaches the
// sensor through a shutter and a filter, which the filter controller sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::usb {

struct SimLight {
    enum Kind { None, Flat, Blackbody };
    Kind Type = None;
    double Rate = 0;         // counts per ms: everywhere (Flat), at the peak (Blackbody)
    double Temperature = 0;  // K (Blackbody)
};

class SimSensor {
public:
    static constexpr uint32_t MaxPixels = 4096;

    SimSensor();

    uint32_t Pixels() const { return FPixels; }
    void SetPixels(uint32_t Pixels);
    // Wavelength of pixel i (1 .. Pixels) in nm: C0 + C1 i + C2 i^2 + C3 i^3.
    void SetWavelength(const std::array<double, 4>& Coefficients);
    double Wavelength(uint32_t Pixel) const;
    void SetLight(const SimLight& Light);
    // Counts per ms without light.
    void SetDarkRate(double Rate);
    void SetOffset(double Counts);
    // Standard deviation of the noise in counts; 0 for none.
    void SetNoise(double Sigma) { FNoise = Sigma; }
    // Restarts the noise sequence: one seed, one sequence of scans.
    void SetSeed(uint64_t Seed);
    void SetShutterOpen(bool Open);
    bool ShutterOpen() const { return FShutterOpen; }
    void SetFilterTransmission(double Factor);

    // Light in counts per ms at Wavelength nm, before shutter and filter.
    double LightRate(double Wavelength) const;
    // One scan of Exposure ms: Pixels() + 2 little-endian words into Out, word 0 Counter, the
    // pixel counts, and EndMarker last.
    void FillScan(uint8_t* Out, double Exposure, uint16_t Counter, uint16_t EndMarker = 0x00FF);
    // Bytes of one scan.
    size_t ScanBytes() const { return 2 * (size_t{FPixels} + 2); }

private:
    void UpdateRates();
    double Gaussian();

    uint32_t FPixels = 2048;
    std::array<double, 4> FCoefficients{380.0, 0.2, 0.0, 0.0};
    SimLight FLight;
    double FDarkRate = 1.0;
    double FOffset = 500.0;
    double FNoise = 0.0;
    bool FShutterOpen = true;
    double FFilter = 1.0;
    // Counts per ms of each pixel, dark rate included.
    std::vector<double> FRates;
    bool FRatesValid = false;
    uint64_t FState = 0;
    bool FHaveSpare = false;
    double FSpare = 0;
};

}  // namespace sim::usb
