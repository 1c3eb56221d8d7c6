// File-name expansion and the case-insensitive file lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rtl/FileNames.h"
#include "testing/TempFolder.h"

namespace lumo {
namespace {

// The names need not exist, as the parts are resolved in the text alone. A ".." at the root is
// dropped, a closing slash stays, and names that merely contain dots, such as "..b" or "...", are
// kept.
TEST(ExpandFileName, RemovesDotPartsAsText) {
    struct Case {
        const char* Name;
        const char* Expanded;
    };
    const Case Cases[] = {
        {"/a/b/c.ini", "/a/b/c.ini"},
        {"/a/./b/../c.ini", "/a/c.ini"},
        {"/a//b///c", "/a/b/c"},
        {"/a/b/..", "/a"},
        {"/a/b/../", "/a/"},
        {"/a/b/.", "/a/b"},
        {"/host/folder/", "/host/folder/"},
        {"/../../x", "/x"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/..b/.c/...", "/a/..b/.c/..."},
        {"", ""},
    };
    for (const Case& C : Cases) EXPECT_EQ(ExpandFileName(C.Name), C.Expanded) << C.Name;
}

TEST(ExpandFileName, RelativeNamesStartAtTheCurrentFolder) {
    const std::string Cwd = std::filesystem::current_path().string();
    // The ".." cancels x, so no such folder is needed.
    EXPECT_EQ(ExpandFileName("x/../dev.ini"), Cwd + "/dev.ini");
    EXPECT_EQ(ExpandFileName("."), Cwd);
}

// Fills a temporary folder with names that differ in case, a folder and two links. It needs a file
// system that tells case apart, or Two.txt and two.TXT would be one file.
class FileNameIgnoringCaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Name : {"dev42.ini", "Two.txt", "two.TXT", "\xC3\xA9t\xC3\xA9.ini", "Only.krd"})
            std::ofstream(Dir_ + Name) << "x";
        std::filesystem::create_directory(Dir_ + "Folder.ini");
        std::filesystem::create_symlink(Dir_ + "Only.krd", Dir_ + "Linked.KRD");
        // The target gone.krd is never created, so this link leads nowhere.
        std::filesystem::create_symlink(Dir_ + "gone.krd", Dir_ + "Dangling.krd");
    }
    // Must stay above Dir_, which is built from it; members are initialised in the order of their
    // declaration.
    station::test::TempFolder Folder_{"rtl-names"};
    std::string Dir_ = Folder_.Path() + "/";
};

TEST_F(FileNameIgnoringCaseTest, FindsTheOneFileOfThatNameIgnoringCase) {
    struct Case {
        std::string Name;
        std::string Result;  // both relative to the folder
    };
    // A name without exactly one match comes back as it was given, so the expected result then
    // equals the input. In the accented rows the two forms of the letter differ as UTF-8 bytes and
    // do not match, while T and INI do.
    const Case Cases[] = {
        {"dev42.ini", "dev42.ini"},            // exists as given
        {"Dev42.INI", "dev42.ini"},            // one match
        {"two.TXT", "two.TXT"},                // exists as given, twin ignored
        {"TWO.txt", "TWO.txt"},                // two matches count as none
        {"\xC3\x89T\xC3\x89.INI", "\xC3\x89T\xC3\x89.INI"},  // only ASCII letters fold
        {"\xC3\xA9T\xC3\xA9.INI", "\xC3\xA9t\xC3\xA9.ini"},
        {"folder.ini", "folder.ini"},          // a folder is no match
        {"linked.krd", "Linked.KRD"},          // a link to a file is a file
        {"dangling.krd", "dangling.krd"},      // a link to nothing is not
        {"missing.ini", "missing.ini"},
        {"", ""},                              // the folder itself
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FileNameIgnoringCase(Dir_ + C.Name), Dir_ + C.Result) << C.Name;
    // A folder that does not exist is no error either; the name is returned unchanged.
    EXPECT_EQ(FileNameIgnoringCase(Dir_ + "nowhere/Dev42.INI"), Dir_ + "nowhere/Dev42.INI");
}

TEST_F(FileNameIgnoringCaseTest, BareNamesSearchTheCurrentFolder) {
    const std::filesystem::path Old = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is set back at the end, before the
    // fixture's folder goes away.
    std::filesystem::current_path(Dir_);
    // A bare name gives a bare result, with no folder put in front.
    EXPECT_EQ(FileNameIgnoringCase("DEV42.ini"), "dev42.ini");
    EXPECT_EQ(FileNameIgnoringCase("none.ini"), "none.ini");
    std::filesystem::current_path(Old);
}

}  // namespace
}  // namespace lumo
