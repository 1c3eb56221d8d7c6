#pragma once
// The shutter's position as the device model and the USB transports see it.

#include <cstdint>

namespace lumo {

enum TShutterState : uint8_t { ssInvalid, ssOff, ssOn };

}  // namespace lumo
