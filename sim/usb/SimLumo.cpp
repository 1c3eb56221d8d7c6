/*
 * Plays the interface electronics at USB level: vendor requests change the device state and bulk
 * reads deliver scans. A host sends a configuration block with 0xD1, starts an acquisition from it
 * with 0xD2, then reads the pipe, and the scans are computed during those reads. Problems with a
 * block, an I2C transfer or a missing trigger do not stall a request; they are left in FStatus,
 * which 0xDB reads back. The last part builds such a device from the keys of a devices file.
 */
#include "sim/usb/SimLumo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "sim/usb/SimBus.h"
#include "sim/usb/SimDevicesFile.h"
#include "usb/firmware/Lumo7CTFW.h"

namespace sim::usb {

using namespace lumo::usb;

namespace {

constexpr uint8_t ScanEndpoint = 0x82;
constexpr uint16_t RecordId = 0x0BCB;

// Low byte first: the bytes CB 0B give 0x0BCB, the RecordId that opens a block.
uint16_t Word(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

std::vector<SimFirmware> FirmwareOf(SimLumoModel Model) {
    if (Model == SimLumoModel::LUMO5) return {{lumo::FWLUMO5, SimIdentLumo5}};
    return {{lumo::FWLUMO7SW, SimIdentLumo7SW}, {lumo::FWLUMO7TRG, SimIdentLumo7TRG}};
}

// Folds only A, so B must already be lower case: "Running" matches "running", but not the other
// way round. The cast keeps negative char values out of tolower, where they are undefined.
bool Lower(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (std::tolower(static_cast<unsigned char>(A[I])) != B[I]) return false;
    return true;
}

}  // namespace

// FI2C takes a reference to FSensor, so FSensor has to stay declared before it in the class. Power
// is set in the body because by then the members exist and virtual calls reach this class's
// overrides.
SimLumoDevice::SimLumoDevice(SimLumoModel Model, bool Running)
    : SimEzUsbDevice(Model == SimLumoModel::LUMO5 ? 0x0478 : 0x0476, FirmwareOf(Model)),
      FModel(Model),
      FI2C(FSensor, Model == SimLumoModel::LUMO7) {
    SetPowerOn(Running ? std::optional<size_t>(0) : std::nullopt);
}

// The seed is also stored here because PoweredOn restarts the noise from it; seeding the sensor
// alone would last only until the next power-on.
void SimLumoDevice::SetSeed(uint64_t Seed) {
    FSeed = Seed;
    FSensor.SetSeed(Seed);
}

// Repeats the same noise after each power cycle. Queued trigger pulses and the fault rules are not
// touched here.
void SimLumoDevice::PoweredOn() {
    FSensor.SetSeed(FSeed);
    FTriggersTaken = 0;
    FI2C.Bus().PowerOn();
    if (FModel == SimLumoModel::LUMO5 && State() == SimCoreState::Reset) RunFirmware(SimIdentLumo5Boot, 0xFF);
}

// Newly started firmware has no block, so a 0xD2 before the next 0xD1 leaves SimStatusBadBlock.
void SimLumoDevice::FirmwareStarted(uint8_t) {
    FBlock.reset();
    FStatus = 0;
    FOutputs = 0;
    FAcq = Acquisition();
    FPending.clear();
    FPendingAt = 0;
}

// Rules add up, each with its own count; if two hit the same request, the one added later sets the
// status.
void SimLumoDevice::FailStatusAfter(uint8_t Request, uint32_t Nth, uint16_t Status) {
    FStatusRules.push_back({Request, Nth, Status});
}

// Zero is ignored because MakeScan decrements before it compares, and 0 would wrap round. A second
// call replaces a fault still pending.
void SimLumoDevice::WrongEndMarker(uint32_t Nth, uint16_t Marker) {
    if (Nth > 0) FMarkerFault = std::make_pair(Nth, Marker);
}

UsbResult SimLumoDevice::FirmwareRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    Done = 0;
    // The mask drops the direction bit, so 0x40 and 0xC0 pass and other request types stall.
    if ((Setup.RequestType & 0x7F) != 0x40) return kUsbPipeStalled;
    // The LUMO5's boot firmware tells only that it is not the interface firmware.
    if (FirmwareIdent() == SimIdentLumo5Boot && Setup.Request != 0xDC) return kUsbPipeStalled;
    const UsbResult Result = InterfaceRequest(Setup, Data, Done);
    // Stalled requests are not counted by the rules, and neither is 0xDB, which must not alter the
    // status it reports.
    if (Result != kUsbSuccess || Setup.Request == 0xDB) return Result;
    // Runs after the request has set its own status, so the rule's value wins. With Nth 2 the
    // first request makes Seen 1, the second matches, and the third makes it 3, so a rule fires
    // once.
    for (StatusRule& Rule : FStatusRules)
        if (Rule.Request == Setup.Request && ++Rule.Seen == Rule.Nth) FStatus = Rule.Status;
    return Result;
}

// Leaving the switch by break stalls the request and keeps the previous status.
UsbResult SimLumoDevice::InterfaceRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    const auto Answer = [&](const uint8_t* Bytes, size_t Count) {
        // A host asking for fewer bytes gets the start of the answer, and one asking for more sees
        // the real count in Done.
        Done = static_cast<uint32_t>(std::min<size_t>(Count, Setup.Length));
        if (Done > 0) std::memcpy(Data, Bytes, Done);
        FStatus = 0;
        return kUsbSuccess;
    };
    const bool In = Setup.IsIn();
    switch (Setup.Request) {
        case 0xD1:
            if (In) break;
            // A rejected block still ends in USB success; the host learns of it only from 0xDB.
            KeepBlock(Setup, Data);
            Done = Setup.Length;
            return kUsbSuccess;
        case 0xD2:
            if (In) break;
            StartAcquisition();
            return kUsbSuccess;
        case 0xD3:
            if (In) break;
            // The outputs travel in the Index field; the data stage is not looked at.
            FOutputs = Setup.Index;
            FStatus = 0;
            Done = Setup.Length;
            return kUsbSuccess;
        case 0xD4:
            if (!In || Setup.Value != 0xFFFF) break;
            return Answer(&FInputs, 1);
        case 0xD8:
            return I2CRequest(Setup, Data, Done);
        case 0xD9:
            if (In) break;
            FStatus = 0;
            Done = Setup.Length;
            return kUsbSuccess;
        case 0xDB: {
            if (!In) break;
            // Status goes low byte first, followed by ten zero bytes. FStatus is not cleared, so
            // reading again gives the same answer.
            const uint8_t Report[12] = {static_cast<uint8_t>(FStatus), static_cast<uint8_t>(FStatus >> 8)};
            Done = std::min<uint32_t>(12, Setup.Length);
            std::memcpy(Data, Report, Done);
            return kUsbSuccess;
        }
        case 0xDC: {
            if (!In) break;
            const uint8_t Ident[8] = {FirmwareIdent()};
            return Answer(Ident, sizeof Ident);
        }
        case 0xE3: {
            if (!In || FModel != SimLumoModel::LUMO5 || Setup.Index != 0x8E) break;
            // Zero-filled first, so a shorter text is padded with NULs: the default "0" becomes
            // one character and 255 NULs.
            uint8_t Text[256] = {};
            std::memcpy(Text, FADCText.data(), std::min<size_t>(FADCText.size(), sizeof Text));
            return Answer(Text, sizeof Text);
        }
        default:
            break;
    }
    return kUsbPipeStalled;
}

