// The readers of the station's files, each meeting a read fault at the file module's seam: a
// failing disk at the first read and at a later one is named and nothing half-read is used; a
// read interrupted by a signal is made again and the file reads whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/zkZipFile.h"
#include "devices/MultiTrack.h"
#include "foundation/PropertyList.h"
#include "foundation/Value.h"
#include "rtl/Exceptions.h"
#include "sim/usb/SimDevicesFile.h"
#include "testing/FileFaults.h"
#include "testing/TempFolder.h"

namespace {

using station::test::FileCall;
using station::test::FileFaults;
using station::test::TempFolder;

// Every file is larger than one read of the module (64 KiB), so a later read exists.
constexpr size_t kLarge = 200 * 1024;

// One file format under test. The two functions of an entry must agree on the content, because
// read judges what it got against what write produced, and the test takes "" as the only sign of
// success.
struct Reader {
    const char* what;
    // Writes a whole file at Path.
    std::function<void(const std::string& Path)> write;
    // Reads it: "" for the whole file as written, else the error as the reader names it.
    std::function<std::string(const std::string& Path)> read;
};

// Turns an exception into its message, so that readers that throw can be compared like one that
// returns an error. An exception not derived from std::exception passes through.
std::string Raised(const std::function<void()>& Read) {
    try {
        Read();
    } catch (const std::exception& E) {
        return E.what();
    }
    return "";
}

std::vector<Reader> Readers() {
    return {
        {"zip archive",
         [](const std::string& Path) {
             lumo::TZipFile Zip;
             Zip.AddFile("a.txt", 0);
             std::string Text(kLarge, 'z');
             // Every seventh byte becomes a letter chosen by its index, which breaks up the run of
             // 'z': index 7 gives 'h', and index 28 gives 'c' because 28 % 26 is 2.
             for (size_t I = 0; I < Text.size(); I += 7) Text[I] = static_cast<char>('a' + I % 26);
             Zip.SetUncompressed(0, Text);
             Zip.SaveToFile(Path);
         },
         [](const std::string& Path) {
             return Raised([&] {
                 lumo::TZipFile Zip;
                 Zip.LoadFromFile(Path);
                 if (Zip.GetCount() != 1 || Zip.GetUncompressed(0).size() != kLarge) throw std::runtime_error("half read");
             });
         }},
        {"multitrack file",
         [](const std::string& Path) {
             lumo::TMultiTrackHeader Header;
             Header.TrackCount = 64;
             Header.Pixels = 1024;
             std::vector<uint16_t> Tracks(64 * 1024);
             // The 65536 values just fit uint16_t: they count from 0 to 65535 with no repeat, so
             // the last one tells whether the tail arrived.
             for (size_t I = 0; I < Tracks.size(); ++I) Tracks[I] = static_cast<uint16_t>(I);
             lumo::SaveMultiTrackFile(Path, Header, Tracks, 1024);
         },
         [](const std::string& Path) {
             return Raised([&] {
                 lumo::TMultiTrackContents Contents;
                 // Loading can fail by exception or by returning false, and both end as an error
                 // text. The size is compared before back(), which must not be called on an empty
                 // vector.
                 if (!lumo::LoadMultiTrackFile(Path, 1024, Contents) || Contents.Tracks.size() != 64 * 1024 ||
                     Contents.Tracks.back() != static_cast<uint16_t>(64 * 1024 - 1))
                     throw std::runtime_error("half read");
             });
         }},
        {"property list",
         [](const std::string& Path) {
             station::test::WriteFile(Path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                                            "<dict><key>Text</key><string>" + std::string(kLarge, 'p') +
                                            "</string></dict>\n</plist>\n");
         },
         [](const std::string& Path) -> std::string {
             foundation::ErrorPtr Error;
             const std::optional<foundation::Value> Read = foundation::readPropertyList(Path, &Error);
             // This reader reports through Error instead of throwing, so its description is
             // returned without Raised.
             if (!Read) return Error ? Error->description() : "no error";
             const foundation::Dictionary* Dict = Read->asDictionary();
             const std::string* Text = Dict ? foundation::stringForKey(*Dict, "Text") : nullptr;
             return Text && Text->size() == kLarge ? "" : "half read";
         }},
        {"simulated devices file",
         [](const std::string& Path) {
             std::string Text = "[a]\nModel = LUMO7\nLocation = 1\nSerial = 1234\n";
             while (Text.size() < kLarge) Text += "; a comment line to make the file long enough\n";
             // The second section stands behind the filler, so a reader that stopped early would
             // return one device and not two.
             Text += "[b]\nModel = LUMO5\nLocation = 2\n";
             station::test::WriteFile(Path, Text);
         },
         [](const std::string& Path) {
             return Raised([&] {
                 if (sim::usb::ReadDevicesFile(Path).size() != 2) throw std::runtime_error("half read");
             });
         }},
    };
}

TEST(FileReaders, EachReadFaultIsNamedOrTheReadMadeAgain) {
    TempFolder Dir;
    struct Fault {
        const char* what;
        int failAt;  // the read that fails with EIO; 0: every read interrupted once
    };
    const Fault Faults[] = {{"EIO at the first read", 1}, {"EIO at the second read", 2}, {"EINTR at every read", 0}};
    for (const Reader& R : Readers()) {
        const std::string File = Dir / "file";
        R.write(File);
        // A read without faults comes first: if it fails, results under faults would mean nothing,
        // so ASSERT ends the test.
        ASSERT_EQ(R.read(File), "") << R.what;
        for (const Fault& F : Faults) {
            SCOPED_TRACE(std::string(R.what) + ", " + F.what);
            FileFaults Seam;
            if (F.failAt > 0) Seam.FailAt(FileCall::Read, F.failAt, EIO);
            else Seam.Interrupt(FileCall::Read);
            const std::string Error = R.read(File);
            if (F.failAt == 0) {
                EXPECT_EQ(Error, "");
                // An interrupted read and its repeat make at least two calls.
                EXPECT_GE(Seam.Count(FileCall::Read), 2);
                continue;
            }
            // Shows that the fault was reached: with failAt 2, a file read in a single call would
            // never meet it.
            EXPECT_GE(Seam.Count(FileCall::Read), F.failAt);
            // The error may carry the system's text or the number, where 5 is EIO on Linux. The
            // closing parenthesis keeps longer numbers such as 50 from matching.
            const bool Named = Error.find(std::strerror(EIO)) != std::string::npos ||
                               Error.find("I/O error 5)") != std::string::npos;
            EXPECT_TRUE(Named) << Error;
        }
    }
}

}  // namespace
