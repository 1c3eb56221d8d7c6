// Choosing the backend of the USB host layer.
#pragma once

#include <memory>
#include <string>

#include "usb/UsbBackend.h"

namespace lumo::usb {

// A backend that the next start uses instead of the one the environment names (tests); null
// restores the choice by LUMO4_USB_BACKEND. Returns the previous override.
std::shared_ptr<UsbBackend> SetBackendOverride(std::shared_ptr<UsbBackend> Backend);

// The simulator library to load for LUMO4_USB_BACKEND=sim instead of searching for it (tests);
// empty restores the search. Returns the previous path.
std::string SetSimulatorLibraryPath(std::string Path);

// Whether the libusb backend was built.
bool LibusbBackendBuilt();

}  // namespace lumo::usb
