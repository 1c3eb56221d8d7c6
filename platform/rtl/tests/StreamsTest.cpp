// The read-only file stream.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace lumo {
namespace {

// Gives each test a folder of its own with a 300-byte data.bin, and removes the folder afterwards.
class FileStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string Pattern = (std::filesystem::temp_directory_path() / "rtl-stream-XXXXXX").string();
        // mkdtemp writes the final name into the buffer it is given, so Pattern must be writable
        // and holds the real folder afterwards.
        ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
        Dir_ = Pattern + "/";
        // 7 and 256 have no common factor, so the first 256 bytes take every byte value once, NUL
        // and line ends included.
        for (int I = 0; I < 300; ++I) Content_.push_back(static_cast<char>(I * 7));
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the test opens it.
        std::ofstream(Dir_ + "data.bin", std::ios::binary) << Content_;
    }
    void TearDown() override { std::filesystem::remove_all(Dir_); }
    std::string Dir_, Content_;
};

TEST_F(FileStreamTest, ReadsAndSeeksLikeAMemoryStream) {
    TFileStream S(Dir_ + "data.bin");
    EXPECT_EQ(S.GetSize(), 300);
    S.SetPosition(100);
    char Buffer[50];
    EXPECT_EQ(S.Read(Buffer, sizeof Buffer), 50u);
    EXPECT_EQ(std::string(Buffer, 50), Content_.substr(100, 50));
    EXPECT_EQ(S.ReadRest(), Content_.substr(150));
    EXPECT_EQ(S.Seek(-10, TSeekOrigin::soEnd), 290);
    EXPECT_EQ(S.Read(Buffer, sizeof Buffer), 10u);
    // A target before the start stops at 0, while one beyond the end is kept and the read there
    // returns 0 bytes.
    EXPECT_EQ(S.Seek(-1000, TSeekOrigin::soCurrent), 0);
    EXPECT_EQ(S.Seek(500, TSeekOrigin::soBeginning), 500);
    EXPECT_EQ(S.Read(Buffer, sizeof Buffer), 0u);
}

TEST_F(FileStreamTest, RefusesWritingAndLeavesTheFileAlone) {
    TFileStream S(Dir_ + "data.bin");
    EXPECT_THROW(S.Write("x", 1), EStreamError);
    EXPECT_THROW(S.SetSize(0), EStreamError);
    EXPECT_EQ(S.GetSize(), 300);
    // Reads the file afresh, because the size that the stream reports would not show changed
    // content.
    std::ifstream In(Dir_ + "data.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(In), {}), Content_);
}

TEST_F(FileStreamTest, OpeningFailuresCarryTheNameAndErrno) {
    struct Case {
        std::string Name;
        int Error;
    };
    ::mkdir((Dir_ + "folder").c_str(), 0755);
    // Linux lets a folder be opened for reading, so a successful open alone does not mean a
    // readable file.
    for (const Case& C : {Case{Dir_ + "missing.bin", ENOENT}, Case{Dir_ + "folder", EISDIR}}) {
        try {
            TFileStream S(C.Name);
            ADD_FAILURE() << C.Name;
        } catch (const EInOutError& E) {
            EXPECT_EQ(E.ErrorCode(), C.Error);
            EXPECT_NE(E.Message().find("\"" + C.Name + "\""), std::string::npos) << E.Message();
        }
    }
}

}  // namespace
}  // namespace lumo
