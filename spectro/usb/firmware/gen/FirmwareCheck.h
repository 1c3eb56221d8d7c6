// The build's check of real images: errors make an image unusable, warnings mark figures that
// differ from the documented ones.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "usb/firmware/gen/FirmwareFigures.h"

namespace lumo::firmware_gen {

struct TImageCheck {
    std::vector<std::string> Errors;
    std::vector<std::string> Warnings;
};

// Errors: a record running past the image, no end record, bytes after it, a wrong checksum.
// Warnings: size, data records and bytes, highest address.
TImageCheck CheckRecordImage(const TRecordImageFigures& Figures, std::span<const std::uint8_t> Image);
// Error: a size other than the loader's.
TImageCheck CheckLoaderImage(const TLoaderFigures& Figures, std::span<const std::uint8_t> Image);

}  // namespace lumo::firmware_gen
