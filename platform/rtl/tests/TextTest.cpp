/*
 * Checks the text and file name helpers by example: ASCII case mapping and comparison, trimming,
 * one-based searching, and splitting a path into folder, name and extension. The file name cases
 * are rows of one table, each put through four functions, with the row's name printed on a
 * failure.
 */
#include <gtest/gtest.h>

#include "rtl/FileNames.h"
#include "rtl/Text.h"

namespace lumo {
namespace {

TEST(Text, CaseIsAsciiOnly) {
    EXPECT_EQ(UpperCase("abc\xE4z"), "ABC\xE4Z");
    EXPECT_EQ(LowerCase("ABC\xC4"), "abc\xC4");
    EXPECT_TRUE(SameText("W/(sr nm)", "w/(SR NM)"));
    EXPECT_FALSE(SameText("\xE4", "\xC4"));
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_GT(CompareText("\xB5", "z"), 0);  // bytes compare unsigned
    EXPECT_EQ(CompareText("ab", "AB"), 0);
}

TEST(Text, TrimAndPos) {
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // only bytes up to the blank
    EXPECT_EQ(Pos("b", "abcb"), 2);
    // The third argument is a one-based start, so from position 3 of "abcb" the b at 2 is passed
    // over and the one at 4 is found.
    EXPECT_EQ(Pos("b", "abcb", 3), 4);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
}

TEST(FileNames, ExtensionsAndFolders) {
    struct Case {
        const char* name;
        const char* ext;
        const char* path;
        const char* file;
        const char* changed;  // extension changed to ".ini"
    };
    // A dot in a folder name starts no extension, so "/a.d/lib" has none and gains one. A name
    // that begins with its sole dot is all extension, so ".hidden" becomes ".ini".
    const Case cases[] = {
        {"/a/b/lib.so", ".so", "/a/b/", "lib.so", "/a/b/lib.ini"},
        {"/a.d/lib", "", "/a.d/", "lib", "/a.d/lib.ini"},
        {"x.tar.gz", ".gz", "", "x.tar.gz", "x.tar.ini"},
        {"/a/.hidden", ".hidden", "/a/", ".hidden", "/a/.ini"},
        {"", "", "", "", ".ini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ChangeFileExt(c.name, ".ini"), c.changed) << c.name;
    }
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
    EXPECT_FALSE(FileExists("/"));
    EXPECT_FALSE(FileExists(""));
}

}  // namespace
}  // namespace lumo
