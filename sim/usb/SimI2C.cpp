/*
 * Carries out I2C transfers against simulated slaves and sets up the slaves a LUMO has.
 * SimI2CBus::Request decodes a control request into Start, Write, Read and Stop calls on the slave
 * at the address, and each slave keeps its own state between those calls. The filter controller
 * uses that sequence to tell commands, memory access and state reads apart, and passes shutter and
 * filter changes on to the sensor it shares with the device. SimLumoI2C owns the slaves and writes
 * their stored records, either by direct calls or from the keys of a devices-file section.
 */
#include "sim/usb/SimI2C.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "sim/usb/SimDevicesFile.h"
#include "sim/usb/SimSensor.h"

namespace sim::usb {

namespace {

constexpr uint8_t ControllerAddress = 0x29;
constexpr uint8_t FrontEndAddress = 0x50;
constexpr uint8_t ADCAddress = 0x4E;
constexpr uint8_t DeviceMemoryAddress = 0x56;
constexpr uint8_t AccessoryWordAddress = 0x53;
constexpr uint8_t AccessoryAddress = 0x57;
constexpr uint16_t RecordAddress = 0xA0;

// Compares without regard to case. The casts to unsigned char are needed because tolower is
// undefined for negative char values.
bool Same(std::string_view A, std::string_view B) {
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
               return std::tolower(static_cast<unsigned char>(X)) == std::tolower(static_cast<unsigned char>(Y));
           });
}

// Stores the low byte first: 2048 (0x0800) in 2 bytes becomes 00 08.
void PutLE(uint8_t* P, uint32_t V, int Bytes) {
    for (int I = 0; I < Bytes; ++I, V >>= 8) P[I] = static_cast<uint8_t>(V);
}

}  // namespace

// Works bit by bit with the reflected polynomial, starting from all ones and inverting at the end;
// an empty input gives 0.
uint32_t SimCRC32(const uint8_t* Data, size_t Length) {
    uint32_t C = 0xFFFFFFFF;
    for (size_t I = 0; I < Length; ++I) {
        C ^= Data[I];
        for (int K = 0; K < 8; ++K) C = C & 1 ? (C >> 1) ^ 0xEDB88320 : C >> 1;
    }
    return ~C;
}

// ---- EEPROM ----

SimI2CEeprom::SimI2CEeprom(bool WordAddress, uint8_t Erased)
    : FWordAddress(WordAddress), FMemory(WordAddress ? 0x10000 : 0x100, Erased) {}

bool SimI2CEeprom::Start(bool Read) {
    // A read expects no address bytes and leaves the pointer where the last transfer put it, which
    // is how a write of the address followed by a repeated start selects what is read.
    FAddressBytes = Read ? 0 : (FWordAddress ? 2 : 1);
    return true;
}

bool SimI2CEeprom::Write(uint8_t Byte) {
    if (FAddressBytes > 0) {
        // With two address bytes, 0x12 then 0x34 sets the pointer to 0x1200 and then 0x1234. The
        // first byte replaces the whole old pointer.
        if (FWordAddress && FAddressBytes == 2)
            FPointer = uint32_t{Byte} << 8;
        else if (FWordAddress)
            FPointer |= Byte;
        else
            FPointer = Byte;
        --FAddressBytes;
        return true;
    }
    // Checked after the address bytes, so a protected memory can still be addressed for reading.
    if (FProtected) return false;
    FMemory[FPointer] = Byte;
    // The memory size is the modulus: in the 256-byte part, address 0xFF is followed by 0.
    FPointer = (FPointer + 1) % FMemory.size();
    return true;
}

uint8_t SimI2CEeprom::Read() {
    const uint8_t Byte = FMemory[FPointer];
    FPointer = (FPointer + 1) % FMemory.size();
    return Byte;
}

// ---- Filter controller ----

SimFilterController::SimFilterController(SimSensor* Sensor) : FSensor(Sensor) { PowerOn(); }

