// A device-memory archive from untrusted memory contents: the header is checked before anything
// is sized by it, the archive read is below 130944 bytes, the zip layer parses it in memory, and
// what was read stores and reads back unchanged with the header's serial field kept.
//
// Input: byte 0 holds flags (bit 0: seal the header with its true CRC, so the fuzzer reaches the
// framing and the zip layer); the rest fills the first bank from address 0, then the second.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/zkZipFile.h"
#include "devices/PrimArchive.h"

using namespace lumo;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Banks {
    std::vector<uint8_t> First = std::vector<uint8_t>(0x10000, 0);
    std::vector<uint8_t> Second = std::vector<uint8_t>(0x10000, 0);

    std::vector<uint8_t>& Of(uint8_t Bank) { return Bank == ArchiveFirstBank ? First : Second; }
    TArchiveMemory Memory() {
        return {
            [this](uint8_t Bank, void* Buffer, uint16_t Address, uint16_t Count) {
                require(Bank == ArchiveFirstBank || Bank == ArchiveSecondBank);
                require(Address + Count <= 0x10000);
                std::copy_n(Of(Bank).begin() + Address, Count, static_cast<uint8_t*>(Buffer));
                return true;
            },
            [this](uint8_t Bank, const void* Buffer, uint16_t Address, uint16_t Count) {
                require(Bank == ArchiveFirstBank || Bank == ArchiveSecondBank);
                require(Address + Count <= 0x10000);
                std::copy_n(static_cast<const uint8_t*>(Buffer), Count, Of(Bank).begin() + Address);
                return true;
            },
        };
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static Banks M;
    std::fill(M.First.begin(), M.First.end(), 0);
    std::fill(M.Second.begin(), M.Second.end(), 0);
    const size_t Memory = std::min<size_t>(size - 1, 0x20000);
    const size_t InFirst = std::min<size_t>(Memory, 0x10000);
    std::copy_n(data + 1, InFirst, M.First.begin());
    std::copy_n(data + 1 + InFirst, Memory - InFirst, M.Second.begin());
    if (data[0] & 1) {
        TI2CAccessoryRecord Header = ProbeArchiveHeader(M.Memory());
        Header.CRC = Header.ComputeCRC();
        const auto Bytes = Header.ToBytes();
        std::copy(Bytes.begin(), Bytes.end(), M.First.begin());
    }

    std::string Archive;
    try {
        Archive = LoadArchive(M.Memory());
    } catch (const Exception& E) {
        require(E.HelpContext() == -60);
        return 0;
    }
    require(Archive.size() < ArchiveLimit);

    TZipFile Zip;
    try {
        TMemoryStream Stream(Archive);
        Zip.LoadFromStream(Stream);
    } catch (const EReadError&) {
    }
    for (int32_t I = 0; I < Zip.GetCount(); ++I) {
        try {
            require(Zip.GetUncompressed(I).size() <= Archive.size() * 1032 + 1024);
        } catch (const Exception&) {
        }
    }

    const TI2CAccessoryRecord Found = ProbeArchiveHeader(M.Memory());
    StoreArchive(M.Memory(), Found, Archive);
    const TI2CAccessoryRecord Stored = ProbeArchiveHeader(M.Memory());
    require(Stored.Serial == Found.Serial && Stored.CRCValid());
    require(LoadArchive(M.Memory()) == Archive);
    return 0;
}
