/*
 * Computes the scans of a simulated line sensor. Each pixel has a rate made of the dark rate and
 * the light that passes shutter and filter; FillScan multiplies it by the exposure, adds offset
 * and noise, and writes 16-bit words. The rates are cached: setters they depend on clear
 * FRatesValid, and the next FillScan rebuilds them. A new setting that affects the rates must do
 * the same.
 */
#include "sim/usb/SimSensor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sim::usb {

namespace {

// Second radiation constant in nm K, and Wien's displacement constant in nm K.
constexpr double C2 = 1.438776877e7;
constexpr double Wien = 2.897771955e6;

// Planck's spectral radiance up to a constant factor.
double Planck(double Lambda, double T) {
    if (Lambda <= 0) return 0;
    const double X = C2 / (Lambda * T);
    // expm1 overflows a double a little above 709; the radiance is negligible well before that.
    if (X > 700) return 0;
    return 1.0 / (std::pow(Lambda, 5) * std::expm1(X));
}

}  // namespace

SimSensor::SimSensor() { SetSeed(1); }

void SimSensor::SetPixels(uint32_t Pixels) {
    FPixels = std::clamp<uint32_t>(Pixels, 1, MaxPixels);
    FRatesValid = false;
}

void SimSensor::SetWavelength(const std::array<double, 4>& Coefficients) {
    FCoefficients = Coefficients;
    FRatesValid = false;
}

// A cubic in the pixel number, evaluated from the inside out: coefficients 300, 0.5, 0, 0 put
// pixel 1 at 300.5.
double SimSensor::Wavelength(uint32_t Pixel) const {
    const double I = Pixel;
    return FCoefficients[0] + I * (FCoefficients[1] + I * (FCoefficients[2] + I * FCoefficients[3]));
}

void SimSensor::SetLight(const SimLight& Light) {
    FLight = Light;
    FRatesValid = false;
}

void SimSensor::SetDarkRate(double Rate) {
    FDarkRate = Rate;
    FRatesValid = false;
}

// The offset is added per scan and is not part of the rates, so the cache stays valid.
void SimSensor::SetOffset(double Counts) { FOffset = Counts; }

void SimSensor::SetSeed(uint64_t Seed) {
    FState = Seed;
    // Without this the first deviate after seeding could be one left over from the old sequence.
    FHaveSpare = false;
}

void SimSensor::SetShutterOpen(bool Open) {
    FShutterOpen = Open;
    FRatesValid = false;
}

void SimSensor::SetFilterTransmission(double Factor) {
    FFilter = Factor;
    FRatesValid = false;
}

double SimSensor::LightRate(double Wavelength) const {
    switch (FLight.Type) {
        case SimLight::None:
            return 0;
        case SimLight::Flat:
            return FLight.Rate;
        case SimLight::Blackbody: {
            const double T = FLight.Temperature;
            // Divided by the value at the peak wavelength, so Rate is the rate at the peak: about
            // 966 nm for 3000 K. The temperature must be above 0.
            return FLight.Rate * Planck(Wavelength, T) / Planck(Wien / T, T);
        }
    }
    return 0;
}

void SimSensor::UpdateRates() {
    FRates.resize(FPixels);
    const double Through = FShutterOpen ? FFilter : 0.0;
    // Pixels count from 1 for the wavelength, so index 0 uses Wavelength(1). A closed shutter
    // leaves only the dark rate.
    for (uint32_t I = 0; I < FPixels; ++I) FRates[I] = FDarkRate + Through * LightRate(Wavelength(I + 1));
    FRatesValid = true;
}

// Normal deviates by the Box-Muller transform over a splitmix64 sequence: the same on every
// standard library.
double SimSensor::Gaussian() {
    if (FHaveSpare) {
        FHaveSpare = false;
        return FSpare;
    }
    const auto Uniform = [this] {
        uint64_t Z = (FState += 0x9E3779B97F4A7C15ull);
        Z = (Z ^ (Z >> 30)) * 0xBF58476D1CE4E5B9ull;
        Z = (Z ^ (Z >> 27)) * 0x94D049BB133111EBull;
        Z ^= Z >> 31;
        // Keeps the top 53 bits; the added half avoids 0, whose logarithm is infinite.
        return (static_cast<double>(Z >> 11) + 0.5) * 0x1.0p-53;  // in (0, 1)
    };
    // The two draws are separate statements, which fixes their order and so the sequence.
    const double R = std::sqrt(-2.0 * std::log(Uniform()));
    const double Phi = 2.0 * std::numbers::pi * Uniform();
    FSpare = R * std::sin(Phi);
    FHaveSpare = true;
    return R * std::cos(Phi);
}

// Out must have room for 2 * FPixels + 4 bytes: 4100 for 2048 pixels.
void SimSensor::FillScan(uint8_t* Out, double Exposure, uint16_t Counter, uint16_t EndMarker) {
    if (!FRatesValid) UpdateRates();
    const auto Put = [&Out](uint16_t W) {
        *Out++ = static_cast<uint8_t>(W);
        *Out++ = static_cast<uint8_t>(W >> 8);
    };
    Put(Counter);
    for (uint32_t I = 0; I < FPixels; ++I) {
        double Counts = FOffset + Exposure * FRates[I];
        // With no noise set, no deviates are drawn and the sequence does not move.
        if (FNoise > 0) Counts += FNoise * Gaussian();
        // Written as the comparison, so a NaN (never expected) reads 0.
        const double Clipped = Counts > 65535.0 ? 65535.0 : (Counts >= 0.0 ? Counts : 0.0);
        // Adding a half rounds to nearest, 500.6 to 501; the largest value, 65535.5, still
        // truncates to 65535.
        Put(static_cast<uint16_t>(Clipped + 0.5));
    }
    Put(EndMarker);
}

}  // namespace sim::usb
