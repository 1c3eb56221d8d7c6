// EEPROM loaders: raw 8051 code written to address 0 of an EZ-USB controller in one request;
// once running, it serves the boot-EEPROM request 0xA2. Built in like the firmware images
// (usb/firmware/Lumo7CTFW.h).
#pragma once

#include <cstdint>
#include <span>

namespace lumo {

// For AN21 and FX parts.
extern const std::span<const std::uint8_t> EZUSBFIRMWAREUPLOADER;
// For FX2 and FX2LP parts.
extern const std::span<const std::uint8_t> EZUSBFX2FIRMWAREUPLOADER;

}  // namespace lumo
