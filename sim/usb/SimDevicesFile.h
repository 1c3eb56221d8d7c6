// The devices file: ini text with one section per device, plugged in file order. Any fault
// refuses the whole file as "<file>:<line>: <reason>" ("<file>: <reason>" when it cannot be read).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/usb/SimDevice.h"

namespace sim::usb {

class SimBus;

class SimConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SimKey {
    std::string Name;  // as written
    std::string Value;
    int Line = 0;
};

// A device section: its common keys, and the model's keys in file order.
struct SimDeviceSection {
    std::string Name;
    int Line = 0;
    std::string Model = "generic";
    uint32_t Location = 0;
    uint32_t DisconnectAfter = 0;  // transfers before the device leaves the bus; 0 never
    std::vector<SimKey> Keys;
};

// A model's reading of its keys; every failure names the key's line.
class SimKeys {
public:
    SimKeys(const std::string& File, const SimDeviceSection& Section) : File(File), Section(Section) {}

    const SimDeviceSection& Device() const { return Section; }
    // The key, ignoring case, or null.
    const SimKey* Find(std::string_view Name) const;
    // Decimal or 0x hexadecimal, at most Max.
    uint32_t Number(std::string_view Name, uint32_t Max, uint32_t Default) const;
    // A comma-separated list of such numbers.
    std::vector<uint32_t> Numbers(std::string_view Name, uint32_t Max) const;
    std::string Text(std::string_view Name, std::string Default) const;
    // A decimal real number (sign, fraction and exponent allowed) in Min .. Max.
    double Real(std::string_view Name, double Min, double Max, double Default) const;
    // A comma-separated list of such numbers, unbounded.
    std::vector<double> Reals(std::string_view Name) const;
    [[noreturn]] void Fail(int Line, const std::string& Reason) const;

private:
    const std::string& File;
    const SimDeviceSection& Section;
};

// A finite decimal real number, read without the process locale.
bool SimParseReal(std::string_view Text, double& Value);

// A device model of the devices file: its name, its keys and how it is made.
struct SimModel {
    std::string_view Name;
    std::vector<std::string_view> Keys;
    std::shared_ptr<SimDevice> (*Make)(const SimKeys& Keys);
};
const std::vector<SimModel>& SimModels();

struct SimPlannedDevice {
    uint32_t Location = 0;
    std::shared_ptr<SimDevice> Device;
};

// The devices of Text, read as the file File; raises SimConfigError.
std::vector<SimPlannedDevice> ReadDevicesText(std::string_view Text, const std::string& File);
std::vector<SimPlannedDevice> ReadDevicesFile(const std::string& Path);

// Plugs the file's devices into Bus in file order; a refused file (or no file name) makes the
// bus's start fail with the reason instead.
void LoadDevicesFile(SimBus& Bus, const std::string& Path);

// Limits that keep a hostile file bounded.
inline constexpr size_t MaxDevicesFileBytes = 1 << 20;
inline constexpr size_t MaxDevicesFileLine = 4096;
inline constexpr size_t MaxDevices = 256;

}  // namespace sim::usb