// Layout of the 25 bytes: flags and version high byte first at 0 and 2, serial at 4 to 19, a zero
// at 20, CRC low byte first at 21. An empty record is all zeros. The record goes straight into the
// contents, so neither write protection nor the pointer plays a part.
void SimFilterController::WriteRecord(RecordKind Kind, uint16_t ConfigFlags, uint16_t Version,
                                      const std::string& Serial) {
    uint8_t Record[25] = {};
    if (Kind != RecordKind::Empty) {
        Record[0] = static_cast<uint8_t>(ConfigFlags >> 8);
        Record[1] = static_cast<uint8_t>(ConfigFlags);
        Record[2] = static_cast<uint8_t>(Version >> 8);
        Record[3] = static_cast<uint8_t>(Version);
        std::memcpy(Record + 4, Serial.data(), std::min<size_t>(Serial.size(), 16));
        // The CRC is taken with the flags little-endian and the version zeroed.
        uint8_t Covered[21];
        std::memcpy(Covered, Record, 21);
        // Flags 3 stand as 00 03 in the record but enter the CRC as 03 00.
        PutLE(Covered, ConfigFlags, 2);
        Covered[2] = Covered[3] = 0;
        uint32_t CRC = SimCRC32(Covered, sizeof Covered);
        if (Kind == RecordKind::BadCRC) CRC ^= 1;
        PutLE(Record + 21, CRC, 4);
    }
    std::copy(std::begin(Record), std::end(Record), FMemory.Contents().begin() + RecordAddress);
}

void SimFilterController::SetFilterTransmission(const std::array<double, 8>& Factors) {
    FTransmission = Factors;
    DriveSensor();
}

uint8_t SimFilterController::State() const {
    // Shutter off, filter at rest in position 2 gives 0x80 + 0x08 + 0x02 = 0x8A; shutter on while
    // moving to position 0 gives 0xC0. During a move the position bits already show the target.
    return static_cast<uint8_t>((FShutterOn ? 3 : 2) << 6 | (FMoving ? 0 : 8) | FPosition);
}

bool SimFilterController::Start(bool Read) {
    // The refused transfer itself wakes the controller, so a caller that tries again gets through.
    if (FAsleep) {
        FAsleep = false;
        return false;
    }
    if (Read) {
        // FWriting is still set only if no Stop came since the write, so this is a repeated start
        // after at least one byte and reads memory. Any other read returns the state byte.
        FReadFollowed = FWriting && FWritten > 0;
        if (FReadFollowed) FMemory.Start(true);
        return true;
    }
    FWriting = true;
    FWritten = 0;
    FReadFollowed = false;
    FMemory.Start(false);
    return true;
}

bool SimFilterController::Write(uint8_t Byte) {
    // Clearing FWriting keeps Stop from treating the refused transfer as a command.
    if (FWritten == 0 && FRefused == Byte) {
        FWriting = false;
        return false;
    }
    // Whether the first byte is a command or a memory address is known only at Stop, so it is kept
    // here and also given to the EEPROM. A command therefore moves the memory pointer too.
    if (++FWritten == 1) FFirst = Byte;
    return FMemory.Write(Byte);
}

uint8_t SimFilterController::Read() {
    if (FReadFollowed) return FMemory.Read();
    // The test comes before the count: with FSettle 2, the first two reads after a move show it
    // moving and the third shows it in position. Without a value, reads do not end the move.
    if (FMoving && FSettle && FReadsSinceMove >= *FSettle) FMoving = false;
    ++FReadsSinceMove;
    return State();
}

void SimFilterController::Stop() {
    // Exactly one byte and no read after it makes a command; two or more bytes were a memory
    // write, which the EEPROM has already stored.
    if (FWriting && FWritten == 1 && !FReadFollowed) Command(FFirst);
    FWriting = false;
    FReadFollowed = false;
    FWritten = 0;
}

void SimFilterController::Command(uint8_t Byte) {
    // Recorded before decoding, so unknown commands and those a stuck shutter ignores appear in
    // the list as well.
    FCommands.push_back(Byte);
    if (Byte >= 1 && Byte <= 8) {
        const auto Position = static_cast<uint8_t>(Byte - 1);
        // A command for the current position starts no move, so the state byte keeps its
        // in-position bit. Otherwise byte 3, for example, sets position 2 at once and only the
        // moving flag lags behind.
        if (Position != FPosition) {
            FPosition = Position;
            FMoving = true;
            FReadsSinceMove = 0;
        }
    } else if ((Byte == 0x20 || Byte == 0x21) && !FShutterStuck) {
        FShutterOn = Byte == 0x21;
    } else if (Byte == 0x35 || Byte == 0x36) {
        FLEDOn = Byte == 0x36;
    }
    DriveSensor();
}

void SimFilterController::DriveSensor() {
    if (!FSensor) return;
    // The shutter "on" closes the beam for dark measurements.
    FSensor->SetShutterOpen(!FShutterOn);
    // The factor of the new position applies as soon as the command is taken, even while the state
    // byte still reports a move.
    FSensor->SetFilterTransmission(FTransmission[FPosition]);
}

