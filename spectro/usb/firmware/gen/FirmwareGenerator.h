// Deterministic stand-ins for the built-in images, with the documented figures.
#pragma once

#include <cstdint>
#include <vector>

#include "usb/firmware/gen/FirmwareFigures.h"

namespace lumo::firmware_gen {

// Records in ascending address order with true checksums, then the end record. A RAM loader
// (fewer data bytes than its address span) has gaps; a firmware covers 0..HighestAddress and
// carries its surplus bytes in one more record across 0x2000, where internal memory ends, so
// records lie on both sides of that address and one straddles it. Every record's data is taken
// from one memory picture, so overlapping records carry identical bytes.
std::vector<std::uint8_t> GenerateRecordImage(const TRecordImageFigures& Figures);
// Raw code of the loader's size.
std::vector<std::uint8_t> GenerateLoaderImage(const TLoaderFigures& Figures);

}  // namespace lumo::firmware_gen
