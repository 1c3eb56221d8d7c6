// The device-memory folder archive: the framing over two in-memory banks, and the base class's
// DirectoryToDevice / DeviceToDirecotry on a device whose memory is such banks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/CRC32.h"
#include "base/tests/TempFolder.h"
#include "devices/PrimArchive.h"
#include "devices/tests/DeviceTestSupport.h"

namespace lumo::test {
namespace {

using lumo::testing::ReadFile;
using lumo::testing::TempFolder;
using lumo::testing::WriteFile;

// Two 64 KiB banks; transfers may be made to answer False or raise from the n-th on.
struct Banks {
    // The fill value 0xEE makes bytes that were never written recognisable, which the split test
    // uses to find writes beyond the end of the data.
    std::vector<uint8_t> First = std::vector<uint8_t>(0x10000, 0xEE);
    std::vector<uint8_t> Second = std::vector<uint8_t>(0x10000, 0xEE);
    int Writes = 0;
    int Reads = 0;
    std::optional<int> FailWrite;  // writes numbered from 1
    std::optional<int> FailRead;
    bool Raise = false;            // a failure raises instead of answering False

    // An unknown address gives nullptr, which Read and Write answer with False and do not count as
    // a transfer.
    std::vector<uint8_t>* Bank(uint8_t Address) {
        if (Address == ArchiveFirstBank) return &First;
        if (Address == ArchiveSecondBank) return &Second;
        return nullptr;
    }
    // Fails the n-th transfer and all later ones, because the count only grows. The raised code
    // -2099 is foreign to the archive, so a test can see that it is replaced by the archive's own.
    bool Failing(const std::optional<int>& Nth, int Count) const {
        if (!Nth || Count < *Nth) return false;
        if (Raise) throw Exception("transfer refused", -2099);
        return true;
    }
    bool Read(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count) {
        std::vector<uint8_t>* B = Bank(Address);
        if (!B || Failing(FailRead, ++Reads)) return false;
        // The sum is computed as int and cannot wrap at 16 bits. A transfer may end exactly at
        // 0x10000, the end of the bank.
        EXPECT_LE(Start + Count, 0x10000);
        std::copy_n(B->begin() + Start, Count, static_cast<uint8_t*>(Buffer));
        return true;
    }
    bool Write(uint8_t Address, const void* Buffer, uint16_t Start, uint16_t Count) {
        std::vector<uint8_t>* B = Bank(Address);
        if (!B || Failing(FailWrite, ++Writes)) return false;
        EXPECT_LE(Start + Count, 0x10000);
        std::copy_n(static_cast<const uint8_t*>(Buffer), Count, B->begin() + Start);
        return true;
    }
    // The two functions keep a pointer to this object, so it must stay alive and in place while
    // they are used. A copied Banks needs its own Memory() call, or the transfers would go to the
    // original.
    TArchiveMemory Memory() {
        return {[this](uint8_t A, void* B, uint16_t S, uint16_t C) { return Read(A, B, S, C); },
                [this](uint8_t A, const void* B, uint16_t S, uint16_t C) { return Write(A, B, S, C); }};
    }
    // Decodes the header straight from the bank, without counting a read and without using the
    // archive code under test.
    TI2CAccessoryRecord Header() const {
        TI2CAccessoryRecord::TBytes Bytes;
        std::copy_n(First.begin(), Bytes.size(), Bytes.begin());
        return TI2CAccessoryRecord::FromBytes(Bytes);
    }
    // Writes the header bytes past the counters and failure settings. The CRC goes in as the
    // caller left it, so a wrong one can be planted too.
    void PutHeader(const TI2CAccessoryRecord& H) {
        const auto Bytes = H.ToBytes();
        std::copy(Bytes.begin(), Bytes.end(), First.begin());
    }
};

// A device whose I2C memory is a pair of banks.
class TBankDevice : public TLumoHardwarePrim {
public:
    static const TLumoClass* StaticClass() {
        static const TLumoClass Class("TBankDevice", TLumoHardwarePrim::StaticClass(),
                                      [] { return static_cast<TLumoHardwarePrim*>(new TBankDevice); });
        return &Class;
    }
    const TLumoClass* ClassType() const override { return StaticClass(); }