// Resets the volatile state only. Memory, the command list and the configured behaviour (sleep,
// settling, stuck shutter, refused byte, transmission) are kept. The sensor is driven last so that
// it follows the reset shutter and position.
void SimFilterController::PowerOn() {
    FAsleep = FSleepy;
    FShutterOn = false;
    FLEDOn = true;
    FPosition = 0;
    FMoving = false;
    FReadsSinceMove = 0;
    FWriting = false;
    FReadFollowed = false;
    FWritten = 0;
    DriveSensor();
}

// ---- ADC ----

bool SimI2CADC::Start(bool) {
    // Every start resets the count, so each read transfer begins with the channel number again.
    FRead = 0;
    return true;
}

bool SimI2CADC::Write(uint8_t Byte) {
    // Refusing an unknown channel keeps FChannel a valid index for Read.
    if (Byte >= FValues.size()) return false;
    FChannel = Byte;
    return true;
}

// Reads after the second one repeat the value.
uint8_t SimI2CADC::Read() { return FRead++ == 0 ? FChannel : FValues[FChannel]; }

// ---- Bus ----

SimI2CSlave* SimI2CBus::At(uint8_t Address) const {
    const auto It = FDevices.find(Address);
    return It == FDevices.end() ? nullptr : It->second.get();
}

void SimI2CBus::PowerOn() {
    for (auto& [Address, Device] : FDevices) Device->PowerOn();
}

// The high byte of wValue is the command: high nibble 1 writes and 2 reads, low nibble 1 sends the
// sub-address first. So 0x11 writes at a sub-address and 0x20 is a plain read.
uint16_t SimI2CBus::Request(const UsbSetup& Setup, uint8_t* Data, bool WholeSubAddress) {
    const uint16_t Length = Setup.Length;
    const bool In = Setup.IsIn();
    // Cleared before any check, so a request that fails leaves zeros in the caller's buffer.
    if (In && Length > 0) std::memset(Data, 0, Length);
    const uint8_t Command = static_cast<uint8_t>(Setup.Value >> 8);
    const bool Write = (Command & 0xF0) == 0x10;
    const bool Read = (Command & 0xF0) == 0x20;
    const bool Indexed = (Command & 0x0F) == 1;
    // Once the command is known to be a read or a write, Write == In means that it contradicts the
    // direction of the USB request.
    if ((!Write && !Read) || (Command & 0x0E) != 0 || Write == In) return SimI2CStatusBadRequest;
    std::vector<uint8_t> Sub;
    if (WholeSubAddress) {
        // Index 0x0123 is sent as 01 23, index 0x0023 as the single byte 23.
        if (Setup.Index >= 0x100) Sub.push_back(static_cast<uint8_t>(Setup.Index >> 8));
        Sub.push_back(static_cast<uint8_t>(Setup.Index));
    } else {
        // The length has to fit the high byte, so a transfer of 256 bytes or more is refused here.
        if ((Setup.Index >> 8) != Length) return SimI2CStatusBadRequest;
        Sub.push_back(static_cast<uint8_t>(Setup.Index));
    }
    // The low byte of wValue holds the address shifted left by one: 0x52 addresses the device at
    // 0x29.
    SimI2CSlave* Device = At(static_cast<uint8_t>((Setup.Value & 0xFF) >> 1));
    // A read with a sub-address starts as a write, because the sub-address must be sent first. A
    // device that refuses this start gets no Stop.
    if (!Device || !Device->Start(Read && !Indexed)) return SimI2CStatusNack;
    bool Done = true;
    if (Indexed)
        for (const uint8_t Byte : Sub)
            if (!(Done = Device->Write(Byte))) break;
    if (Done && Write)
        for (uint16_t I = 0; I < Length; ++I)
            if (!(Done = Device->Write(Data[I]))) break;
    // The repeated start comes without a Stop in between; after a Stop, the controller would take
    // the sub-address for a command and answer with its state.
    if (Done && Read && Indexed) Done = Device->Start(true);
    if (Done && Read)
        for (uint16_t I = 0; I < Length; ++I) Data[I] = Device->Read();
    // Also reached after a refused byte, since the first Start was acknowledged. Bytes stored
    // before the refusal stay stored.
    Device->Stop();
    return Done ? 0 : SimI2CStatusNack;
}

// ---- The devices of a LUMO ----

