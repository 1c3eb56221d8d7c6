/*
 * Stores a folder as a zip archive in a device's EEPROM and restores it. A header at address 0 of
 * the first bank describes the archive, whose bytes fill the first bank up to a fixed share and
 * continue at address 0 of the second. Saving probes the header, zips the folder in memory and
 * writes header, data and header again. Loading checks the header before it reads any data. Failed
 * transfers surface as exceptions with a fixed text and code.
 */
#include "devices/PrimArchive.h"

#include <algorithm>

#include "base/zkZipFile.h"
#include "devices/Prim.h"
#include "rtl/Streams.h"

namespace lumo {

namespace {

[[noreturn]] void Fail(const char* Text, int32_t Code) { throw Exception(Text, Code); }

// A transfer whose failure, by answer or by exception, becomes Text.
template <class Transfer>
void Guarded(Transfer&& Call, const char* Text) {
    // Stays false unless the call answers true. Exceptions of types other than Exception pass
    // through unchanged.
    bool Done = false;
    try {
        Done = Call();
    } catch (const Exception&) {
        Fail(Text, ErrorIdentKey);
    }
    if (!Done) Fail(Text, ErrorIdentKey);
}

void WriteBytes(const TArchiveMemory& Memory, uint8_t Bank, uint16_t Address, const void* Data,
                uint32_t Count) {
    // An archive that fits the first bank leaves a count of 0 for the second, which then sees no
    // transfer.
    if (Count == 0) return;
    Guarded([&] { return Memory.Write(Bank, Data, Address, static_cast<uint16_t>(Count)); },
            "Error writing EEProm");
}

void ReadBytes(const TArchiveMemory& Memory, uint8_t Bank, uint16_t Address, void* Data,
               uint32_t Count) {
    if (Count == 0) return;
    Guarded([&] { return Memory.Read(Bank, Data, Address, static_cast<uint16_t>(Count)); },
            "Error reading EEProm");
}

void WriteHeader(const TArchiveMemory& Memory, const TI2CAccessoryRecord& Header) {
    const TI2CAccessoryRecord::TBytes Bytes = Header.ToBytes();
    WriteBytes(Memory, ArchiveFirstBank, 0, Bytes.data(), Bytes.size());
}

}  // namespace

// Checks only that the read succeeds, not the CRC, so a memory that holds no archive yet can still
// be probed before a save.
TI2CAccessoryRecord ProbeArchiveHeader(const TArchiveMemory& Memory) {
    TI2CAccessoryRecord::TBytes Bytes{};
    bool Read = false;
    try {
        Read = Memory.Read(ArchiveFirstBank, Bytes.data(), 0, static_cast<uint16_t>(Bytes.size()));
    } catch (const Exception&) {
    }
    if (!Read) Fail("No 16Bit Addressing EEProm", ErrorIdentKey);
    return TI2CAccessoryRecord::FromBytes(Bytes);
}

void StoreArchive(const TArchiveMemory& Memory, const TI2CAccessoryRecord& Found,
                  std::string_view Archive) {
    if (Archive.size() >= ArchiveLimit) Fail("Archive to large", ErrorDeviceSpace);
    // Starting from the probed header carries over the fields not set below.
    TI2CAccessoryRecord Header = Found;
    Header.RecordVersion = 1;
    Header.HeaderLength = TI2CAccessoryRecord::Size;
    Header.Reserved = 0;
    Header.Start = ArchiveStart;
    Header.Length = 0;
    Header.CRC = 0;
    // Until the last write the memory holds a header that no restore accepts.
    WriteHeader(Memory, Header);
    const auto Length = static_cast<uint32_t>(Archive.size());
    Header.Length = Length;
    // Computed only after Length and the other fields have their final values.
    Header.CRC = Header.ComputeCRC();
    const uint32_t First = std::min(Length, ArchiveFirstBankRoom);
    WriteBytes(Memory, ArchiveFirstBank, ArchiveStart, Archive.data(), First);
    // With 10 bytes more than ArchiveFirstBankRoom, those 10 go to address 0 here.
    WriteBytes(Memory, ArchiveSecondBank, 0, Archive.data() + First, Length - First);
    WriteHeader(Memory, Header);
}

std::string LoadArchive(const TArchiveMemory& Memory) {
    const TI2CAccessoryRecord Header = ProbeArchiveHeader(Memory);
    const uint64_t Length = Header.Length;
    const uint64_t First = std::min<uint64_t>(Length, ArchiveFirstBankRoom);
    // The sum is 64-bit and cannot wrap. Start 0xFFF0 with 16 bytes ends exactly at 0x10000 and
    // passes; 17 bytes fail.
    if (!Header.CRCValid() || Length >= ArchiveLimit || Header.Start + First > 0x10000)
        Fail("DeviceToDirectory CRC Error", ErrorDeviceChecksum);
    std::string Archive(Length, '\0');
    ReadBytes(Memory, ArchiveFirstBank, static_cast<uint16_t>(Header.Start), Archive.data(),
              static_cast<uint32_t>(First));
    ReadBytes(Memory, ArchiveSecondBank, 0, Archive.data() + First,
              static_cast<uint32_t>(Length - First));
    return Archive;
}

// ---- The device's folder archive ----

namespace {

// The callbacks hold a reference, so the device must outlive the result.
TArchiveMemory MemoryOf(TLumoHardwarePrim& Device) {
    return {
        [&Device](uint8_t Bank, void* Buffer, uint16_t Address, uint16_t Count) {
            return Device.ReadI2CEProm(Bank, Buffer, Address, Count, ArchiveChunkSize);
        },
        [&Device](uint8_t Bank, const void* Buffer, uint16_t Address, uint16_t Count) {
            return Device.WriteI2CEProm(Bank, Buffer, Address, Count, ArchiveChunkSize);
        },
    };
}

}  // namespace

void TLumoHardwarePrim::DirectoryToDevice(const std::string& Folder) {
    const TArchiveMemory Memory = MemoryOf(*this);
    // Probing first makes an unreadable memory fail before the folder is zipped.
    const TI2CAccessoryRecord Found = ProbeArchiveHeader(Memory);
    TMemoryStream Stream;
    TZipFile::ZipDirectoryContents(Stream, Folder, true);
    StoreArchive(Memory, Found, Stream.DataString());
}

void TLumoHardwarePrim::DeviceToDirecotry(const std::string& Folder) {
    // The archive is fully read before unzipping starts, so a failed load leaves the folder
    // untouched.
    TMemoryStream Stream(LoadArchive(MemoryOf(*this)));
    TZipFile::UnZipToDirectory(Stream, Folder);
}

}  // namespace lumo
