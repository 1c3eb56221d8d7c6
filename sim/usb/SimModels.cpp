// The device models a devices file can name, with their keys.
#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimGenericDevice.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"

namespace sim::usb {

// Both lists are built on the first call and live until exit, so the returned reference stays
// valid.
const std::vector<SimModel>& SimModels() {
    static const std::vector<std::string_view> LumoKeys = [] {
        // These are the names FromKeys in SimLumo.cpp looks up; a key added there belongs here
        // too. The I2C keys follow because the same SimKeys goes to ApplyKeys.
        std::vector<std::string_view> Keys = {"Firmware", "Pixels", "Wavelength", "Light", "DarkRate",
                                              "Offset",   "Noise",  "Seed",       "ADCText", "Inputs"};
        Keys.insert(Keys.end(), SimI2CKeys().begin(), SimI2CKeys().end());
        return Keys;
    }();
    static const std::vector<SimModel> Models = {
        {"generic", {"VendorID", "ProductID", "DeviceClass", "Endpoints"}, SimGenericDevice::FromKeys},
        {"LUMO7", LumoKeys, SimLumoDevice::Lumo7FromKeys},
        {"LUMO5", LumoKeys, SimLumoDevice::Lumo5FromKeys},
    };
    return Models;
}

}  // namespace sim::usb