void SimLumoDevice::KeepBlock(const UsbSetup& Setup, const uint8_t* Data) {
    // Length is tested first, so Word never reads a short buffer. A rejected block leaves the one
    // kept earlier in place, and 0xD2 would still use that.
    if (Setup.Length != 36 || Word(Data) != RecordId) {
        FStatus = SimStatusBadBlock;
        return;
    }
    FBlock.emplace();
    std::memcpy(FBlock->data(), Data, 36);
    FStatus = 0;
}

// The transfer counts as complete at USB level whatever the bus answers; a failure such as a
// missing acknowledge shows up in FStatus.
UsbResult SimLumoDevice::I2CRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t& Done) {
    FStatus = FI2C.Bus().Request(Setup, Data, FModel == SimLumoModel::LUMO5);
    Done = Setup.Length;
    return kUsbSuccess;
}

// Drops whatever was left of the previous acquisition. Without a block Total stays 0, so later
// reads time out.
void SimLumoDevice::StartAcquisition() {
    FPending.clear();
    FPendingAt = 0;
    FAcq = Acquisition();
    if (!FBlock) {
        FStatus = SimStatusBadBlock;
        return;
    }
    const uint8_t* B = FBlock->data();
    const uint16_t Mode = Word(B + 2);
    // The block holds the count negated in 16 bits: 0xFF9C (65436) gives 100.
    const uint16_t Counts = static_cast<uint16_t>(-Word(B + 6));
    const uint16_t Pixels = Word(B + 22);
    const uint8_t SensorType = B[33];
    // For 2048 pixels this is about 10.92 ms, so 100 counts leave an exposure of about 89.08 ms;
    // the max below stops short counts going negative.
    const double Blind = SensorType == 10 ? Pixels * 4.0 / 750.0 : 0.0;
    // Zero stands for 65536 scans, which a 16-bit field cannot hold.
    FAcq.Total = Word(B + 10) == 0 ? 65536u : Word(B + 10);
    FAcq.Exposure = std::max(0.0, Counts - Blind);
    FAcq.WaitTrigger = Mode == 5 || Mode == 9;
    FStatus = 0;
    // A pulse queued earlier starts the acquisition at once, and each pulse serves one
    // acquisition.
    if (FAcq.WaitTrigger && FTriggerPulses > 0) {
        --FTriggerPulses;
        FireTrigger();
    }
}

