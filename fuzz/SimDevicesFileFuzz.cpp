// Devices files from untrusted bytes: the reader refuses what it cannot use with a reason that
// names the file, and the devices it accepts plug into a bus at distinct locations.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    try {
        auto Devices = sim::usb::ReadDevicesText(Text, "fuzz.ini");
        sim::usb::SimBus Bus;
        for (auto& D : Devices) Bus.Plug(std::move(D.Device), D.Location);
    } catch (const sim::usb::SimConfigError& E) {
        if (std::string_view(E.what()).rfind("fuzz.ini:", 0) != 0) std::abort();
    }
    return 0;
}
