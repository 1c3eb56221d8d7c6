/*
 * Splits a firmware image into records one at a time and gathers totals over them. Next does the
 * bounds check and the decoding, and NextData and MeasureFirmware loop on it; once an end state is
 * set, later calls return false. Record data is a view into the image, so the image must outlive
 * it.
 */
#include "usb/firmware/FirmwareRecords.h"

#include <algorithm>

namespace lumo {

bool TFirmwareRecord::ChecksumValid() const {
    unsigned Sum = Data.size() + (Address >> 8) + (Address & 0xFFu) + Type + Checksum;
    for (std::uint8_t B : Data) Sum += B;
    return (Sum & 0xFFu) == 0;
}

bool TFirmwareRecordWalk::Next(TFirmwareRecord& Record) {
    if (FEnd != TFirmwareWalkEnd::Walking) return false;
    const std::size_t Left = FImage.size() - FOffset;
    if (Left == 0) {
        FEnd = TFirmwareWalkEnd::EndOfImage;
        return false;
    }
    const std::uint8_t* P = FImage.data() + FOffset;
    // The first test keeps the subtraction from wrapping. With 7 bytes left and a length of 3, 2 <
    // 3 ends the walk, and FOffset stays at that record.
    if (Left < FirmwareRecordOverhead || Left - FirmwareRecordOverhead < P[0]) {
        FEnd = TFirmwareWalkEnd::RecordPastEnd;
        return false;
    }
    Record.Offset = FOffset;
    Record.Address = static_cast<std::uint16_t>(P[1] << 8 | P[2]);
    Record.Type = P[3];
    Record.Data = FImage.subspan(FOffset + 4, P[0]);
    Record.Checksum = P[4 + P[0]];
    FOffset += P[0] + FirmwareRecordOverhead;
    if (Record.Type == FirmwareEndRecord) FEnd = TFirmwareWalkEnd::EndRecord;
    return true;
}

bool TFirmwareRecordWalk::NextData(TFirmwareRecord& Record) {
    while (Next(Record)) {
        if (Record.Type == FirmwareDataRecord) return true;
        if (Record.Type == FirmwareEndRecord) return false;
    }
    return false;
}

TFirmwareFigures MeasureFirmware(std::span<const std::uint8_t> Image) {
    TFirmwareFigures F;
    TFirmwareRecordWalk Walk(Image);
    TFirmwareRecord R;
    bool AnyByte = false;
    while (Walk.Next(R)) {
        // The counter is still 0 only at the first bad record, so later ones leave its offset
        // alone.
        if (!R.ChecksumValid() && F.BadChecksums++ == 0) F.FirstBadChecksum = R.Offset;
        if (R.Type != FirmwareDataRecord) continue;
        ++F.DataRecords;
        F.DataBytes += R.Data.size();
        // An empty record at address 0 would make Last wrap to 0xFFFFFFFF.
        if (R.Data.empty()) continue;
        const std::uint32_t Last = R.Address + static_cast<std::uint32_t>(R.Data.size()) - 1;
        F.LowestAddress = AnyByte ? std::min<std::uint32_t>(F.LowestAddress, R.Address) : R.Address;
        F.HighestAddress = AnyByte ? std::max(F.HighestAddress, Last) : Last;
        AnyByte = true;
    }
    F.End = Walk.End();
    F.EndOffset = Walk.Offset();
    return F;
}

}  // namespace lumo
