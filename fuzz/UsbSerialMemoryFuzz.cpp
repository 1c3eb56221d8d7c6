// The serial numbers the USB spectrometer model keeps in device memory, from untrusted bytes as
// a simulated LUMO7's memories: the device serial, the accessory record (two-byte-address
// memory, one-byte fallback or none), the device information text and an accessory serial
// write. Every text stays within its field, nothing is read past a field, and a write keeps the
// record's other bytes and seals it with a true CRC.
//
// Input: bytes 0 .. 24 the controller record at 0xA0, 25 the accessory kind (modulo 3: none,
// two-byte addresses, one byte), 26 .. 41 bytes 8 .. 23 of the device memory, 42 .. 77 the
// accessory record, the rest (at most 40 bytes) the serial text written (missing bytes are 0).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "devices/Lumo7CTWinUSB.h"
#include "fuzz/SimBusRig.h"
#include "rtl/Timing.h"
#include "sim/usb/SimI2C.h"
#include "sim/usb/SimLumo.h"
#include "usb/Lumo7IfeHardware.h"

using namespace lumo;
using sim::usb::SimLumoI2C;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr size_t RecordAt = 0, KindAt = 25, DeviceAt = 26, AccessoryAt = 42, TextAt = 78;
constexpr size_t InputSize = TextAt, TextMax = 40;

// A running LUMO7 on the bus; EEPROM write cycles take no time here.
struct Rig : SimBusRig<sim::usb::SimLumoDevice> {
    Rig() : SimBusRig(std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true)) {
        SetSleep([](uint32_t) {});
    }
};

// The text of a field: up to its first NUL, at most Size bytes.
std::string FieldText(const uint8_t* Field, size_t Size) {
    const auto* P = reinterpret_cast<const char*>(Field);
    return std::string(P, strnlen(P, Size));
}

std::string MessageOf(auto&& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return E.Message();
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig R;
    uint8_t Input[InputSize] = {};
    std::copy_n(data, std::min(size, InputSize), Input);
    const std::string Text(reinterpret_cast<const char*>(data) + std::min(size, TextAt),
                           std::min(size - std::min(size, TextAt), TextMax));
    const auto Kind = static_cast<SimLumoI2C::Accessory>(Input[KindAt] % 3);

    SimLumoI2C& I2C = R.Device->I2C();
    std::copy_n(Input + RecordAt, 25, I2C.Controller().Memory().Contents().begin() + 0xA0);
    std::copy_n(Input + DeviceAt, 16, I2C.DeviceMemory().Contents().begin() + 8);
    I2C.SetAccessory(Kind);
    sim::usb::SimI2CEeprom* Memory = I2C.AccessoryMemory(Kind == SimLumoI2C::Accessory::WordAddress ? 0x53 : 0x57);
    if (Memory) std::copy_n(Input + AccessoryAt, 36, Memory->Contents().begin());

    auto* T = static_cast<TLUMO7USBHardware*>(TLUMO7USBHardware::StaticClass()->Create());
    T->SetDeviceInfo({USBLocationPath(SimBusLocation), 0x1102, 0x0476, R.Handle});
    T->Open();
    auto* D = static_cast<TLumo7WinUSB*>(TLumo7WinUSB::StaticClass()->Create());
    D->SetUSBLumo(T);
    D->Options.Include(soGetAccessories);

    // The device serial: 15 bytes at most, never the 16th.
    const std::string Own = D->ReadI2CSerialNumber(0);
    require(Own == FieldText(Input + DeviceAt, 15));

    // The accessory serial: the record's 16-byte field, or the codeless failure.
    const std::string Stored = FieldText(Input + AccessoryAt + 8, 16);
    if (Memory) {
        require(D->ReadI2CSerialNumber(1) == Stored);
        require(D->GetDeviceSerialNumber(1) == Stored);
    } else {
        require(MessageOf([&] { D->ReadI2CSerialNumber(1); }) == "Failed to read I2CSerial Number");
        require(D->GetDeviceSerialNumber(1).empty());
    }

    // The information text names the held serial and ends with the record's state.
    const std::string Serial = T->GetSerialNumber();
    require(Serial.size() <= 16);
    const std::string Info = D->GetDeviceSerialNumber(2);
    require(Info.find("I2CFilterController Serial#: " + Serial + ";") != std::string::npos);
    require(Info.ends_with(";CRC valid"));

    // The write: at most 15 characters, the rest of the field zero.
    uint8_t Field[16] = {};
    std::memcpy(Field, Text.data(), std::min<size_t>(Text.size(), 15));
    if (!Memory) {
        require(!MessageOf([&] { D->SetDeviceSerialNumber(1, Text); }).empty());
    } else {
        require(D->SetDeviceSerialNumber(1, Text));
        const uint8_t* M = Memory->Contents().data();
        if (Kind == SimLumoI2C::Accessory::WordAddress) {
            require(std::equal(M, M + 8, Input + AccessoryAt));
            require(std::equal(M + 24, M + 32, Input + AccessoryAt + 24));
            const uint32_t CRC = sim::usb::SimCRC32(M, 32);
            require((M[32] | M[33] << 8 | M[34] << 16 | uint32_t{M[35]} << 24) == CRC);
        } else {
            require(std::equal(M, M + 8, Input + AccessoryAt));
            require(std::equal(M + 24, M + 36, Input + AccessoryAt + 24));
        }
        require(std::equal(Field, Field + 16, M + 8));
        const std::string Written = FieldText(Field, 16);
        require(D->ReadI2CSerialNumber(1) == Written);
        require(D->DeviceSerial.ends_with(";" + Written));
    }

    D->Free();
    T->Free();
    return 0;
}