void SimLumoDevice::FireTrigger() {
    if (FAcq.WaitTrigger) ++FTriggersTaken;
    FAcq.WaitTrigger = false;
}

void SimLumoDevice::MakeScan(uint8_t* Out) {
    uint16_t Marker = 0x00FF;
    // The count goes down with each scan made; at 0 this scan gets the wrong marker and the fault
    // is removed, so later scans end normally.
    if (FMarkerFault && --FMarkerFault->first == 0) {
        Marker = FMarkerFault->second;
        FMarkerFault.reset();
    }
    // Total is at most 65536, so Made is 0 to 65535 here and the cast loses nothing.
    FSensor.FillScan(Out, FAcq.Exposure, static_cast<uint16_t>(FAcq.Made), Marker);
    ++FAcq.Made;
    FClockCarry += FAcq.Exposure;
    // The bus clock takes whole milliseconds, so fractions are carried: exposures of 0.4 ms add up
    // to 0.4, 0.8, then 1.2, which advances 1 and keeps about 0.2.
    if (FClockCarry >= 1.0 && Bus()) {
        const double Whole = std::floor(FClockCarry);
        Bus()->Advance(static_cast<uint32_t>(Whole));
        FClockCarry -= Whole;
    }
}

// Scans are made as the pipe is read: a read takes what is left of a scan, then whole scans
// straight into its buffer, and a partial last one through the pending buffer.
UsbResult SimLumoDevice::ReadPipe(uint8_t Endpoint, uint8_t* Data, uint32_t& Size) {
    const uint32_t Asked = Size;
    Size = 0;
    const bool Running = State() == SimCoreState::Firmware && FirmwareIdent() != SimIdentLumo5Boot;
    if (!Running || Endpoint != ScanEndpoint) return kUsbTransactionTimeout;
    // A read before the trigger leaves the acquisition waiting, so a later trigger can still start
    // it.
    if (FAcq.WaitTrigger) {
        if (FAcq.Total > 0) FStatus = SimStatusTriggerTimeout;
        return kUsbTransactionTimeout;
    }
    const size_t ScanBytes = FSensor.ScanBytes();
    uint32_t Got = 0;
    while (Got < Asked) {
        // Leftovers go first to keep the byte stream in order. With scans of 4100 bytes, a read of
        // 5000 takes one whole scan and 900 bytes of the next, and the following read goes on at
        // byte 900.
        if (FPendingAt < FPending.size()) {
            const size_t N = std::min<size_t>(Asked - Got, FPending.size() - FPendingAt);
            std::memcpy(Data + Got, FPending.data() + FPendingAt, N);
            FPendingAt += N;
            Got += static_cast<uint32_t>(N);
            continue;
        }
        if (FAcq.Made >= FAcq.Total) break;
        if (Asked - Got >= ScanBytes) {
            MakeScan(Data + Got);
            Got += static_cast<uint32_t>(ScanBytes);
        } else {
            // Only makes the scan; the next turn of the loop copies the part that fits.
            FPending.resize(ScanBytes);
            FPendingAt = 0;
            MakeScan(FPending.data());
        }
    }
    // Once all scans are delivered a read times out instead of returning an empty success.
    if (Got == 0) return kUsbTransactionTimeout;
    Size = Got;
    return kUsbSuccess;
}

