// The build's check of real images, and GenFirmware refusing a malformed one.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "usb/firmware/gen/FirmwareCheck.h"
#include "usb/firmware/gen/FirmwareGenerator.h"

namespace lumo::firmware_gen {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// This is A3LOADER, and the expected texts below spell out its figures: 1055 bytes, 57 data
// records, 765 data bytes.
const TRecordImageFigures& Loader = RecordImages[0];

// Ends each message with a newline, so one string comparison covers the number, order and wording
// of the messages.
std::string Joined(const std::vector<std::string>& Lines) {
    std::string All;
    for (const std::string& L : Lines) All += L + "\n";
    return All;
}

TEST(FirmwareCheck, MalformedImagesAreErrorsOtherFiguresWarnings) {
    const Bytes Good = GenerateRecordImage(Loader);
    // Dropping the first record (5 + length bytes) keeps a sound image.
    const std::size_t First = Good[0];
    // The first record has the lowest address, so the highest address stays the same and no
    // warning about it is expected.
    const Bytes OneLess(Good.begin() + 5 + First, Good.end());
    Bytes BadData = Good;
    // Index 4 is the first data byte, behind the 4-byte header. Flipping one bit spoils the
    // checksum but leaves size, counts and addresses alone, so no warning is expected.
    BadData[4] ^= 0x01;
    Bytes Trailing = Good;
    Trailing.push_back(0);
    struct Case {
        const char* What;
        Bytes Image;
        std::string Errors, Warnings;
    };
    // The end record starts at 1055 - 5 = 1050. Cutting one byte leaves 4 there, too few for a
    // frame, while removing all 5 ends the image cleanly after a data record; hence the two
    // different errors. In both cases the data records are still counted in full, so only the size
    // draws a warning.
    const Case Cases[] = {
        {"sound", Good, "", ""},
        {"a record less", OneLess, "",
         std::to_string(1050 - First) + " bytes, expected 1055\n56 data records with " + std::to_string(765 - First) +
             " data bytes, expected 57 with 765\n"},
        {"cut in the end record", Bytes(Good.begin(), Good.end() - 1),
         "the record at offset 1050 runs past the end of the image (1054 bytes)\n",
         "1054 bytes, expected 1055\n"},
        {"no end record", Bytes(Good.begin(), Good.end() - 5), "no end record\n", "1050 bytes, expected 1055\n"},
        {"a byte after the end record", Trailing, "1 bytes follow the end record at offset 1050\n",
         "1056 bytes, expected 1055\n"},
        {"a changed data byte", BadData, "1 records with a wrong checksum, the first at offset 0\n", ""},
    };
    for (const Case& C : Cases) {
        const TImageCheck Check = CheckRecordImage(Loader, C.Image);
        EXPECT_EQ(Joined(Check.Errors), C.Errors) << C.What;
        EXPECT_EQ(Joined(Check.Warnings), C.Warnings) << C.What;
    }
    EXPECT_EQ(Joined(CheckLoaderImage(LoaderImages[1], Bytes(3455)).Errors), "3455 bytes, a loader of this part has 3456\n");
    EXPECT_TRUE(CheckLoaderImage(LoaderImages[1], Bytes(3456)).Errors.empty());
}

// Runs the GenFirmware program in a temporary directory made for each test and removed with its
// contents afterwards.
class GenFirmwareRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Pattern = (fs::temp_directory_path() / "genfirmware-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so Pattern must be
        // writable and is copied to Dir_ only afterwards.
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir_ = Pattern;
        Output = Dir_ / "out.cpp";
        Log = Dir_ / "log.txt";
    }
    void TearDown() override { fs::remove_all(Dir_); }

    // Exit status of GenFirmware with NAME=file arguments; its messages go to Log.
    int Run(const std::string& Args) {
        // The redirection overwrites Log on each run, so Messages returns the text of the latest
        // run only.
        const std::string Command = std::string(GEN_FIRMWARE) + " " + Output.string() + " " + Args + " 2>" +
                                    Log.string();
        const int Status = std::system(Command.c_str());
        // A program that did not exit normally gives -1, which matches neither 0 nor 1 in the
        // tests.
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    }
    std::string Write(const std::string& Name, const Bytes& Data) {
        const fs::path P = Dir_ / Name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is used.
        std::ofstream(P, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), Data.size());
        return P.string();
    }
    std::string Messages() {
        std::ifstream In(Log);
        return std::string(std::istreambuf_iterator<char>(In), {});
    }

    fs::path Dir_, Output, Log;
};

TEST_F(GenFirmwareRun, RefusesAMalformedImageAndWarnsOfOtherFigures) {
    const Bytes Good = GenerateRecordImage(Loader);
    const std::string Cut = Write("cut.bin", Bytes(Good.begin(), Good.end() - 1));
    EXPECT_EQ(Run("A3LOADER=" + Cut), 1);
    // This must come before the successful run below, which creates the same output file.
    EXPECT_FALSE(fs::exists(Output));
    EXPECT_NE(Messages().find("error: " + Cut + ": the record at offset 1050 runs past"), std::string::npos)
        << Messages();

    const std::string Size = std::to_string(Good.size() - 5 - Good[0]);
    const std::string Short = Write("short.bin", Bytes(Good.begin() + 5 + Good[0], Good.end()));
    EXPECT_EQ(Run("A3LOADER=" + Short), 0);
    EXPECT_NE(Messages().find("warning: " + Short + ": " + Size + " bytes, expected 1055"), std::string::npos)
        << Messages();
    std::ifstream In(Output);
    const std::string Source((std::istreambuf_iterator<char>(In)), {});
    EXPECT_NE(Source.find("A3LOADERBytes[" + Size + "]"), std::string::npos);
    // Only A3LOADER was given as a file; FWLUMO5 must still be in the output at its documented
    // size.
    EXPECT_NE(Source.find("FWLUMO5Bytes[39278]"), std::string::npos);

    // A loader of the wrong size and an unknown image name must both end with status 1.
    EXPECT_EQ(Run("EZUSBFIRMWAREUPLOADER=" + Write("ldr.bin", Bytes(100))), 1);
    EXPECT_EQ(Run("NOSUCHIMAGE=" + Short), 1);
}

}  // namespace
}  // namespace lumo::firmware_gen
