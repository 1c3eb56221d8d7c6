// The filter controller's record and the front-end's hardware block from untrusted bytes, as a
// simulated LUMO7's memories, loaded by opening the transport: the result is the record as
// stored or the fallback, its serial at most 16 characters, and the sensor fields from the
// block only when it is present.
//
// Input: bytes 0 .. 24 the record at 0xA0 of the controller, 25 .. 88 the block at 0 of the
// front-end EEPROM (missing bytes are 0).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/SimBusRig.h"
#include "sim/usb/SimLumo.h"
#include "usb/Lumo7IfeHardware.h"

using namespace lumo;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// A running LUMO7 on the bus.
struct Rig : SimBusRig<sim::usb::SimLumoDevice> {
    Rig() : SimBusRig(std::make_shared<sim::usb::SimLumoDevice>(sim::usb::SimLumoModel::LUMO7, true)) {}
};

uint16_t BE(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
uint16_t LE(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig R;
    uint8_t Input[89] = {};
    std::copy_n(data, std::min(size, sizeof Input), Input);
    const uint8_t* Record = Input;
    const uint8_t* Block = Input + 25;
    std::copy_n(Record, 25, R.Device->I2C().Controller().Memory().Contents().begin() + 0xA0);
    std::copy_n(Block, 64, R.Device->I2C().FrontEnd().Contents().begin());

    auto* T = static_cast<TLUMO7USBHardware*>(TLUMO7USBHardware::StaticClass()->Create());
    T->SetDeviceInfo({USBLocationPath(SimBusLocation), 0x1102, 0x0476, R.Handle});
    T->Open();

    const TI2CControllerConfig Stored = TI2CControllerConfig::FromEEProm(
        [&] {
            TI2CControllerConfig::TBytes B;
            std::copy_n(Record, B.size(), B.begin());
            return B;
        }());
    const bool Refused = (Stored.Version == 0 && Stored.ConfigFlags == 0) ||
                         (Stored.Version > 0x100 && Stored.ComputeCRC() != Stored.CRC);
    const TI2CControllerConfig& Held = T->ControllerConfig;
    require(T->GetHasControllerConfig() && T->GetControllerConfigValid());
    require(Held.SerialText().size() <= 16 && T->GetSerialNumber().size() <= 16);
    if (Refused) {
        require(T->GetSerialNumber() == "<Unknown>" && Held.ConfigFlags == 8 && Held.Version == 1);
    } else {
        require(Held.ConfigFlags == BE(Record) && Held.Version == BE(Record + 2));
        require(T->GetSerialNumber() == Stored.SerialText().substr(0, 16));
        require(T->FilterControllerType == ControllerTypeOf(Held.Version));
    }
    const uint16_t Pixels = LE(Block + 18);
    require(T->ConfigData.Pixels == (LE(Block) == 0 ? 0 : Pixels == 0 ? 2080 : Pixels));
    T->Free();
    return 0;
}
