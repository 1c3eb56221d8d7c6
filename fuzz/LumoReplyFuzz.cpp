// Answers of the interface electronics from untrusted bytes, replayed by a generic simulated
// device to a LUMO5 transport: status, firmware identifier, digital inputs and the ADC text.
// Each answer gives exactly the documented result or error; nothing is read past an answer.
// Input: chunks of [kind][length][answer bytes].
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/SimBusRig.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "sim/usb/SimGenericDevice.h"
#include "spectro/LumoInit.h"
#include "usb/Lumo7IfeHardware.h"

namespace {

using namespace lumo;
using Bytes = std::vector<uint8_t>;

// Aborts instead of throwing, so a failed check inside a try block cannot be swallowed by the
// handlers below it.
void Check(bool Condition) {
    if (!Condition) std::abort();
}

// Low byte first: 66 00 gives 0x66. The caller must make sure that At + 1 is inside B.
uint16_t Word(const Bytes& B, size_t At) { return static_cast<uint16_t>(B[At] | B[At + 1] << 8); }

// A generic device on the bus and a LUMO5 transport holding it.
struct Rig : SimBusRig<sim::usb::SimGenericDevice> {
    TLUMO5USBHardware* T = nullptr;

    Rig()
        : SimBusRig(std::make_shared<sim::usb::SimGenericDevice>(0x1102, 0x0478, 0x00,
                                                                  std::vector<uint8_t>{0x01, 0x81, 0x82})) {
        T = static_cast<TLUMO5USBHardware*>(TLUMO5USBHardware::StaticClass()->Create());
        T->SetDeviceInfo({USBLocationPath(SimBusLocation), 0x1102, 0x0478, Handle});
        Device->SetControlReply(0x40, 0xD3, {});
    }
};

// One rig serves all inputs, so device and transport state carries over between them. At exit the
// transport is freed before the port, and the library is finalized last.
Rig& TheRig() {
    static Rig* R = [] {
        auto* Made = new Rig;
        std::atexit([] {
            TheRig().T->Free();
            TheRig().Port.reset();
            FinalizeLibrary();
        });
        return Made;
    }();
    return *R;
}

bool IsUnderrun(const EzkUSBException& E, const char* Request) {
    return E.Message() == Format("Error sending DeviceReqest %s! Returned E00002E7", {Request});
}

// Only the first 12 bytes count. Fewer than two must give the underrun error, and a zero first
// word means success. Words 0x66 and 0x71 map to help contexts -2 and -16 and leave LastError at
// 0; another word S gives -2000 - S in both, so 03 00 yields -2003.
void Status(Rig& R, const Bytes& Answer) {
    R.Device->QueueControlReply(0xC0, 0xDB, Answer);
    const Bytes Seen(Answer.begin(), Answer.begin() + std::min<size_t>(Answer.size(), 12));
    try {
        R.T->CheckError();
        Check(Seen.size() >= 2 && Word(Seen, 0) == 0 && R.T->LastError == 0);
    } catch (const EzkUSBException& E) {
        Check(Seen.size() < 2 && IsUnderrun(E, "DB"));
    } catch (const Exception& E) {
        Check(Seen.size() >= 2);
        const uint16_t S = Word(Seen, 0);
        if (S == 0x66 || S == 0x71) {
            Check(E.HelpContext() == (S == 0x66 ? -2 : -16) && R.T->LastError == 0);
        } else {
            Check(S != 0 && E.HelpContext() == -2000 - S && R.T->LastError == -2000 - S);
            Check(E.Message() == Format("USB-LUMO Error %d", {-2000 - S}));
        }
    }
}

void Identifier(Rig& R, const Bytes& Answer) {
    R.Device->QueueControlReply(0xC0, 0xDC, Answer);
    const size_t Seen = std::min<size_t>(Answer.size(), 8);
    // Cleared so that words from an earlier input cannot pass for this answer's.
    R.T->FirmwareIdent = {};
    try {
        R.T->GetFirmwareID();
        Check(Seen >= 2);
        for (size_t I = 0; I < 4; ++I) {
            // Bytes the answer lacks count as zero: 34 12 56 must give the words 0x1234, 0x0056, 0
            // and 0.
            const uint16_t Expected = static_cast<uint16_t>((2 * I < Seen ? Answer[2 * I] : 0) |
                                                            (2 * I + 1 < Seen ? Answer[2 * I + 1] << 8 : 0));
            Check(R.T->FirmwareIdent.Words[I] == Expected);
        }
    } catch (const EzkUSBException& E) {
        Check(Seen < 2 && IsUnderrun(E, "DC"));
    }
}

void Inputs(Rig& R, const Bytes& Answer, int16_t Port) {
    R.Device->QueueControlReply(0xC0, 0xD4, Answer);
    // The all-zero status answer is queued only behind a non-empty reply. An empty one must fail
    // on D4 itself, and the extra answer could then be left for a later request.
    if (!Answer.empty()) R.Device->QueueControlReply(0xC0, 0xDB, Bytes(12, 0));
    try {
        const bool In = R.T->GetDigitalIn(Port);
        // Port counts from 1, so port 3 reads bit 2 and an answer byte of 04 gives true.
        Check(!Answer.empty() && In == (((Answer[0] >> (Port - 1)) & 1) != 0));
    } catch (const EzkUSBException& E) {
        Check(Answer.empty() && IsUnderrun(E, "D4"));
    }
}

void Adc(Rig& R, const Bytes& Answer) {
    R.Device->QueueControlReply(0xC0, 0xE3, Answer);
    const size_t Seen = std::min<size_t>(Answer.size(), 256);
    std::string Text(reinterpret_cast<const char*>(Answer.data()), Seen);
    // Cuts the text at its first zero byte, after the 256-byte cap.
    Text.resize(std::strlen(Text.c_str()));
    Extended Value = 0;
    // The number is in hundredths: "250" must read as 2.5, and text that is no number as -99.99.
    const double Expected = TryStrToFloat(Text, Value) ? static_cast<double>(Value) / 100.0 : -99.99;
    const double Got = R.T->GetADCValue(0);
    Check(Got == Expected || (std::isnan(Got) && std::isnan(Expected)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Rig& R = TheRig();
    size_t At = 0;
    while (At + 2 <= size) {
        const uint8_t Kind = data[At];
        // The top bit of Kind adds 256, so 83 0A asks for 266 bytes and can exceed the ADC's cap.
        // The length is then cut to what is left, and the loop condition keeps that subtraction
        // from wrapping.
        const size_t Length = std::min<size_t>(data[At + 1] + (Kind & 0x80 ? 256u : 0u), size - At - 2);
        const Bytes Answer(data + At + 2, data + At + 2 + Length);
        At += 2 + Length;
        switch (Kind & 3) {
            case 0:
                Status(R, Answer);
                break;
            case 1:
                Identifier(R, Answer);
                break;
            case 2:
                // The bits above the selector choose port 1 to 3: Kind 0A gives 1 + 2 % 3 = 3.
                Inputs(R, Answer, static_cast<int16_t>(1 + (Kind >> 2) % 3));
                break;
            case 3:
                Adc(R, Answer);
                break;
        }
    }
    return 0;
}