SimLumoI2C::SimLumoI2C(SimSensor& Sensor, bool HasADC)
    : FSensor(Sensor),
      FController(std::make_shared<SimFilterController>(&Sensor)),
      FFrontEnd(std::make_shared<SimI2CEeprom>(false)),
      FDeviceMemory(std::make_shared<SimI2CEeprom>(false, 0)) {
    // The controller's memory starts out as 0xFF, so the empty record has to be written as zeros
    // explicitly.
    FController->WriteRecord(SimFilterController::RecordKind::Empty, 0, 0, "");
    FBus.Attach(ControllerAddress, FController);
    FBus.Attach(DeviceMemoryAddress, FDeviceMemory);
    // This call also attaches the front-end EEPROM to the bus.
    SetHardwareBlock(HardwareBlock::Present, 11, 23, static_cast<uint16_t>(Sensor.Pixels()));
    if (HasADC) {
        FADC = std::make_shared<SimI2CADC>();
        FBus.Attach(ADCAddress, FADC);
    }
}

SimI2CEeprom* SimLumoI2C::AccessoryMemory(uint8_t Address) {
    if (Address == AccessoryWordAddress) return FAccessory53.get();
    if (Address == AccessoryAddress) return FAccessory57.get();
    return nullptr;
}

void SimLumoI2C::SetHardwareBlock(HardwareBlock Kind, uint8_t FEEType, uint8_t SensorType, uint16_t Pixels) {
    if (Kind == HardwareBlock::Absent) {
        // Only the bus entry goes; the object stays owned here, so FrontEnd() remains valid and a
        // later call can attach it again.
        FBus.Detach(FrontEndAddress);
        return;
    }
    std::vector<uint8_t>& M = FFrontEnd->Contents();
    std::fill(M.begin(), M.begin() + 64, 0);
    M[0] = 0x01;
    M[6] = FEEType;
    M[16] = SensorType;
    // Without this the pixel count stays 0 from the fill above, which is the NoPixels case.
    if (Kind == HardwareBlock::Present) PutLE(&M[18], Pixels, 2);
    FBus.Attach(FrontEndAddress, FFrontEnd);
}

void SimLumoI2C::SetDeviceSerial(const std::string& Serial) {
    std::vector<uint8_t>& M = FDeviceMemory->Contents();
    // The field has 16 bytes and at most 15 are copied, so at least one NUL ends the text, and no
    // rest of a longer old serial remains.
    std::fill(M.begin() + 8, M.begin() + 24, 0);
    std::copy_n(Serial.begin(), std::min<size_t>(Serial.size(), 15), M.begin() + 8);
}

void SimLumoI2C::SetAccessory(Accessory Kind, const std::optional<std::string>& Serial) {
    // The bus and the member both hold the memory, so both must let go of it. Pointers obtained
    // earlier from AccessoryMemory are not valid after this.
    FBus.Detach(AccessoryWordAddress);
    FBus.Detach(AccessoryAddress);
    FAccessory53.reset();
    FAccessory57.reset();
    if (Kind == Accessory::None) return;
    const bool Word = Kind == Accessory::WordAddress;
    // The two-byte kind has memories at 0x53 and 0x57; the record goes to 0x53, and 0x57 stays
    // erased. The one-byte kind has 0x57 alone and stores the record there.
    FAccessory57 = std::make_shared<SimI2CEeprom>(Word);
    FBus.Attach(AccessoryAddress, FAccessory57);
    if (Word) {
        FAccessory53 = std::make_shared<SimI2CEeprom>(true);
        FBus.Attach(AccessoryWordAddress, FAccessory53);
    }
    if (!Serial) return;
    // Version word 1 and length 36 come first, the serial follows at 8, and the CRC at 32 covers
    // the 32 bytes before it. The serial's limit of 15 leaves a NUL after it.
    uint8_t Record[36] = {};
    PutLE(Record, 1, 2);
    PutLE(Record + 2, 36, 2);
    std::memcpy(Record + 8, Serial->data(), std::min<size_t>(Serial->size(), 15));
    PutLE(Record + 32, SimCRC32(Record, 32), 4);
    std::copy(std::begin(Record), std::end(Record), (Word ? FAccessory53 : FAccessory57)->Contents().begin());
}

const std::vector<std::string_view>& SimI2CKeys() {
    static const std::vector<std::string_view> Keys = {
        "Serial", "ConfigFlags", "ControllerVersion", "ControllerRecord", "FilterSettle", "FilterTransmission",
        "FEEType", "SensorType", "HardwareBlock", "ADC0", "ADC1", "ADC2", "ADC3", "DeviceSerial", "Accessory",
        "AccessorySerial"};
    return Keys;
}

