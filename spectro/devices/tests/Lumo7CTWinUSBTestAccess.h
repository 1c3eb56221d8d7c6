#pragma once
// The tests' access to the USB spectrometer model's scan buffer (a friend of the class).

#include <cstdint>

#include "devices/Lumo7CTWinUSB.h"

namespace lumo {

struct TLumo7WinUSBTestAccess {
    static TUSBDoubleArray& ScanSum(TLumo7WinUSB& D) { return D.ScanSum; }
    static uint32_t& ScanCount(TLumo7WinUSB& D) { return D.ScanCount; }
    static bool& HasData(TLumo7WinUSB& D) { return D.HasData; }
};

}  // namespace lumo
