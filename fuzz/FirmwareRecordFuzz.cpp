// The firmware record walk over any bytes: every reported record lies inside the image, records
// follow each other without gaps, the walk ends in one of its documented ways, and the data
// walk and the figures agree with the full walk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "usb/firmware/FirmwareRecords.h"

using namespace lumo;

// Walks the image once with Next while tallying records itself, then uses those tallies as the
// reference that the NextData walk and MeasureFirmware must match.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> Image(data, size);
    TFirmwareRecordWalk Walk(Image);
    TFirmwareRecord R;
    size_t Next = 0, Records = 0, DataRecords = 0, DataBytes = 0, BadChecksums = 0;
    while (Walk.Next(R)) {
        if (R.Offset != Next || R.Data.data() != data + R.Offset + 4) std::abort();
        // A record's checksum is its last byte. Next > size is tested first, so data[Next - 1] is
        // read only inside the input, and the record count is capped by how many empty records
        // could fit.
        Next = R.Offset + FirmwareRecordOverhead + R.Data.size();
        if (Next > size || R.Checksum != data[Next - 1] || ++Records > size / FirmwareRecordOverhead)
            std::abort();
        // A bad checksum is counted for a record of whatever type and does not end the walk.
        BadChecksums += !R.ChecksumValid();
        if (R.Type == FirmwareDataRecord) {
            ++DataRecords;
            DataBytes += R.Data.size();
        }
        if (R.Type == FirmwareEndRecord && Walk.End() != TFirmwareWalkEnd::EndRecord) std::abort();
    }
    if (Walk.Offset() != Next) std::abort();
    switch (Walk.End()) {
        case TFirmwareWalkEnd::EndRecord:
            break;
        case TFirmwareWalkEnd::EndOfImage:
            if (Next != size) std::abort();
            break;
        case TFirmwareWalkEnd::RecordPastEnd:
            // This ending is right only if bytes remain but the record does not fit. With the
            // overhead plus 3 bytes left, a length byte of 3 would fit and aborts, while 4 is
            // accepted. Testing the overhead first keeps the subtraction from wrapping.
            if (Next >= size || (size - Next >= FirmwareRecordOverhead &&
                                 size - Next - FirmwareRecordOverhead >= data[Next]))
                std::abort();
            break;
        default:
            std::abort();
    }

    TFirmwareRecordWalk DataWalk(Image);
    size_t Seen = 0;
    while (DataWalk.NextData(R)) {
        if (R.Type != FirmwareDataRecord) std::abort();
        ++Seen;
    }
    if (Seen != DataRecords || DataWalk.End() != Walk.End() || DataWalk.Offset() != Walk.Offset()) std::abort();

    const TFirmwareFigures F = MeasureFirmware(Image);
    // The address order is compared only when data bytes were seen. The highest address may pass
    // 16 bits, up to 65790.
    if (F.DataRecords != DataRecords || F.DataBytes != DataBytes || F.BadChecksums != BadChecksums ||
        F.End != Walk.End() || F.EndOffset != Walk.Offset() || (DataBytes > 0 && F.LowestAddress > F.HighestAddress) ||
        F.HighestAddress > 0xFFFF + 255)
        std::abort();
    return 0;
}
