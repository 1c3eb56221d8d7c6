// The documented figures of the built-in images: what the generator makes and what real images
// are checked against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumo::firmware_gen {

struct TRecordImageFigures {
    const char* Name;
    std::size_t Size;
    std::size_t DataRecords;
    std::size_t DataBytes;
    std::uint32_t HighestAddress;
    std::uint64_t Seed;
};

struct TLoaderFigures {
    const char* Name;
    std::size_t Size;
    std::uint64_t Seed;
};

// Record images start at address 0. Without overlap, the firmware images would need fewer bytes
// than they have; the RAM loader needs more than it has, so it has gaps.
inline constexpr TRecordImageFigures RecordImages[] = {
    {"A3LOADER", 1055, 57, 765, 0x0403, 0x41334C4F41444552},
    {"FWLUMO7SW", 23254, 1156, 17469, 0x4424, 0x4657374C55534F46},
    {"FWLUMO7TRG", 23836, 1201, 17826, 0x4599, 0x4657375452474657},
    {"FWLUMO5", 39278, 1935, 29598, 0x7392, 0x465735464C554D35},
};

inline constexpr TLoaderFigures LoaderImages[] = {
    {"EZUSBFIRMWAREUPLOADER", 3377, 0x455A555342464957},
    {"EZUSBFX2FIRMWAREUPLOADER", 3456, 0x455A555342465832},
};

// A record image is its data records, their 5-byte frames and a 5-byte end record.
constexpr bool SizesAdd() {
    for (const TRecordImageFigures& S : RecordImages)
        if (S.Size != S.DataRecords * 5 + S.DataBytes + 5) return false;
    return true;
}
static_assert(SizesAdd());

}  // namespace lumo::firmware_gen
