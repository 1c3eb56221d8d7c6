/*
 * Checks the file name, file content and command line helpers of zkSysUtils against real files in
 * a temporary folder. The program's own file name, its command line and the eject service can be
 * replaced through setters whose effect outlasts a single test, so the fixture resets them around
 * each one. Tests usually create files with Write, pass full paths below dir_ to a helper and
 * compare the result.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/zkSysUtils.h"
#include "rtl/FileNames.h"
#include "testing/TempFolder.h"

namespace lumo {
namespace {

// A temporary folder, the seams reset before and after each test.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSeams(); }
    void TearDown() override { ResetSeams(); }
    static void ResetSeams() {
        // nullopt brings back the real name, whereas an empty string is itself an override, as
        // OwnFileAndConfigNames uses it.
        SetMyFileNameOverride(std::nullopt);
        SetCommandLineOverride(std::nullopt);
        SetEjectVolumeService({});
    }
    station::test::TempFolder folder_{"zkSysUtils"};
    std::string Write(const std::string& name, const std::string& content) {
        // The temporary stream closes at the end of this statement, so the content is in the file
        // before a test reads it. Binary mode keeps the bytes as given.
        std::ofstream(dir_ + name, std::ios::binary) << content;
        return dir_ + name;
    }
    // Must stay below folder_: members are initialised in declaration order, and this one reads
    // folder_.Path().
    std::string dir_ = folder_.Path() + "/";
};

TEST_F(FilesTest, OwnFileAndConfigNames) {
    // Without an override the loader names this test program.
    EXPECT_EQ(ExtractFileName(MyFileName(false)), "LumoBaseTests");
    EXPECT_EQ(HomePath().back(), '/');

    SetMyFileNameOverride("/opt/lumo/libLUMO4.so");
    EXPECT_EQ(HomePath(), "/opt/lumo/");
    EXPECT_EQ(MyUserFileName(".log"), "/opt/lumo/libLUMO4.log");
    EXPECT_EQ(MyConfigFileName(), "/opt/lumo/libLUMO4.ini");
    // A bare literal converts to bool more readily than to std::string. Passing both a literal and
    // a std::string checks that neither ends up in the bool form, which throws below.
    EXPECT_EQ(MyConfigFileName("_demo"), "/opt/lumo/libLUMO4_demo.ini");
    EXPECT_EQ(MyConfigFileName("_v1.2"), "/opt/lumo/libLUMO4_v1.ini");  // the suffix's extension goes
    EXPECT_EQ(MyConfigFileName(std::string("_x")), "/opt/lumo/libLUMO4_x.ini");
    try {
        MyConfigFileName(true);
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Not implemented on non-Windows platforms!!");
    }
    // A versioned library, reached through its SONAME link or by its file, names the same files.
    for (const char* Loaded : {"/opt/lumo/libLUMO4.so.1", "/opt/lumo/libLUMO4.so.1.0.0"}) {
        // Dropping just the last extension would give libLUMO4.so.ini and libLUMO4.so.1.0.ini, so
        // everything from .so on has to go.
        SetMyFileNameOverride(Loaded);
        EXPECT_EQ(MyConfigFileName(), "/opt/lumo/libLUMO4.ini") << Loaded;
    }
    SetMyFileNameOverride("/opt/lumo.1/tool.2");  // no library: only the last extension goes
    EXPECT_EQ(MyConfigFileName(), "/opt/lumo.1/tool.ini");
    SetMyFileNameOverride("");
    EXPECT_EQ(HomePath(), "/");
    EXPECT_EQ(GetVersion(0x01020304), "N/A");
}

TEST_F(FilesTest, MyFileNameThroughASymbolicLink) {
    // The target does not exist, which symlink accepts. MyFileName(true) therefore has to work
    // from the link's text and cannot depend on finding the file.
    ASSERT_EQ(symlink("real/libLUMO4.so", (dir_ + "link.so").c_str()), 0);
    SetMyFileNameOverride(dir_ + "link.so");
    EXPECT_EQ(MyFileName(true), dir_ + "real/libLUMO4.so");  // the link's relative text, from its folder
    EXPECT_EQ(MyFileName(false), dir_ + "link.so");
    SetMyFileNameOverride(dir_ + "plain.so");
    EXPECT_EQ(MyFileName(true), dir_ + "plain.so");
}

TEST_F(FilesTest, NameHelpers) {
    EXPECT_EQ(DefaultFileExt("data", ".ini"), "data.ini");
    EXPECT_EQ(DefaultFileExt("data.txt", ".ini"), "data.txt");
    EXPECT_EQ(MakeValidFileName(" a:b "), "_a_b_");
    // Eight forbidden characters give eight underscores; a run is not merged into one.
    EXPECT_EQ(MakeValidFileName("a\"*/<>?\\|b"), "a________b");
    EXPECT_EQ(IncFileName("/x/run009.krd", 1), "/x/run010.krd");
    EXPECT_THROW(IncFileName("/x/run.krd", 1), EConvertError);
}

