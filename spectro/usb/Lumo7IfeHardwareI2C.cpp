// The I2C side of the interface-electronics transport: transfers and EEPROM access, the filter
// controller's record, commands and state, the hardware information and the LUMO7's ADC.
#include "usb/Lumo7IfeHardware.h"

#include <algorithm>
#include <cstring>

#include "rtl/Format.h"
#include "rtl/Timing.h"
#include "usb/UsbLogTexts.h"

namespace lumo {

namespace {

// EEPROM address byte: above 0x80 a device with two-byte memory addresses.
bool WordAddressed(uint8_t DevAddr) { return DevAddr > I2CWordAddressFlag; }
// 0xD0 becomes device 0x50 with two-byte memory addresses, while 0x50 itself passes unchanged and
// is addressed with one byte.
uint8_t DeviceOf(uint8_t DevAddr) {
    return WordAddressed(DevAddr) ? static_cast<uint8_t>(DevAddr & 0x7F) : DevAddr;
}

}  // namespace

bool TLUMO7USBHardware::I2CTransfer(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes,
                                    uint16_t Length, uint16_t Index) {
    const bool Write = Modes.Contains(i2cdmWrite);
    // The high byte of wValue carries direction and indexing, the low byte the device address
    // shifted left by one. An indexed read of device 0x29 gives command 0x21 and address byte
    // 0x52, so wValue is 0x2152; a plain write to it gives 0x1052.
    const uint8_t Command = static_cast<uint8_t>((Write ? 0x10 : 0x20) | (Modes.Contains(i2cdmIndexed) ? 1 : 0));
    const auto Value = static_cast<uint16_t>(Command << 8 | ((DevAddr * 2) & 0xFF));
    if (Write)
        VendorRequest(0xD8, Value, Index, kUSBOut, Buffer, Length);
    else
        VendorIn(0xD8, Value, Index, Buffer, Length, Length);
    // A request that went through is not enough: the device status is read after each transfer and
    // an error status raises, so this method never returns false.
    CheckError();
    return true;
}

bool TLUMO7USBHardware::I2COperation(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes,
                                     uint16_t Length, uint16_t SubAddress) {
    // wIndex carries both in one byte each: more would go to another length or address.
    if (Length > 0xFF)
        throw Exception(Format("I2COperation: invalid length %d", {Length}), ErrorOutOfRange);
    if (SubAddress > 0xFF)
        throw Exception(Format("I2COperation: invalid sub-address %d", {SubAddress}), ErrorOutOfRange);
    // A length of 8 at sub-address 0xA0 travels as wIndex 0x08A0.
    return I2CTransfer(DevAddr, Buffer, Modes, Length, static_cast<uint16_t>(Length << 8 | SubAddress));
}

void TLUMO7USBHardware::CheckI2CRange(uint8_t DevAddr, uint16_t Address, uint16_t Length) const {
    // Two-byte devices receive their memory address as data, so the limit does not bind them.
    // Length 0 has no last byte: at address 0 the subtraction below would wrap to 0xFFFFFFFF and
    // raise.
    if (WordAddressed(DevAddr) || Length == 0) return;
    // Summed in 32 bits so that the end cannot wrap. 32 bytes from 0xF0 end at 0x10F, which the
    // LUMO7 limit of 0xFF refuses and the LUMO5 limit of 0xFFFF lets pass.
    const uint32_t Last = uint32_t{Address} + Length - 1;
    if (Last > I2CSubAddressLimit())
        throw Exception(Format("I2COperation: invalid sub-address %d", {int64_t{Last}}), ErrorOutOfRange);
}

bool TLUMO7USBHardware::ReadI2CEProm(uint8_t DevAddr, void* Buffer, uint16_t Address, uint16_t Length,
                                     uint16_t ChunkSize) {
    if (ChunkSize > I2CChunkMax) throw Exception("ChunkSize too big!");
    const bool Word = WordAddressed(DevAddr);
    const uint8_t Device = DeviceOf(DevAddr);
    uint16_t Chunk = DevAddr == I2CControllerAddress ? 8 : ChunkSize;
    // A two-byte-address device continues where its counter stands, and a chunk of odd length
    // reads one byte more than it copies: only the last chunk may be odd.
    if (Word && Chunk % 2 == 1) ++Chunk;
    // Tested after the controller's own size is put in, so a caller may pass 0 for the controller.
    // With a chunk of 0 the loop below would never advance.
    if (Chunk == 0 && Length > 0) throw Exception("ChunkSize too small!");
    CheckI2CRange(DevAddr, Address, Length);

    auto* Out = static_cast<uint8_t*>(Buffer);
    std::array<uint8_t, I2CChunkMax> Work{};
    uint32_t Done = 0;
    // Sets the device's address counter, high byte first; the reads that follow carry no address
    // and rely on it.
    if (Word && Length > 0) {
        uint8_t At[2] = {static_cast<uint8_t>(Address >> 8), static_cast<uint8_t>(Address)};
        if (!I2COperation(Device, At, {i2cdmWrite}, 2, 0)) return false;
    }
    while (Done < Length) {
        const auto N = static_cast<uint16_t>(std::min<uint32_t>(Chunk, Length - Done));
        // The padding byte lands in Work and is not copied, so the caller's buffer needs only
        // Length bytes. The 25-byte controller record is read as 8, 8, 8 and then N = 1 with M =
        // 2. I2CChunkMax is even, so M never outgrows Work.
        const auto M = static_cast<uint16_t>(N + N % 2);  // transfers are always even
        const bool Read = Word ? I2COperation(Device, Work.data(), {}, M, 0)
                               : I2COperation(Device, Work.data(), {i2cdmIndexed}, M,
                                              static_cast<uint16_t>(Address + Done));
        if (!Read) return false;
        std::memcpy(Out + Done, Work.data(), N);
        Done += N;
    }
    return true;
}

bool TLUMO7USBHardware::WriteI2CEProm(uint8_t DevAddr, const void* Buffer, uint16_t Address,
                                      uint16_t Length, uint16_t /*ChunkSize*/) {
    const bool Word = WordAddressed(DevAddr);
    const uint8_t Device = DeviceOf(DevAddr);
    const uint16_t Chunk = Word ? 4 : (DevAddr == I2CControllerAddress ? 8 : I2CChunkMax);
    CheckI2CRange(DevAddr, Address, Length);

    const auto* In = static_cast<const uint8_t*>(Buffer);
    std::array<uint8_t, I2CChunkMax + 2> Work{};
    uint32_t Done = 0;
    while (Done < Length) {
        const auto N = static_cast<uint16_t>(std::min<uint32_t>(Chunk, Length - Done));
        const auto At = static_cast<uint16_t>(Address + Done);
        if (Word) {
            Work[0] = static_cast<uint8_t>(At >> 8);
            Work[1] = static_cast<uint8_t>(At);
            std::memcpy(Work.data() + 2, In + Done, N);
            // Address and data share one transfer of at most 2 + 4 bytes. The result is not tested
            // because a failure raises; the chunks before it stay written.
            I2COperation(Device, Work.data(), {i2cdmWrite}, static_cast<uint16_t>(N + 2), 0);
        } else {
            std::memcpy(Work.data(), In + Done, N);
            I2COperation(Device, Work.data(), {i2cdmWrite, i2cdmIndexed}, N, At);
            // The EEPROM's write cycle.
            Sleep(10);
        }
        Done += N;
    }
    return true;
}

void TLUMO7USBHardware::ControllerCommand(uint8_t Command) {
    I2COperation(I2CControllerAddress, &Command, {i2cdmWrite}, 1, 0);
}

uint32_t TLUMO7USBHardware::CheckConfig() const { return ControllerConfig.ComputeCRC(); }

bool TLUMO7USBHardware::GetControllerConfigValid() const { return CheckConfig() == ControllerConfig.CRC; }

void TLUMO7USBHardware::SetHasControllerConfig(bool Value) { ControllerConfig.CRC = Value ? CheckConfig() : 0; }

void TLUMO7USBHardware::LoadControllerConfig() {
    Debug(LUMO_LOG_LOADING_CONTROLLER_CONFIG);
    ControllerConfig = {};

    // A controller may sleep through the first transfer: wake it, ignoring what fails.
    const uint32_t Old = SetTimeout(10000, 0);
    try {
        uint8_t Wake[2];
        ReadI2CEProm(I2CControllerAddress, Wake, ControllerConfigAddress, sizeof Wake, I2CChunkMax);
    } catch (const Exception&) {
    }
    try {
        ControllerCommand(ControllerWake);
    } catch (const Exception&) {
    }
    SetTimeout(Old, 0);

    bool Loaded = false;
    try {
        TI2CControllerConfig::TBytes Bytes{};
        ReadI2CEProm(I2CControllerAddress, Bytes.data(), ControllerConfigAddress, Bytes.size(), 8);
        ControllerCommand(ControllerWake);
        TI2CControllerConfig Config = TI2CControllerConfig::FromEEProm(Bytes);
        // Set before the record is judged, so the controller type follows the version that was
        // read even when the record is rejected below.
        FilterControllerType = ControllerTypeOf(Config.Version);
        // An empty record needs its own test, since the CRC is compared only for versions above
        // 0x100.
        if (Config.Version == 0 && Config.ConfigFlags == 0)
            throw Exception("Firmware version without config record");
        if (Config.Version > 0x100 && Config.ComputeCRC() != Config.CRC) throw Exception("Firmware crc32 Invalid");
        // Must follow the CRC test, because the CRC covers this byte too. It limits the serial to
        // 16 characters.
        Config.Serial.back() = '\0';
        ControllerConfig = Config;
        SetSerialNumber(ControllerConfig.SerialText());
        Loaded = true;
    } catch (const Exception&) {
    }
    if (!Loaded) {
        SetSerialNumber(LUMO_USB_UNKNOWN_SERIAL);
        // SetSerialNumber also writes into ControllerConfig, so resetting here leaves the held
        // record's serial field empty while the device object keeps the placeholder text.
        ControllerConfig = {};
        ControllerConfig.Version = 1;
        ControllerConfig.ConfigFlags = 8;
    }
    // SetSerialNumber cleared the CRC on either path. Storing it again marks a record as held, the
    // fallback included, so that Open does not repeat the load.
    SetHasControllerConfig(true);

    try {
        GetHardwareInformation();
    } catch (const Exception&) {
    }
    try {
        VendorRequest(0xD9, 15, 0, kUSBOut, nullptr, 0);
        CheckError();
    } catch (const Exception&) {
    }
}

void TLUMO7USBHardware::UpdateI2CControllerConfig() {
    // Must precede ToEEProm, which copies the CRC field as it stands. The 25 bytes then fill 0xA0
    // to 0xB8 in four writes of 8, 8, 8 and 1.
    SetHasControllerConfig(true);
    const TI2CControllerConfig::TBytes Bytes = ControllerConfig.ToEEProm();
    WriteI2CEProm(I2CControllerAddress, Bytes.data(), ControllerConfigAddress, Bytes.size(), I2CChunkMax);
    ControllerCommand(ControllerConfigWritten);
}

void TLUMO7USBHardware::GetHardwareInformation() {
    std::array<uint8_t, HardwareBlockSize> Block{};
    ReadI2CEProm(I2CFrontEndEEPromAddress, Block.data(), 0, Block.size(), I2CChunkMax);
    // Without a block the three fields keep their earlier values; otherwise they go out with the
    // next configuration block.
    if (const std::optional<THardwareInformation> Info = ParseHardwareBlock(Block)) {
        ConfigData.FEEType = Info->FEEType;
        ConfigData.SensorType = Info->SensorType;
        ConfigData.Pixels = Info->Pixels;
    }
}

void TLUMO7USBHardware::SetShutter(TShutterState State) {
    // Any state other than ssOn sends the off command.
    ControllerCommand(State == ssOn ? ControllerShutterOn : ControllerShutterOff);
}

// Filter 0 is sent as 1, because command 0 is ControllerWake. Callers must keep Filter below 0x1F:
// that value would give 0x20, which is ControllerShutterOff.
void TLUMO7USBHardware::SetFilter(uint8_t Filter) { ControllerCommand(static_cast<uint8_t>(Filter + 1)); }

void TLUMO7USBHardware::SetStatusLED(bool On) { ControllerCommand(On ? ControllerLEDOn : ControllerLEDOff); }

uint8_t TLUMO7USBHardware::GetI2CControllerState() {
    uint8_t State = 0;
    I2COperation(I2CControllerAddress, &State, {}, 1, 0);
    return State;
}

uint8_t TLUMO7USBHardware::GetI2CControllerAddress() const { return I2CControllerAddress; }

bool TLUMO5USBHardware::I2COperation(uint8_t DevAddr, void* Buffer, Ti2cDeviceModes Modes,
                                     uint16_t Length, uint16_t SubAddress) {
    // Length and sub-address need no check here, as both fit their 16-bit fields: sub-address
    // 0x1A0 goes out as wIndex 0x01A0. The inherited EEPROM methods reach this override through
    // the virtual call, so I2CSubAddressLimit must agree with it.
    return I2CTransfer(DevAddr, Buffer, Modes, Length, SubAddress);
}

void TLUMO7USBHardware::Open() {
    TSpectrometerUSBDevice::Open();
    if (!GetIsOpen() || GetHasControllerConfig()) return;
    // Taken before the load, which overwrites the serial whether it succeeds or falls back.
    const std::string Serial = GetSerialNumber();
    LoadControllerConfig();
    // LoadControllerConfig passes no failure on, so a device that left the bus meanwhile has to be
    // detected here.
    if (DeviceInterface()->Attached()) return;
    // The device left while its record was read, so it told no serial: the object keeps the
    // one it had and reads the record at its next open, and this open fails, so the registry
    // keeps no object of serial -1 beside the device when it comes back.
    SetSerialNumber(Serial);
    Close();
    throw EzkUSBException("MacUSBDevice.Open failed");
}

void TLUMO7USBHardware::SetSerialNumber(const std::string& S) {
    TSpectrometerUSBDevice::SetSerialNumber(S);
    ControllerConfig.SetSerialText(S);
    SetHasControllerConfig(false);
}

double TLUMO7USBHardware::GetADCValue(int32_t Channel) {
    if (Channel < 0 || Channel > 3) throw Exception("GetADCValue", ErrorOutOfRange);
    auto Selected = static_cast<uint8_t>(Channel);
    // The channel number is written first and the conversion read in a second transfer; the result
    // is the second answer byte, 0 to 255. Transfer errors arrive as exceptions, so the substitute
    // values apply only if an I2COperation override returns false.
    if (!I2COperation(I2CExternalADCAddress, &Selected, {i2cdmWrite}, 1, 0)) return 0.0;
    uint8_t Answer[2] = {};
    if (!I2COperation(I2CExternalADCAddress, Answer, {}, sizeof Answer, 0)) return 255.0;
    return Answer[1];
}

}  // namespace lumo
