// The device models a devices file can name, with their keys.
#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimGenericDevice.h"

namespace sim::usb {

const std::vector<SimModel>& SimModels() {
    static const std::vector<SimModel> Models = {
        {"generic", {"VendorID", "ProductID", "DeviceClass", "Endpoints"}, SimGenericDevice::FromKeys},
    };
    return Models;
}

}  // namespace sim::usb
