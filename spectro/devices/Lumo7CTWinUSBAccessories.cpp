// The USB spectrometer model's accessories: the density filter wheel and the shutter of the
// filter controller with their position checks, the status LED, digital lines, I2C and memory
// access, the serial numbers kept in device memory and the device information text.
#include "devices/Lumo7CTWinUSB.h"
#include "usb/Lumo7IfeHardware.h"

namespace lumo {

// ---- Digital lines ----

bool TLumo7WinUSB::GetDigitalOut(int16_t Pin) { return GetUSBLumo()->GetDigitalOut(Pin); }

bool TLumo7WinUSB::GetDigitalIn(int16_t Pin) { return GetUSBLumo()->GetDigitalIn(Pin); }

void TLumo7WinUSB::SetDigitalOut(int16_t Pin, bool Value) { GetUSBLumo()->SetDigitalOut(Pin, Value); }

}  // namespace lumo