// Discards the data and leaves the size as passed in, so everything offered counts as written.
UsbResult SimLumoDevice::WritePipe(uint8_t, const uint8_t*, uint32_t&) { return kUsbSuccess; }

namespace {

std::shared_ptr<SimDevice> FromKeys(const SimKeys& Keys, SimLumoModel Model) {
    bool Running = false;
    if (const SimKey* K = Keys.Find("Firmware")) {
        if (Lower(K->Value, "running"))
            Running = true;
        else if (!Lower(K->Value, "none"))
            Keys.Fail(K->Line, "Firmware is none or running, not \"" + K->Value + "\"");
    }
    auto Dev = std::make_shared<SimLumoDevice>(Model, Running);
    SimSensor& S = Dev->Sensor();
    const uint32_t Pixels = Keys.Number("Pixels", SimSensor::MaxPixels, 2048);
    // The default is 2048, so a zero comes from a key that is present, which the dereferenced Find
    // relies on.
    if (Pixels == 0) Keys.Fail(Keys.Find("Pixels")->Line, "Pixels must be 1 .. 4096");
    S.SetPixels(Pixels);
    if (const SimKey* K = Keys.Find("Wavelength")) {
        const std::vector<double> C = Keys.Reals("Wavelength");
        if (C.size() != 4) Keys.Fail(K->Line, "Wavelength takes four coefficients C0,C1,C2,C3");
        S.SetWavelength({C[0], C[1], C[2], C[3]});
    }
    if (const SimKey* K = Keys.Find("Light")) {
        SimLight L;
        std::vector<std::string> Parts;
        std::string_view Rest = K->Value;
        // Cuts at each colon and leaves the last piece in Rest: "blackbody:3000:50" gives three
        // parts, "none" gives one.
        for (size_t Colon; (Colon = Rest.find(':')) != std::string_view::npos; Rest.remove_prefix(Colon + 1))
            Parts.emplace_back(Rest.substr(0, Colon));
        Parts.emplace_back(Rest);
        // Zero says whether 0 is accepted: a rate may be 0, but the temperature is later a
        // divisor.
        const auto Positive = [&](const std::string& Text, bool Zero) {
            double V = 0;
            if (!SimParseReal(Text, V) || V < 0 || (!Zero && V == 0))
                Keys.Fail(K->Line, "bad number \"" + Text + "\" in Light");
            return V;
        };
        if (Parts.size() == 1 && Lower(Parts[0], "none")) {
            L.Type = SimLight::None;
        } else if (Parts.size() == 2 && Lower(Parts[0], "flat")) {
            L.Type = SimLight::Flat;
            L.Rate = Positive(Parts[1], true);
        } else if (Parts.size() == 3 && Lower(Parts[0], "blackbody")) {
            L.Type = SimLight::Blackbody;
            L.Temperature = Positive(Parts[1], false);
            L.Rate = Positive(Parts[2], true);
        } else {
            Keys.Fail(K->Line, "Light is none, flat:<rate> or blackbody:<K>:<peak rate>");
        }
        S.SetLight(L);
    }
    S.SetDarkRate(Keys.Real("DarkRate", 0, 1e9, 1.0));
    S.SetOffset(Keys.Real("Offset", 0, 65535, 500.0));
    S.SetNoise(Keys.Real("Noise", 0, 65535, 0.0));
    // Goes through the device, not S, so the seed survives a power cycle.
    Dev->SetSeed(Keys.Number("Seed", 0xFFFFFFFF, 1));
    Dev->SetInputs(static_cast<uint8_t>(Keys.Number("Inputs", 7, 0)));
    if (const SimKey* K = Keys.Find("ADCText")) Dev->SetADCText(K->Value);
    Dev->I2C().ApplyKeys(Keys);
    return Dev;
}

}  // namespace

std::shared_ptr<SimDevice> SimLumoDevice::Lumo7FromKeys(const SimKeys& Keys) {
    return FromKeys(Keys, SimLumoModel::LUMO7);
}

std::shared_ptr<SimDevice> SimLumoDevice::Lumo5FromKeys(const SimKeys& Keys) {
    return FromKeys(Keys, SimLumoModel::LUMO5);
}

}  // namespace sim::usb
