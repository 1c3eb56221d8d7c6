/*
 * Drives the LUMO7 and LUMO5 spectrometers over USB by vendor requests: it loads firmware, sends
 * the measurement configuration and handles the digital lines. Most operations send a request and
 * then call CheckError, which fetches the device's status and turns a nonzero one into an
 * exception. UpdateConfigurationData fills ConfigData through FillAndSend, and DoVR_Init transmits
 * it as a block of bytes. The LUMO5 class inherits this path and differs in its mode number, its
 * firmware check and its analogue reading. Firmware has to be running before the other requests
 * make sense.
 */
#include "usb/Lumo7IfeHardware.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "usb/UsbResult.h"
#include "usb/UsbLogTexts.h"
#include "usb/firmware/FirmwareRecords.h"
#include "usb/firmware/Lumo7CTFW.h"
#include "usb/zkMacUSBDevices.h"

namespace lumo {

namespace {

constexpr uint16_t VendorID = 0x1102;
constexpr uint16_t RecordId = 0x0BCB;
constexpr uint16_t ClockDivider = 8000;
// USB device class reported by a controller that has no firmware loaded yet.
constexpr uint8_t ClassNoFirmware = 0xFF;
// First ident word of a LUMO5 whose own firmware is running; any other value makes LoadFirmware
// download it.
constexpr uint16_t IdentLumo5 = 6;

// Low byte first, whatever the byte order of the host: 0x0BCB is stored as CB 0B.
void Put16(uint8_t* P, uint16_t V) {
    P[0] = static_cast<uint8_t>(V);
    P[1] = static_cast<uint8_t>(V >> 8);
}

void Put32(uint8_t* P, uint32_t V) {
    Put16(P, static_cast<uint16_t>(V));
    Put16(P + 2, static_cast<uint16_t>(V >> 16));
}

uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

}  // namespace

// Writes each field at its fixed offset, so the block does not depend on how the compiler pads the
// structure. Inside this method RecordId and ClockDivider mean the fields, not the constants
// above, so they must be filled in beforehand, as FillAndSend does. The last write ends at byte
// 36, and Size must not be smaller.
std::array<uint8_t, TVR_ConfigData::Size> TVR_ConfigData::Bytes() const {
    std::array<uint8_t, Size> B{};
    Put16(&B[0], RecordId);
    Put16(&B[2], Mode);
    Put16(&B[4], ClockDivider);
    Put16(&B[6], IntTimeCounts);
    Put16(&B[8], IntTimeMinCounts);
    Put16(&B[10], Accumulations);
    B[12] = FlashEnable;
    B[13] = FlashMode;
    Put16(&B[14], Word14);
    Put16(&B[16], Word16);
    Put16(&B[18], Word18);
    Put16(&B[20], Word20);
    Put16(&B[22], Pixels);
    Put32(&B[24], AcqTimeout);
    Put32(&B[28], Timeout);
    B[32] = FEEType;
    B[33] = SensorType;
    Put16(&B[34], Word34);
    return B;
}

bool TLumoUSBHardwareClass::IsCorrectDeviceType(const TzkUSBDeviceInfo& Info) const {
    return Info.VendorID == VendorID && Info.ProductID == ProductID;
}

// --- TLUMO7USBHardware ---------------------------------------------------------------------

const TLumoUSBHardwareClass* TLUMO7USBHardware::StaticClass() {
    static const TLumoUSBHardwareClass Class("TLUMO7USBHardware", TSpectrometerUSBDevice::StaticClass(),
                                             NewUSBDevice<TLUMO7USBHardware>, 0x0476);
    return &Class;
}

void TLUMO7USBHardware::Init() {
    TSpectrometerUSBDevice::Init();
    PartType = ptFX2;
    SetTimeout(1000, 0);
}

// Length is the room in Buffer, Needed the fewest bytes that make a usable answer. CheckError, for
// instance, offers 12 bytes and needs 2, so a reply of 2 passes and one of 1 raises an exception.
void TLUMO7USBHardware::VendorIn(uint8_t Request, uint16_t Value, uint16_t Index, void* Buffer,
                                 uint32_t Length, uint32_t Needed) {
    VendorRequest(Request, Value, Index, kUSBIn, Buffer, Length);
    // A short answer would otherwise read as zeros, which mean success.
    if (LastTransferred() < Needed)
        throw EzkUSBException(
            Format("Error sending DeviceReqest %.2x! Returned %.4x", {Request, usb::kUsbUnderrun}));
}

void TLUMO7USBHardware::CheckError() {
    LastError = 0;
    uint8_t Status[12] = {};
    VendorIn(0xDB, 0, 0, Status, sizeof Status, 2);
    const uint16_t S = Get16(Status);
    switch (S) {
        case 0:
            return;
        case 0x66:
            throw Exception("USB-LUMO Error DACQERROR_TIMEOUT_RWS_NODATA", ErrorTimeoutNoData);
        case 0x71:
            throw Exception("USB-LUMO Error DACQERROR_TIMEOUT_EXT_TRIGG", ErrorTriggerTimeout);
        default:
            // Other status values are moved below -2000 to keep them apart from the driver's own
            // codes: status 5 becomes -2005.
            LastError = -2000 - S;
            throw Exception(Format("USB-LUMO Error %d", {LastError}), LastError);
    }
}

void TLUMO7USBHardware::ReadFirmwareIdent() {
    uint8_t Ident[TVR_FWIdentData::Size] = {};
    VendorIn(0xDC, 0, 0, Ident, sizeof Ident, 2);
    // Just the first word is sure to have arrived. Words the device did not send read 0 from the
    // cleared buffer.
    for (size_t I = 0; I < FirmwareIdent.Words.size(); ++I) FirmwareIdent.Words[I] = Get16(Ident + 2 * I);
}

void TLUMO7USBHardware::GetFirmwareID() { ReadFirmwareIdent(); }

// Extra time in ms that sensor type 10 needs, in proportion to its pixels: 512 pixels give 2048 /
// 750, about 2.73 ms. FillAndSend adds it to both times before converting them to counts.
Extended TLUMO7USBHardware::GetBlindTime() const {
    return ConfigData.SensorType == 10 ? ConfigData.Pixels * 4 / Extended(750) : 0;
}

bool TLUMO7USBHardware::GetInGaAs() const {
    return ForceInGaAs || ConfigData.SensorType == 4 || ConfigData.SensorType == 10;
}

void TLUMO7USBHardware::UpdateConfigurationData(bool ModeFlag, uint16_t Accumulations,
                                                uint32_t IntTimeMin, uint32_t IntegrationTime,
                                                uint16_t /*Delay*/, uint32_t Timeout) {
    FillAndSend(1, ModeFlag, Accumulations, IntTimeMin, IntegrationTime, Timeout);
}

void TLUMO7USBHardware::FillAndSend(uint16_t Mode, bool ModeFlag, uint16_t Accumulations,
                                    uint32_t IntTimeMin, uint32_t IntegrationTime,
                                    uint32_t Timeout) {
    // The flag overrides the mode passed in, so the difference between LUMO7 (1) and LUMO5 (3)
    // matters just for calls without it.
    if (ModeFlag) Mode = GetInGaAs() ? 5 : 9;
    const Extended T = Round(Extended(LIFCLOCKFREQ) / ClockDivider);
    // Counts are a 16-bit word on the wire: a time past it would silently become a short one.
    const auto Counts = [&](uint32_t Time) {
        const int64_t C = Round(T * (Extended(Time) + GetBlindTime()) / 1000);
        if (C > 0xFFFF) RaiseIntegrationTimeOutOfRange(Time);
        // The count goes out negated in 16 bits. If T were 6000 counts per second, 100 ms without
        // blind time would be 600 counts, sent as 65536 - 600 = 64936.
        return static_cast<uint16_t>(-static_cast<uint16_t>(C));
    };
    // Both counts are worked out before ConfigData is touched, so a time out of range leaves the
    // previous configuration intact.
    const uint16_t IntTimeCounts = Counts(IntegrationTime);
    const uint16_t IntTimeMinCounts = Counts(IntTimeMin);

    TVR_ConfigData& D = ConfigData;
    D.ClockDivider = ClockDivider;
    D.RecordId = RecordId;
    D.Mode = Mode;
    D.Accumulations = Accumulations;
    D.Word20 = 1;
    D.Word14 = 0;
    D.Word16 = 1;
    D.Word18 = 1;
    D.IntTimeCounts = IntTimeCounts;
    D.IntTimeMinCounts = IntTimeMinCounts;
    // Leaves ample room over the scan itself: 250 ms with 1024 pixels gives (250 + 100 + 10) * 2 =
    // 720. The pixel share is an integer division.
    D.AcqTimeout = (IntegrationTime + 100 + D.Pixels / 100) * 2;
    D.Timeout = Timeout;
    DoVR_Init();
}

void TLUMO7USBHardware::DoVR_Init() {
    // Tells the device whether the integration time differs from the last one it accepted.
    // LastIntegrationCounts is updated after CheckError has passed, so a rejected block is marked
    // as changed again when it is resent.
    const uint16_t Changed = ConfigData.IntTimeCounts != LastIntegrationCounts ? 1 : 0;
    std::array<uint8_t, TVR_ConfigData::Size> Block = ConfigData.Bytes();
    VendorRequest(0xD1, Changed, static_cast<uint16_t>(ConfigData.Pixels / 100 + 100), kUSBOut,
                  Block.data(), Block.size());
    CheckError();
    LastIntegrationCounts = ConfigData.IntTimeCounts;
}

void TLUMO7USBHardware::LoadFirmware(std::span<const uint8_t> Image) {
    // Part of an image would leave the controller dead: check the whole walk first.
    for (std::span<const uint8_t> Checked : {std::span<const uint8_t>(A3LOADER), Image}) {
        const TFirmwareFigures F = MeasureFirmware(Checked);
        if (F.End == TFirmwareWalkEnd::RecordPastEnd)
            throw EzkUSBException(
                Format("Firmware record at offset %d runs past the image", {int64_t(F.EndOffset)}));
    }
    const auto UploadImage = [this](std::span<const uint8_t> Records) {
        TFirmwareRecordWalk Walk(Records);
        TFirmwareRecord R;
        while (Walk.NextData(R))
            Upload(R.Address, R.Data.data(), static_cast<uint16_t>(R.Data.size()));
    };
    // Keeps the interface held for the whole sequence and gives it up on leaving the function,
    // also when an upload throws.
    const TInterfaceHold Held(*this);
    Debug(LUMO_LOG_LOADING_FIRMWARE);
    // The loader goes into internal memory while the controller is held in reset, and starts when
    // the reset is released.
    UploadMode = internalOnly;
    HoldReset();
    UploadImage(A3LOADER);
    ReleaseReset();
    // The external part of the image is sent while the loader runs. It has to precede the next
    // reset, which stops the loader.
    UploadMode = skipInternal;
    UploadImage(Image);
    HoldReset();
    // Now the internal part replaces the loader, again in reset, and the final release starts the
    // new firmware.
    UploadMode = skipExternal;
    UploadImage(Image);
    ReleaseReset();
}

void TLUMO7USBHardware::LoadFirmware() {
    // A placeholder holds no device yet; its Open then fails as any open without a device does.
    if (DeviceInterface() && GetDeviceClass() == ClassNoFirmware) {
        LoadFirmware(FWLUMO7SW);
        FirmwareState = fsNormal;
        // The open handle belongs to the device as it was before the download, so it is dropped
        // before the base class carries on.
        Close();
    }
    TSpectrometerUSBDevice::LoadFirmware();
}

// Swaps the firmware when the loaded one does not suit the trigger mode; a matching state costs no
// download. FirmwareState changes after the download, so if that throws, the next call tries
// again.
void TLUMO7USBHardware::CheckAndLoadFirmware(bool Triggered) {
    if (Triggered && FirmwareState != fsTriggered) {
        LoadFirmware(FWLUMO7TRG);
        FirmwareState = fsTriggered;
    } else if (!Triggered && FirmwareState != fsNormal) {
        LoadFirmware(FWLUMO7SW);
        FirmwareState = fsNormal;
    }
}

bool TLUMO7USBHardware::GetDigitalIn(int16_t Port) {
    if (Port < 1 || Port > 3)
        throw Exception(Format("GetDigitalIn invalid port %d", {Port}), ErrorOutOfRange);
    uint8_t Inputs = 0;
    VendorIn(0xD4, 0xFFFF, 0, &Inputs, 1, 1);
    CheckError();
    // Ports count from 1, bits from 0: with Inputs = 6 (binary 110), port 1 reads false and ports
    // 2 and 3 read true.
    return ((Inputs >> (Port - 1)) & 1) != 0;
}

bool TLUMO7USBHardware::GetDigitalOut(int16_t Pin) {
    if (Pin < 1 || Pin > 4)
        throw Exception(Format("GetDigitalOut: Invalid Pin %d", {Pin}), ErrorOutOfRange);
    const uint16_t Mask = DIGITALOUTMASK[Pin - 1];
    // Answered from the remembered state without asking the device. Comparing with the whole mask
    // means that a mask of several bits needs all of them set.
    return (DigitalOutState & Mask) == Mask;
}

void TLUMO7USBHardware::SetDigitalOut(int16_t Pin, bool Value) {
    if (Pin < 1 || Pin > 4)
        throw Exception(Format("SetDigitalOut: Invalid Pin %d", {Pin}), ErrorOutOfRange);
    const uint16_t Mask = DIGITALOUTMASK[Pin - 1];
    // The request carries all outputs at once, so the other pins are taken from the remembered
    // state. With state 0x01 and a mask of 0x04, switching on sends 0x05 and switching off sends
    // 0x01.
    const auto State = static_cast<uint16_t>(Value ? DigitalOutState | Mask : DigitalOutState & ~Mask);
    VendorRequest(0xD3, 0, State, kUSBOut, nullptr, 0);
    // Stored once the request has gone out: a failed transfer keeps the old state, while an error
    // reported by CheckError leaves the new one in place.
    DigitalOutState = State;
    CheckError();
}

// --- TLUMO5USBHardware ---------------------------------------------------------------------

const TLumoUSBHardwareClass* TLUMO5USBHardware::StaticClass() {
    static const TLumoUSBHardwareClass Class("TLUMO5USBHardware", TLUMO7USBHardware::StaticClass(),
                                             NewUSBDevice<TLUMO5USBHardware>, 0x0478);
    return &Class;
}

void TLUMO5USBHardware::LoadFirmware() {
    if (DeviceInterface()) ReadFirmwareIdent();
    // The ident word decides here, not the USB class as for the LUMO7, so a LUMO5 running some
    // other firmware also gets its own image.
    if (DeviceInterface() && FirmwareIdent.Words[0] != IdentLumo5) {
        LoadFirmware(FWLUMO5);
        FirmwareState = fsNormal;
        Close();
    }
    // The handle held still shows the old descriptor's class 0xFF, so the LUMO7 step would
    // download its firmware into a LUMO5.
    TSpectrometerUSBDevice::LoadFirmware();
}

double TLUMO5USBHardware::GetADCValue(int32_t /*Channel*/) {
    char Text[256] = {};
    VendorRequest(0xE3, 0, 0x8E, kUSBIn, Text, sizeof Text);
    const size_t Received = std::min<size_t>(LastTransferred(), sizeof Text);
    // The answer is text that may lack a terminator, so its length is limited to the bytes
    // received.
    const std::string_view Answer(Text, strnlen(Text, Received));
    Extended Value = 0;
    // The text holds hundredths: "2350" gives 23.5. An answer that is not a number yields -99.99,
    // which callers have to recognise as no reading.
    if (!TryStrToFloat(Answer, Value)) Value = -9999.0;
    return static_cast<double>(Value) / 100.0;
}

// Deliberately does nothing: the inherited version would download LUMO7 images, while the LUMO5
// uses one image with and without a trigger.
void TLUMO5USBHardware::CheckAndLoadFirmware(bool) {}

void TLUMO5USBHardware::UpdateConfigurationData(bool ModeFlag, uint16_t Accumulations,
                                                uint32_t IntTimeMin, uint32_t IntegrationTime,
                                                uint16_t /*Delay*/, uint32_t Timeout) {
    FillAndSend(3, ModeFlag, Accumulations, IntTimeMin, IntegrationTime, Timeout);
}

void RegisterLumoUSBHardware() {
    USBDevices()->AddClass(TLUMO7USBHardware::StaticClass());
    USBDevices()->AddClass(TLUMO5USBHardware::StaticClass());
}

}  // namespace lumo
