#pragma once
// The scans of one acquisition block as they arrive on bulk pipe 2: each scan is Pixels + 2
// little-endian words (a word the device class does not use, the counts, the end marker 0x00FF).
// The decoder takes the block's bytes in pieces of any size, checks each scan as it completes
// and adds (count + ADC shift) into the per-pixel sums.

#include <array>
#include <cstddef>
#include <cstdint>

#include "devices/Lumo7CTWinUSB.h"

namespace lumo {

inline constexpr uint16_t USBScanEndMarker = 0x00FF;

class TUSBScanDecoder {
public:
    // Pixels is limited to 0 .. 4096; Scans is the block's size.
    TUSBScanDecoder(int32_t Pixels, uint32_t Scans, int32_t AdcShift, TUSBDoubleArray& Sum,
                    uint32_t& Count);

    // 2 x (Pixels + 2) x Scans.
    uint64_t BlockBytes() const { return ScanBytes * Scans; }
    uint64_t BytesLeft() const { return BlockBytes() - Received; }
    // The next bytes of the block; bytes past its end are ignored. A scan whose end marker is
    // wrong is not summed, nor is any scan after it.
    void Feed(const uint8_t* Data, size_t Size);
    bool Failed() const { return FFailed; }
    // Raises "Buffer Check at Track %d %d" (-5) with the failed scan's index in the block and
    // the word found, when a check failed.
    void RaiseIfFailed() const;

private:
    void Scan(const uint8_t* Bytes);

    uint32_t Pixels;
    uint64_t ScanBytes;
    uint32_t Scans;
    double Shift;
    TUSBDoubleArray& Sum;
    uint32_t& Count;
    uint64_t Received = 0;
    uint32_t ScansDone = 0;
    bool FFailed = false;
    uint32_t FailedScan = 0;
    uint16_t FailedWord = 0;
    // A scan cut by the end of a piece.
    std::array<uint8_t, 2 * (USBMaxPixels + 2)> Partial;  // read only where written
    size_t PartialSize = 0;
};

}  // namespace lumo