TEST_F(FilesTest, FileSizes) {
    Write("b.dat", "12345");
    Write("a.dat", "123");
    Write("empty.txt", "");
    mkdir((dir_ + "0.dat").c_str(), 0700);  // a folder matches no size
    EXPECT_EQ(MyFileSize(dir_ + "a.dat"), 3);
    EXPECT_EQ(MyFileSize(dir_ + "empty.txt"), 0);
    // The folder 0.dat sorts before a.dat, so the 3 shows that folders are passed over, and b.dat
    // with its 5 bytes comes too late.
    EXPECT_EQ(MyFileSize(dir_ + "*.dat"), 3);  // the first by name
    EXPECT_EQ(MyFileSize(dir_ + "?.dat"), 3);
    EXPECT_EQ(MyFileSize(dir_ + "b*"), 5);
    EXPECT_EQ(MyFileSize(dir_ + "missing"), -1);
    EXPECT_EQ(MyFileSize(dir_ + "*.none"), -1);
    EXPECT_EQ(MyFileSize(dir_ + "0.dat"), -1);
    EXPECT_EQ(MyFileSize(""), -1);
}

TEST_F(FilesTest, AsciiFileLooksAtTheFirst512Bytes) {
    EXPECT_TRUE(ASCIIFile(Write("text.txt", "line 1\r\n\tline 2\x1A\xB5\xFF")));
    EXPECT_TRUE(ASCIIFile(Write("empty.txt", "")));
    // The explicit length 5 keeps the bytes after the zero, where a plain literal would end.
    EXPECT_FALSE(ASCIIFile(Write("binary.bin", std::string("ab\0cd", 5))));
    EXPECT_FALSE(ASCIIFile(Write("bell.txt", "a\x07")));
    // Here the zero byte is at offset 512, just past the part examined; in the next case it is at
    // offset 511, the last byte that counts.
    EXPECT_TRUE(ASCIIFile(Write("late.bin", std::string(512, 'x') + std::string(1, '\0'))));
    EXPECT_FALSE(ASCIIFile(Write("early.bin", std::string(511, 'x') + std::string(1, '\0'))));
    EXPECT_FALSE(ASCIIFile(dir_ + "missing.txt"));
    EXPECT_FALSE(ASCIIFile(dir_));
    if (geteuid() != 0) {  // root reads any file
        const std::string locked = Write("locked.txt", "x");
        // A file that exists but cannot be opened throws, unlike a missing one or a folder, which
        // give false.
        chmod(locked.c_str(), 0);
        EXPECT_THROW(ASCIIFile(locked), EInOutError);
    }
}

TEST_F(FilesTest, FileListIsSorted) {
    Write("b.txt", "");
    Write("a.txt", "");
    Write("c.dat", "");
    mkdir((dir_ + "sub.txt").c_str(), 0700);
    // The stale entry must vanish, as the list is replaced and not extended. Entries are bare
    // names, and a matching folder is listed with the files.
    std::vector<std::string> list = {"stale"};
    GetFileList(dir_ + "*.txt", &list);
    EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "b.txt", "sub.txt"}));
    GetFileList(dir_ + "*", &list);
    EXPECT_EQ(list.size(), 4u);
    GetFileList(dir_ + "nothing/*", &list);
    EXPECT_TRUE(list.empty());
    GetFileList(dir_ + "*", nullptr);
}

TEST_F(FilesTest, CommandLine) {
    // Arguments starting with - or / are switches and are skipped in the search for a file name.
    // Names are trimmed and their extension compared without regard to case, so " A.TXT " matches
    // .txt and comes back as A.TXT. Switches must match as a whole: verb does not find -Verbose.
    SetCommandLineOverride(std::vector<std::string>{"-x", "/y", " A.TXT ", "b.txt", "-Verbose"});
    std::string name = "stale";
    EXPECT_TRUE(FindParameterFileName(".txt", name));
    EXPECT_EQ(name, "A.TXT");
    EXPECT_TRUE(FindParameterFileName("", name));
    EXPECT_EQ(name, "A.TXT");
    EXPECT_FALSE(FindParameterFileName(".krd", name));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(FindSwitch("verbose"));
    EXPECT_TRUE(FindSwitch("Y"));
    EXPECT_FALSE(FindSwitch("A.TXT"));
    EXPECT_FALSE(FindSwitch("verb"));

    SetCommandLineOverride(std::nullopt);
    EXPECT_FALSE(FindSwitch("no-such-switch-here"));  // from /proc/self/cmdline
}

TEST_F(FilesTest, AgesAndInfo) {
    const std::string file = Write("aged.txt", "x");
    // The first entry is the access time, left as it is; the second sets the modification time
    // that FileAge reports.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    TDateTime age = 0;
    ASSERT_TRUE(FileAge(file, age));
    EXPECT_EQ(DateTimeToUnix(age), 1700000000);
    EXPECT_EQ(GetFullFileInfo(file), file + ", " + DateTimeToStr(UnixToDateTime(1700000000)));
    TDateTime untouched = 5;
    EXPECT_FALSE(FileAge(dir_ + "missing", untouched));
    EXPECT_EQ(untouched, 5);
    EXPECT_EQ(GetFullFileInfo(dir_ + "missing"), dir_ + "missing");
    EXPECT_EQ(GetFullFileInfo(""), "");
}

TEST_F(FilesTest, EjectVolumeGoesThroughTheService) {
    std::vector<std::string> asked;
    // The service holds a reference to the local asked, so it has to be replaced before this test
    // returns; TearDown would run after asked is gone.
    SetEjectVolumeService([&](const std::string& path) {
        asked.push_back(path);
        return path == "/media/usb";
    });
    EXPECT_TRUE(EjectVolume("/media/usb"));
    EXPECT_FALSE(EjectVolume("/media/other"));
    EXPECT_EQ(asked, (std::vector<std::string>{"/media/usb", "/media/other"}));
    SetEjectVolumeService({});
    EXPECT_FALSE(EjectVolume("/"));  // the default never unmounts the root file system
}

}  // namespace
}  // namespace lumo
