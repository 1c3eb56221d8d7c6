// One acquisition block's bulk bytes from untrusted input through the scan decoder, in pieces
// of a chosen size, then the conversion of the mean scan into a parameter set. Either a check
// fails (-5) or every complete scan is summed; nothing is read past a buffer and every value
// the conversion stores is finite.
// Input: [pixels u16][scans u16][ADC shift i32][piece size u8][box-car half width u8]
//        [nine dead-pixel entries i16][the block's bytes].
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/Lumo7CTWinUSB.h"
#include "devices/Lumo7CTWinUSBScans.h"
#include "rtl/StdOut.h"
#include "spectro/LumoInit.h"

namespace lumo {

struct TLumo7WinUSBTestAccess {
    static TUSBDoubleArray& ScanSum(TLumo7WinUSB& D) { return D.ScanSum; }
    static uint32_t& ScanCount(TLumo7WinUSB& D) { return D.ScanCount; }
};

}  // namespace lumo

namespace {

using namespace lumo;
using Access = TLumo7WinUSBTestAccess;

constexpr size_t HeaderSize = 2 + 2 + 4 + 1 + 1 + 9 * 2;

void Check(bool Condition) {
    if (!Condition) std::abort();
}

template <class T>
T Read(const uint8_t* Data) {
    T Value;
    std::memcpy(&Value, Data, sizeof Value);
    return Value;
}

TLumo7WinUSB& Device() {
    static TLumo7WinUSB* D = [] {
        InitializeLibrary();
        SetStdOutSink([](std::string_view) {});
        return CreateDevice<TLumo7WinUSB>();
    }();
    return *D;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size < HeaderSize) return 0;
    const int32_t Pixels = Read<uint16_t>(Data) % (USBMaxPixels + 1);
    const uint32_t Scans = uint32_t{Read<uint16_t>(Data + 2)} + 1;
    const int32_t Shift = Read<int32_t>(Data + 4);
    const size_t Piece = Data[8] == 0 ? Size : Data[8];
    TLumo7WinUSB& D = Device();
    D.SetPixels(static_cast<int16_t>(Pixels));
    D.SetVisiblePixels(static_cast<int16_t>(Pixels));
    D.BoxCarCount = Data[9] % 8;
    for (size_t I = 0; I < D.SpecialPixels.size(); ++I) D.SpecialPixels[I] = Read<int16_t>(Data + 10 + 2 * I);
    const uint8_t* Block = Data + HeaderSize;
    const size_t BlockSize = Size - HeaderSize;

    TUSBDoubleArray& Sum = Access::ScanSum(D);
    uint32_t& Count = Access::ScanCount(D);
    Sum.fill(0);
    Count = 0;
    TUSBScanDecoder Decoder(Pixels, Scans, Shift, Sum, Count);
    for (size_t At = 0; At < BlockSize; At += Piece) Decoder.Feed(Block + At, std::min(Piece, BlockSize - At));

    const uint64_t ScanBytes = 2 * (uint64_t(Pixels) + 2);
    const uint64_t Complete = std::min<uint64_t>(Scans, BlockSize / ScanBytes);
    if (Decoder.Failed()) {
        Check(Count < Complete);
        try {
            Decoder.RaiseIfFailed();
            Check(false);
        } catch (const Exception& E) {
            Check(E.HelpContext() == -5);
        }
    } else {
        Check(Count == Complete);
        Decoder.RaiseIfFailed();
    }
    for (int32_t P = Pixels; P < USBMaxPixels; ++P) Check(Sum[P] == 0);

    if (Count > 0) {
        const double F = 1.0 / Count;
        for (int32_t P = 0; P < Pixels; ++P) Sum[P] = static_cast<double>(static_cast<Extended>(Sum[P]) * F);
    }
    D.SetIntegrationTime(10);
    D.ReadData();
    for (int32_t P = 0; P < Pixels; ++P) {
        Check(std::isfinite(D.CurrentSet->RawData[P]));
        Check(std::isfinite(D.CurrentSet->Data[P]));
    }
    Check(D.GetMaxAdcPixel() >= 0 && D.GetMaxAdcPixel() < USBMaxPixels);
    return 0;
}