    bool ReadI2CEProm(uint8_t Address, void* Buffer, uint16_t Start, uint16_t Count,
                      uint16_t PageSize) override {
        // The archive must pass a page size of 128 on every transfer; the banks themselves ignore
        // it.
        EXPECT_EQ(PageSize, 128);
        return Memory.Read(Address, Buffer, Start, Count);
    }
    bool WriteI2CEProm(uint8_t Address, const void* Buffer, uint16_t Start, uint16_t Count,
                       uint16_t PageSize) override {
        EXPECT_EQ(PageSize, 128);
        return Memory.Write(Address, Buffer, Start, Count);
    }

    Banks Memory;
};

// Code 0 with an empty text stands for "nothing was raised", and the tests that expect success
// rely on this default.
struct Failure {
    std::string Text;
    int Code = 0;
};

template <class Fn>
Failure FailureOf(Fn&& Call) {
    try {
        Call();
    } catch (const Exception& E) {
        return {E.Message(), E.HelpContext()};
    }
    return {};
}

std::string Bytes(size_t Count, uint32_t Seed) {
    std::string S(Count, '\0');
    // Spreads the index over the bits so that neighbouring bytes differ and a shifted or swapped
    // block shows up. The same count and seed give the same bytes, so a test can build its
    // expected data again.
    for (size_t I = 0; I < Count; ++I) S[I] = static_cast<char>((I * 2654435761u + Seed) >> 13);
    return S;
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        InitializeLibrary();
        // The accessory's serial field, which every archive must keep.
        TI2CAccessoryRecord Serial;
        Serial.SetSerialText("ACC-4711");
        Memory.PutHeader(Serial);
    }
    void TearDown() override { FinalizeLibrary(); }