void SimLumoI2C::ApplyKeys(const SimKeys& Keys) {
    // Returns the index of the matching value, which the callers cast to an enum, so each list
    // must keep the order of its enumerators. For example "16bit" gives 1, Accessory::WordAddress.
    const auto Choice = [&](std::string_view Name, std::initializer_list<std::string_view> Values,
                            size_t Default) -> size_t {
        const SimKey* K = Keys.Find(Name);
        if (!K) return Default;
        size_t I = 0;
        std::string List;
        for (const std::string_view V : Values) {
            if (Same(K->Value, V)) return I;
            List += (I++ ? ", " : "") + std::string(V);
        }
        Keys.Fail(K->Line, K->Name + " is one of " + List + ", not \"" + K->Value + "\"");
    };
    const auto Text = [&](std::string_view Name, size_t Max) -> std::optional<std::string> {
        const SimKey* K = Keys.Find(Name);
        if (!K) return std::nullopt;
        if (K->Value.size() > Max)
            Keys.Fail(K->Line, K->Name + " has at most " + std::to_string(Max) + " characters");
        return K->Value;
    };

    const std::optional<std::string> Serial = Text("Serial", 16);
    // Without a ControllerRecord key, a serial makes the record valid and a missing serial leaves
    // it empty.
    const auto Record = static_cast<SimFilterController::RecordKind>(
        Choice("ControllerRecord", {"valid", "badcrc", "empty"}, Serial ? 0 : 2));
    FController->WriteRecord(Record, static_cast<uint16_t>(Keys.Number("ConfigFlags", 0xFFFF, 3)),
                             static_cast<uint16_t>(Keys.Number("ControllerVersion", 0xFFFF, 0x0106)),
                             Serial.value_or(""));
    if (const SimKey* K = Keys.Find("FilterSettle")) {
        if (Same(K->Value, "never"))
            FController->SetFilterSettle(std::nullopt);
        else
            FController->SetFilterSettle(Keys.Number("FilterSettle", 1000000, 0));
    }
    if (const SimKey* K = Keys.Find("FilterTransmission")) {
        const std::vector<double> F = Keys.Reals("FilterTransmission");
        // The count is checked before the copy below, which would overrun the array with more than
        // eight factors.
        if (F.size() != 8 || std::any_of(F.begin(), F.end(), [](double V) { return V < 0 || V > 1; }))
            Keys.Fail(K->Line, "FilterTransmission takes eight factors 0 .. 1");
        std::array<double, 8> Factors{};
        std::copy(F.begin(), F.end(), Factors.begin());
        FController->SetFilterTransmission(Factors);
    }
    // Runs even when none of these keys is present, so the defaults then replace an earlier block.
    SetHardwareBlock(static_cast<HardwareBlock>(Choice("HardwareBlock", {"present", "nopixels", "absent"}, 0)),
                     static_cast<uint8_t>(Keys.Number("FEEType", 0xFF, 11)),
                     static_cast<uint8_t>(Keys.Number("SensorType", 0xFF, 23)),
                     static_cast<uint16_t>(FSensor.Pixels()));
    for (uint8_t Channel = 0; Channel < 4; ++Channel) {
        const std::string Name = "ADC" + std::to_string(Channel);
        const SimKey* K = Keys.Find(Name);
        if (!K) continue;
        // A key for an ADC the device does not have is reported, not ignored.
        if (!FADC) Keys.Fail(K->Line, Name + " needs the external ADC of a LUMO7");
        FADC->SetValue(Channel, static_cast<uint8_t>(Keys.Number(Name, 0xFF, 0)));
    }
    if (const std::optional<std::string> S = Text("DeviceSerial", 15)) SetDeviceSerial(*S);
    const auto Kind = static_cast<Accessory>(Choice("Accessory", {"none", "16bit", "8bit"}, 0));
    const std::optional<std::string> AccessorySerial = Text("AccessorySerial", 15);
    // Without an accessory there is no memory to hold the serial, so the combination is refused.
    if (AccessorySerial && Kind == Accessory::None)
        Keys.Fail(Keys.Find("AccessorySerial")->Line, "AccessorySerial needs an Accessory memory");
    SetAccessory(Kind, AccessorySerial);
}

}  // namespace sim::usb
