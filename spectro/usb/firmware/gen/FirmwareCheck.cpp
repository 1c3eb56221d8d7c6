/*
 * Compares an image with its expected figures and returns the differences as text.
 * CheckRecordImage takes its findings from a single MeasureFirmware walk: faults of structure or
 * checksum become errors, differing figures become warnings, and both can come from one image.
 * CheckLoaderImage has no records to walk and compares the size alone.
 */
#include "usb/firmware/gen/FirmwareCheck.h"

#include <cstdio>

#include "usb/firmware/FirmwareRecords.h"

namespace lumo::firmware_gen {

namespace {
template <typename... Args>
std::string Text(const char* Pattern, Args... Values) {
    // snprintf cuts a longer message to 255 characters and still ends it with a null.
    char Buffer[256];
    std::snprintf(Buffer, sizeof Buffer, Pattern, Values...);
    return Buffer;
}
}  // namespace

TImageCheck CheckRecordImage(const TRecordImageFigures& Figures, std::span<const std::uint8_t> Image) {
    TImageCheck C;
    const TFirmwareFigures F = MeasureFirmware(Image);
    switch (F.End) {
        case TFirmwareWalkEnd::RecordPastEnd:
            C.Errors.push_back(Text("the record at offset %zu runs past the end of the image (%zu bytes)",
                                    F.EndOffset, Image.size()));
            break;
        case TFirmwareWalkEnd::EndRecord:
            // The walk stops behind the end record, so a rest shows as a difference in size: 1056
            // bytes with EndOffset 1055 gives 1 byte after the end record at 1050.
            if (F.EndOffset != Image.size())
                C.Errors.push_back(Text("%zu bytes follow the end record at offset %zu",
                                        Image.size() - F.EndOffset, F.EndOffset - FirmwareRecordOverhead));
            break;
        // EndOfImage lands here; Walking cannot, since MeasureFirmware loops until the walk is
        // over.
        default:
            C.Errors.push_back("no end record");
            break;
    }
    if (F.BadChecksums > 0)
        C.Errors.push_back(Text("%zu records with a wrong checksum, the first at offset %zu", F.BadChecksums,
                                F.FirstBadChecksum));

    if (Image.size() != Figures.Size)
        C.Warnings.push_back(Text("%zu bytes, expected %zu", Image.size(), Figures.Size));
    if (F.DataRecords != Figures.DataRecords || F.DataBytes != Figures.DataBytes)
        C.Warnings.push_back(Text("%zu data records with %zu data bytes, expected %zu with %zu", F.DataRecords,
                                  F.DataBytes, Figures.DataRecords, Figures.DataBytes));
    // Without data bytes HighestAddress is still its initial 0, which says nothing about the
    // image, so it is not compared.
    if (F.DataBytes == 0)
        C.Warnings.push_back("no data bytes");
    else if (F.HighestAddress != Figures.HighestAddress)
        C.Warnings.push_back(Text("highest address 0x%04X, expected 0x%04X", unsigned{F.HighestAddress},
                                  unsigned{Figures.HighestAddress}));
    return C;
}

TImageCheck CheckLoaderImage(const TLoaderFigures& Figures, std::span<const std::uint8_t> Image) {
    TImageCheck C;
    if (Image.size() != Figures.Size)
        C.Errors.push_back(Text("%zu bytes, a loader of this part has %zu", Image.size(), Figures.Size));
    return C;
}

}  // namespace lumo::firmware_gen