    Banks Memory;
};

TEST_F(Archive, HeaderKeepsTheSerialAndFramesTheLength) {
    const std::string Data = Bytes(1000, 1);
    // The probe reads the present header, and StoreArchive builds the new one from it. That is how
    // the serial set in SetUp survives the write.
    StoreArchive(Memory.Memory(), ProbeArchiveHeader(Memory.Memory()), Data);
    const uint8_t Head[8] = {0x01, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(std::equal(Head, Head + 8, Memory.First.begin()));
    // Nine bytes from offset 8: the eight characters and the zero that ends them.
    EXPECT_EQ(std::string(Memory.First.begin() + 8, Memory.First.begin() + 17), std::string("ACC-4711\0", 9));
    // Two little-endian 32-bit numbers from offset 24: the start 0x80 = 128 and the length 0x03E8
    // = 1000.
    const uint8_t StartAndLength[8] = {0x80, 0, 0, 0, 0xE8, 0x03, 0, 0};
    EXPECT_TRUE(std::equal(StartAndLength, StartAndLength + 8, Memory.First.begin() + 24));
    // The CRC covers the first 32 bytes of the header, that is, everything up to and including the
    // length.
    EXPECT_EQ(Memory.Header().CRC, UpdateCRC32(Memory.First.data(), 32));
    EXPECT_EQ(Memory.Header().SerialText(), "ACC-4711");
    EXPECT_EQ(LoadArchive(Memory.Memory()), Data);
}

TEST_F(Archive, SplitsAcrossTheBanksAtTheFirstBanksRoom) {
    struct Case {
        uint32_t Length;
        uint32_t InSecond;
    };
    // The data begins at 128, so the first bank has room for 65536 - 128 = 65408 bytes. One byte
    // more puts a single byte into the second bank. The largest archive is 65408 + 65535 = 130943,
    // as a 16-bit count can move at most 65535 bytes into the second bank at once.
    for (const Case C : {Case{65408, 0}, Case{65409, 1}, Case{130943, 65535}}) {
        SCOPED_TRACE(C.Length);
        Banks M;
        const std::string Data = Bytes(C.Length, C.Length);
        StoreArchive(M.Memory(), {}, Data);
        const uint32_t InFirst = std::min(C.Length, 65408u);
        EXPECT_EQ(std::string(M.First.begin() + 128, M.First.begin() + 128 + InFirst), Data.substr(0, InFirst));
        EXPECT_EQ(std::string(M.Second.begin(), M.Second.begin() + C.InSecond), Data.substr(InFirst));
        // Everything behind the spilled part must still hold the fill value; for 65408 bytes that
        // is the entire second bank.
        EXPECT_EQ(std::count(M.Second.begin() + C.InSecond, M.Second.end(), 0xEE), 0x10000 - C.InSecond);
        EXPECT_EQ(LoadArchive(M.Memory()), Data);
    }
}

TEST_F(Archive, TooLargeLeavesTheMemoryUntouched) {
    const Banks Before = Memory;
    // One byte more than the largest archive of 130943.
    const Failure F = FailureOf([&] { StoreArchive(Memory.Memory(), {}, Bytes(130944, 3)); });
    EXPECT_EQ(F.Text, "Archive to large");
    EXPECT_EQ(F.Code, -62);
    EXPECT_EQ(Memory.First, Before.First);
    EXPECT_EQ(Memory.Second, Before.Second);
    // The size is checked before the first header write, so an archive already in the memory stays
    // usable.
    EXPECT_EQ(Memory.Writes, 0);
}

TEST_F(Archive, EveryHeaderByteIsCoveredByTheCRC) {
    StoreArchive(Memory.Memory(), {}, Bytes(300, 4));
    for (int I = 0; I < 32; ++I) {
        Banks M = Memory;
        // Flips a single bit in a fresh copy, so each of the 32 bytes is tested alone.
        M.First[I] ^= 0x01;
        const Failure F = FailureOf([&] { LoadArchive(M.Memory()); });
        EXPECT_EQ(F.Text, "DeviceToDirectory CRC Error") << I;
        EXPECT_EQ(F.Code, -60) << I;
        EXPECT_EQ(M.Reads, 1) << I;  // the header only
    }
}

// Headers that pass their CRC but would read past the banks.
TEST_F(Archive, UntrustedHeadersAreRefusedBeforeReading) {
    struct Case {
        uint32_t Start;
        uint32_t Length;
        bool Accepted;
    };
    // Start 128 with 130944 is one byte too long, and 128 + 0xFFFFFFFF would wrap to 127 in 32
    // bits. From 65000 the first bank has 536 bytes left: 536 is accepted, while 1000 is refused
    // although the second bank is free.
    for (const Case C : {Case{128, 130944, false}, Case{128, 0xFFFFFFFF, false}, Case{65000, 1000, false},
                         Case{0x10000, 1, false}, Case{65000, 536, true}, Case{0, 130943, true}}) {
        SCOPED_TRACE(::testing::Message() << C.Start << " " << C.Length);
        Banks M;
        TI2CAccessoryRecord H;
        H.Start = C.Start;
        H.Length = C.Length;
        // A valid CRC takes the header past the first check, so a refusal can only come from the
        // range check.
        H.CRC = H.ComputeCRC();
        M.PutHeader(H);
        const Failure F = FailureOf([&] { EXPECT_EQ(LoadArchive(M.Memory()).size(), C.Length); });
        EXPECT_EQ(F.Code, C.Accepted ? 0 : -60);
        if (!C.Accepted) {
            EXPECT_EQ(M.Reads, 1);
        }
    }
}

TEST_F(Archive, FailedTransfersRaiseTheirTexts) {
    struct Case {
        const char* Name;
        std::optional<int> FailWrite;
        std::optional<int> FailRead;
        bool Raise;
        const char* Text;
    };
    // Reads: 1 is the header, 2 and 3 the banks. Writes: 1 the empty header, 2 and 3 the banks,
    // 4 the completed header.
    const Case Cases[] = {
        {"probe answers False", {}, 1, false, "No 16Bit Addressing EEProm"},
        {"probe raises", {}, 1, true, "No 16Bit Addressing EEProm"},
        {"first write answers False", 1, {}, false, "Error writing EEProm"},
        {"second bank write raises", 3, {}, true, "Error writing EEProm"},
        {"last write answers False", 4, {}, false, "Error writing EEProm"},
    };
    // 70000 bytes exceed the 65408 of the first bank, so both banks take part and the transfer
    // numbers above hold.
    const std::string Data = Bytes(70000, 5);
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Banks M = Memory;
        M.FailWrite = C.FailWrite;
        M.FailRead = C.FailRead;
        M.Raise = C.Raise;
        // The probe is an argument and runs before StoreArchive starts, so a failed probe leaves
        // the memory unwritten.
        const Failure F = FailureOf([&] { StoreArchive(M.Memory(), ProbeArchiveHeader(M.Memory()), Data); });
        EXPECT_EQ(F.Text, C.Text);
        // A failed transfer gives -61 whether it answered False or raised. A refused header gives
        // -60 and an oversized archive -62.
        EXPECT_EQ(F.Code, -61);
        // If the very first write fails, the old header is still in place, so that case is left
        // out here.
        if (C.FailWrite && *C.FailWrite > 1) {
            // Past the first header write the memory holds length 0 and CRC 0: no restore.
            EXPECT_EQ(M.Header().Length, 0u);
            EXPECT_EQ(M.Header().CRC, 0u);
            M.FailWrite.reset();
            EXPECT_EQ(FailureOf([&] { LoadArchive(M.Memory()); }).Code, -60);
        }
    }
    for (const int Read : {2, 3}) {
        for (const bool Raise : {false, true}) {
            Banks M;
            // Storing with a ready-made header reads nothing. The loading below therefore starts
            // at read 1 with the header, and reads 2 and 3 are the two banks.
            StoreArchive(M.Memory(), {}, Data);
            M.FailRead = Read;
            M.Raise = Raise;
            const Failure F = FailureOf([&] { LoadArchive(M.Memory()); });
            EXPECT_EQ(F.Text, "Error reading EEProm");
            EXPECT_EQ(F.Code, -61);
        }
    }
}

// ---- The folder round trip on a device ----

class DeviceArchive : public ::testing::Test {
protected:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

TEST_F(DeviceArchive, NestedAndEmptyFoldersRoundTrip) {
    auto Device = MakeDevice<TBankDevice>();
    TempFolder Source, Target;
    std::filesystem::create_directories(Source / "sub/deeper");
    WriteFile(Source / "config.ini", "[Spectrometer]\nPixel=2048\n");
    WriteFile(Source / "sub/calibration.krd", Bytes(5000, 6));
    // An empty file, which must come back as a file and not be dropped.
    WriteFile(Source / "sub/deeper/note.txt", "");
    Device->DirectoryToDevice(Source.Path());
    EXPECT_TRUE(Device->Memory.Header().CRCValid());

    // The zip reader makes no folders: the restore needs them to exist.
    std::filesystem::create_directories(Target / "sub/deeper");
    Device->DeviceToDirecotry(Target.Path());
    EXPECT_EQ(ReadFile(Target / "config.ini"), "[Spectrometer]\nPixel=2048\n");
    EXPECT_EQ(ReadFile(Target / "sub/calibration.krd"), Bytes(5000, 6));
    EXPECT_TRUE(std::filesystem::is_regular_file(Target / "sub/deeper/note.txt"));

    TempFolder Empty, Restored;
    // Overwrites the larger archive stored before. The restored folder must be empty, so nothing
    // of the earlier content may come through.
    Device->DirectoryToDevice(Empty.Path());
    Device->DeviceToDirecotry(Restored.Path());
    EXPECT_TRUE(std::filesystem::is_empty(Restored.Path()));
}

TEST_F(DeviceArchive, BaseClassHasNoMemory) {
    auto Device = MakeDevice();
    TempFolder Folder;
    // Both directions fail with the probe's text. Reading a folder back reports the missing memory
    // in the same way as writing one, not as a read error.
    for (const Failure& F : {FailureOf([&] { Device->DirectoryToDevice(Folder.Path()); }),
                             FailureOf([&] { Device->DeviceToDirecotry(Folder.Path()); })}) {
        EXPECT_EQ(F.Text, "No 16Bit Addressing EEProm");
        EXPECT_EQ(F.Code, -61);
    }
}

}  // namespace
}  // namespace lumo::test
