// Interface firmware of the LUMO electronics and the EZ-USB RAM loader that their download
// runs first, as records (usb/firmware/FirmwareRecords.h). Built in: generated stand-ins of the
// documented shape, or the real images of the LUMO4_FIRMWARE_DIR build option.
#pragma once

#include <cstdint>
#include <span>

namespace lumo {

// RAM loader that accepts the external-memory write request 0xA3.
extern const std::span<const std::uint8_t> A3LOADER;
// LUMO7 firmware for software-started acquisition.
extern const std::span<const std::uint8_t> FWLUMO7SW;
// LUMO7 firmware for externally triggered acquisition.
extern const std::span<const std::uint8_t> FWLUMO7TRG;
// LUMO5 firmware.
extern const std::span<const std::uint8_t> FWLUMO5;

}  // namespace lumo
