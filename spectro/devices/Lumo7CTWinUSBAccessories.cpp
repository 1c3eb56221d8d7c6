// The USB spectrometer model's accessories: the density filter wheel and the shutter of the
// filter controller with their position checks, the status LED, digital lines, I2C and memory
// access, the serial numbers kept in device memory and the device information text.
#include <algorithm>
#include <cstring>

#include "devices/CommonTypes.h"
#include "devices/Lumo7CTWinUSB.h"
#include "rtl/Format.h"
#include "rtl/Timing.h"
#include "usb/Lumo7IfeHardware.h"
#include "usb/Lumo7IfeI2C.h"

namespace lumo {

namespace {

constexpr uint8_t DeviceMemoryAddress = 0x56;
// 0xD3 is 0x53 with bit 7 set, the mark for two-byte memory addresses.
constexpr uint8_t AccessoryMemoryAddress = 0xD3;  // device 0x53, two-byte memory addresses
constexpr uint8_t AccessoryFallbackAddress = 0x57;
// The serial starts at byte 8 in the device memory as well as in the accessory record.
constexpr uint16_t SerialFieldOffset = 8;
constexpr uint16_t MemoryChunkSize = 128;
constexpr int MoveAttempts = 6;
constexpr uint32_t FilterControlTimeout = 10000;
constexpr uint32_t ShutterControlTimeout = 2000;

// Controller state byte.
constexpr uint8_t StateFilterInPosition = 0x08;
// Three bits hold the positions 0 to 7, the range SetDensityFilter accepts.
constexpr uint8_t StateFilterMask = 0x07;

// The shutter sits in the top two bits. A state of 0xCB gives 3, on, and also reports the wheel in
// position 3; 0x80 gives 2, off; 0x00 and 0x40 are invalid.
TShutterState ShutterOfState(uint8_t State) {
    switch (State >> 6) {
        case 2: return ssOff;
        case 3: return ssOn;
        default: return ssInvalid;
    }
}

// Sends one controller command under a control-pipe time-out of its own.
template <class F>
void WithControlTimeout(TLUMO7USBHardware& T, uint32_t Timeout, F&& Command) {
    // The former time-out is kept and put back on success and on failure alike, so a long limit
    // for a mechanical move does not stay in force for later commands.
    const uint32_t Old = T.SetTimeout(Timeout, 0);
    try {
        Command();
    } catch (...) {
        T.SetTimeout(Old, 0);
        throw;
    }
    T.SetTimeout(Old, 0);
}

// Text up to 15 characters into the 16-byte serial field, the rest zero.
void PutSerialField(uint8_t* Field, const std::string& Text) {
    std::memset(Field, 0, TI2CAccessoryRecord::SerialSize);
    // At most 15 bytes are copied, so the field keeps a closing zero; a text of 20 characters is
    // cut to its first 15.
    std::memcpy(Field, Text.data(), std::min<size_t>(Text.size(), TI2CAccessoryRecord::SerialSize - 1));
}

}  // namespace

// ---- Digital lines and raw I2C ----

bool TLumo7WinUSB::GetDigitalOut(int16_t Pin) { return GetUSBLumo()->GetDigitalOut(Pin); }

bool TLumo7WinUSB::GetDigitalIn(int16_t Pin) { return GetUSBLumo()->GetDigitalIn(Pin); }

void TLumo7WinUSB::SetDigitalOut(int16_t Pin, bool Value) { GetUSBLumo()->SetDigitalOut(Pin, Value); }

bool TLumo7WinUSB::WriteI2CEProm(uint8_t Address, const void* Buffer, uint16_t Start,
                                 uint16_t Count, uint16_t ChunkSize) {
    return GetUSBLumo()->WriteI2CEProm(Address, Buffer, Start, Count, ChunkSize);
}

bool TLumo7WinUSB::ReadI2CEProm(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count,
                                uint16_t ChunkSize) {
    return GetUSBLumo()->ReadI2CEProm(Address, Buffer, Start, Count, ChunkSize);
}

bool TLumo7WinUSB::WriteI2C(uint8_t Address, const void* Buffer, uint16_t Count) {
    // One transport call serves both directions and takes a mutable buffer, hence the cast.
    // i2cdmWrite makes it a write; ReadI2C passes an empty mode set.
    return GetUSBLumo()->I2COperation(Address, const_cast<void*>(Buffer), Ti2cDeviceModes{i2cdmWrite}, Count, 0);
}

bool TLumo7WinUSB::ReadI2C(uint8_t Address, void* Buffer, uint16_t Count) {
    return GetUSBLumo()->I2COperation(Address, Buffer, Ti2cDeviceModes{}, Count, 0);
}

// ---- Filter, shutter, LED ----

void TLumo7WinUSB::SetDensityFilter(int16_t Value) {
    // Without a fitted wheel the call does nothing, and even a value out of range raises no error.
    if (FilterFitted == 0) return;
    if (Value < 0 || Value > 7) throw Exception(Format("Set Filter Error %d", {Value}), ErrorOutOfRange);
    TLumoHardwarePrim::SetDensityFilter(Value);
    Sleep(1);
    int32_t Attempts = 0;
    // Each pass sends the command and checks the position once. A failure of either is counted by
    // the inner handler, which starts the next pass until the sixth failure is let through.
    try {
        for (;;) {
            try {
                // Set ahead of the attempt, so that a failure without a code of its own does not
                // leave the device looking free of errors.
                SetError(ErrorUnknown);
                TLUMO7USBHardware* T = nullptr;
                try {
                    // Inside the handler on purpose: a transport that cannot be bound also leaves
                    // the wheel marked as in no known position.
                    T = GetUSBLumo();
                    WithControlTimeout(*T, FilterControlTimeout, [&] { T->SetFilter(static_cast<uint8_t>(Value)); });
                } catch (...) {
                    // A wheel whose command failed (or could not be sent) is in no known
                    // position: the next measurement must move it again.
                    if (GetOptions().Contains(soGetFilter)) {
                        SetActualFilter(-1);
                        DensityFilter = -1;
                    }
                    throw;
                }
                if (!GetOptions().Contains(soGetFilter))
                    throw Exception("Devices without soGetFilter are no longer supported!!");
                try {
                    const uint8_t State = T->GetI2CControllerState();
                    // For Value 3 the low four bits must read 0x0B. 0x03 is position 3 not yet
                    // reported as reached and 0x0C is position 4; both fail, and the next pass
                    // sends the command again.
                    if ((State & StateFilterInPosition) && (State & StateFilterMask) == Value) {
                        SetActualFilter(State & StateFilterMask);
                        // An earlier attempt's failure marked the wheel as in no position.
                        DensityFilter = Value;
                        SetError(0);
                        break;
                    }
                    throw Exception("FilterError", ErrorFilterWheel);
                } catch (...) {
                    // Shared by a failed state read and a wrong position: in both cases the
                    // wheel's place is not known.
                    SetActualFilter(-1);
                    DensityFilter = -1;
                    SetError(ErrorFilterWheel);
                    throw;
                }
            } catch (...) {
                if (++Attempts >= MoveAttempts) throw;
            }
        }
    } catch (...) {
        // The count is stored on both ways out: 0 when the first attempt succeeded, 6 when all of
        // them failed.
        FilterRetries = Attempts;
        throw;
    }
    FilterRetries = Attempts;
}

void TLumo7WinUSB::SetShutter(TShutterState Value) {
    if (ShutterFitted == 0) return;
    ForceInitialized();
    TLumoHardwarePrim::SetShutter(Value);
    int32_t Attempts = 0;
    try {
        for (;;) {
            try {
                TLUMO7USBHardware& T = *GetUSBLumo();
                WithControlTimeout(T, ShutterControlTimeout, [&] { T.SetShutter(Value); });
                if (!GetOptions().Contains(soGetShutter))
                    throw Exception("Devices without soGetShutter are no longer supported!!");
                // Stands while the position is being checked and is cleared only once the check
                // has passed.
                SetError(ErrorShutter);
                // GetShutter also hands the state it read to the base class, replacing the
                // requested one. The retries are not affected, as they send Value.
                const TShutterState Read = GetShutter();
                if (Read == ssOff && Value == ssOn) throw Exception("ShutterPos not ON", ErrorShutter);
                if (Read == ssOn && Value == ssOff) throw Exception("ShutterPos not OFF", ErrorShutter);
                // A failed state read arrives here too, because GetShutter turns it into ssInvalid
                // instead of raising.
                if (Read == ssInvalid) throw Exception("ShutterError", ErrorShutter);
                SetError(0);
                break;
            } catch (...) {
                if (++Attempts >= MoveAttempts) throw;
            }
        }
    } catch (...) {
        ShutterRetries = Attempts;
        throw;
    }
    ShutterRetries = Attempts;
}

TShutterState TLumo7WinUSB::GetShutter() {
    // A device that cannot read its shutter back answers with the state the base class holds.
    if (!GetOptions().Contains(soGetShutter)) return TLumoHardwarePrim::GetShutter();
    ForceInitialized();
    TShutterState State = ssInvalid;
    try {
        State = ShutterOfState(GetUSBLumo()->GetI2CControllerState());
    } catch (const std::exception&) {
        State = ssInvalid;
    }
    // The call is qualified because this class's own SetShutter would move the shutter and call
    // GetShutter again, without end.
    TLumoHardwarePrim::SetShutter(State);
    return State;
}

void TLumo7WinUSB::SetStatusLEDOnOff(bool On) {
    const TsoOptions O = GetOptions();
    // Needs both the ability, which Initialize derives from the filter controller, and the wish to
    // use it. Otherwise requests to switch on are ignored as well.
    if (O.Contains(soCanSwitchLEDOff) && O.Contains(soLEDOffWhileMeasuring))
        GetUSBLumo()->SetStatusLED(On);
}

// ---- Serial numbers ----

std::string TLumo7WinUSB::ReadI2CSerialNumber(int32_t Index) {
    // One zero byte more than the field, so the text is terminated even if all 16 bytes are used.
    char Text[TI2CAccessoryRecord::SerialSize + 1] = {};
    bool Read = false;
    if (Index == 0) {
        Read = ReadI2CEProm(DeviceMemoryAddress, Text, SerialFieldOffset,
                            TI2CAccessoryRecord::SerialSize - 1, MemoryChunkSize);
    } else if (Index == 1) {
        TI2CAccessoryRecord::TBytes Bytes{};
        // The whole record is read and the serial taken from its bytes 8 to 23. The fallback
        // address is tried when the first read raises.
        try {
            Read = ReadI2CEProm(AccessoryMemoryAddress, Bytes.data(), 0, Bytes.size(),
                                MemoryChunkSize);
        } catch (const std::exception&) {
            try {
                Read = ReadI2CEProm(AccessoryFallbackAddress, Bytes.data(), 0, Bytes.size(),
                                    MemoryChunkSize);
            } catch (const std::exception&) {
                Read = false;
            }
        }
        std::memcpy(Text, Bytes.data() + SerialFieldOffset, TI2CAccessoryRecord::SerialSize);
    }
    // An Index other than 0 or 1 ends here too, as nothing has been read for it.
    if (!Read) throw Exception("Failed to read I2CSerial Number");
    return std::string(Text, strnlen(Text, TI2CAccessoryRecord::SerialSize));
}

void TLumo7WinUSB::SoftwareOptionsToDevice() {
    TLUMO7USBHardware& T = *GetUSBLumo();
    const TsoOptions O = GetOptions();
    // The counterpart of the flag decoding in Initialize. Only the low four bits are rebuilt: 0x35
    // with filter and shutter becomes 0x33, the upper bits kept.
    uint16_t Flags = T.ControllerConfig.ConfigFlags & ~uint16_t{0x0F};
    if (O.Contains(soGetFilter)) Flags |= 1;
    if (O.Contains(soGetShutter)) Flags |= 2;
    if (O.Contains(soGetAccessories)) Flags |= 4;
    if (O.Contains(soGetTemperature)) Flags |= 8;
    // Changes the record held by the transport; SetDeviceSerialNumber follows it with
    // UpdateI2CControllerConfig.
    T.ControllerConfig.ConfigFlags = Flags;
}

bool TLumo7WinUSB::SetDeviceSerialNumber(int32_t Index, const std::string& Text) {
    if (Index == 0 || Index == 3) {
        // The flags go into the record first, so that the one update below covers them together
        // with the serial.
        SoftwareOptionsToDevice();
        TLUMO7USBHardware& T = *GetUSBLumo();
        T.SetSerialNumber(Text);
        T.UpdateI2CControllerConfig();
        return true;
    }
    if (Index != 1) return false;
    try {
        TI2CAccessoryRecord::TBytes Bytes{};
        // The record is read before it is changed, so that its other fields survive the write.
        if (!ReadI2CEProm(AccessoryMemoryAddress, Bytes.data(), 0, Bytes.size(), MemoryChunkSize))
            throw Exception("Failed to read the accessory record");
        TI2CAccessoryRecord Record = TI2CAccessoryRecord::FromBytes(Bytes);
        PutSerialField(Record.Serial.data(), Text);
        // Must follow the change of the serial, or the stored checksum would belong to the old
        // text.
        Record.CRC = Record.ComputeCRC();
        Bytes = Record.ToBytes();
        if (!WriteI2CEProm(AccessoryMemoryAddress, Bytes.data(), 0, Bytes.size(), MemoryChunkSize))
            throw Exception("Failed to write the accessory record");
    } catch (const std::exception&) {
        // Any failure above, reading or writing, leads here. The fallback memory gets just the
        // serial field at offset 8, where ReadI2CSerialNumber looks for it, without record or
        // checksum.
        uint8_t Field[TI2CAccessoryRecord::SerialSize];
        PutSerialField(Field, Text);
        if (!WriteI2CEProm(AccessoryFallbackAddress, Field, SerialFieldOffset, sizeof Field,
                           MemoryChunkSize))
            throw Exception("Failed to write I2CSerial Number");
    }
    // Rebuilds DeviceSerial, which carries the accessory's serial when soGetAccessories is set.
    GenerateSerialNumber();
    return true;
}

std::string TLumo7WinUSB::GetDeviceSerialNumber(int32_t Index) {
    std::string Text = TLumoHardwarePrim::GetDeviceSerialNumber(Index);
    switch (Index) {
        case 1:
            // An unreadable accessory leaves the base text as it is; the cases 2 and 3 let a
            // missing transport raise.
            try {
                Text += ReadI2CSerialNumber(1);
            } catch (const std::exception&) {
            }
            break;
        case 2: {
            TLUMO7USBHardware& T = *GetUSBLumo();
            Text += Format("FEE-Type = %d;", {int32_t{T.ConfigData.FEEType}});
            Text += Format("Sensor-Type = %d;", {int32_t{T.ConfigData.SensorType}});
            if (T.ConfigData.SensorType == 10)
                Text += Format("Sensor-BlindTime = %1.3f ms;", {static_cast<double>(T.GetBlindTime())});
            Text += "Filter Controller Philips;";
            // The version is printed in hexadecimal without a prefix, 0x106 as "106", but the
            // flags below in decimal, 0x0F as "15".
            Text += Format("I2CFilterController Version: %x;", {int32_t{T.ControllerConfig.Version}});
            Text += Format("I2CFilterController ConfigFlags: %d;", {int32_t{T.ControllerConfig.ConfigFlags}});
            Text += Format("I2CFilterController Serial#: %s;", {T.GetSerialNumber()});
            Text += T.GetControllerConfigValid() ? "CRC valid" : "CRC invalid";
            break;
        }
        case 3:
            Text += GetUSBLumo()->GetSerialNumber();
            break;
        default:
            break;
    }
    return Text;
}

}  // namespace lumo
