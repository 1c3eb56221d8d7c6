/*
 * Checks how TMemIniFile loads, lays out, looks up and changes ini content, and how TMemoryStream
 * moves its position and size. Content comes from files in a temporary folder, from SetStrings or
 * from single writes, and GetStrings shows the layout that results. Reads with a type go through
 * the stored text and fall back to the caller's default when that text does not fit. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "rtl/Exceptions.h"
#include "rtl/IniFiles.h"
#include "rtl/Streams.h"
#include "testing/TempFolder.h"

namespace lumo {
namespace {

// Each line ends in '|', so an empty line shows up as two bars in a row and a missing one cannot
// go unnoticed.
std::string Joined(const TStrings& Lines) {
    std::string Text;
    for (const std::string& L : Lines) Text += L + "|";
    return Text;
}

using station::test::TempFolder;
using station::test::WriteFile;

// What stands at the name: nothing, or a folder, is no ini file and an empty file an empty one;
// a FIFO or device is refused unread, never waited at.
TEST(MemIniFile, WhatStandsAtTheName) {
    TempFolder Dir;
    WriteFile(Dir / "empty.ini", "");
    // Nothing writes to this FIFO, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo((Dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_directory(Dir / "folder.ini");
    struct Case {
        std::string Path;
        std::string Error;
    };
    // An empty Error means that the constructor must not raise and reads must give their default.
    // Reading /dev/zero to its end would never finish, so the refusal has to come before the
    // content is read.
    for (const Case& C : {Case{Dir / "missing.ini", ""}, Case{Dir / "folder.ini", ""}, Case{Dir / "empty.ini", ""},
                          Case{Dir / "fifo.ini", "Cannot read ini file \"" + Dir / "fifo.ini" + "\": not a regular file"},
                          Case{"/dev/zero", "Cannot read ini file \"/dev/zero\": not a regular file"}}) {
        std::string Error;
        try {
            TMemIniFile Ini(C.Path);
            EXPECT_EQ(Ini.ReadString("S", "k", "none"), "none") << C.Path;
        } catch (const EInOutError& E) {
            Error = E.Message();
            EXPECT_EQ(E.ErrorCode(), EINVAL) << C.Path;
        }
        // Compared outside the try block, so that both an unexpected error and an expected one
        // that did not come are caught.
        EXPECT_EQ(Error, C.Error) << C.Path;
    }
}

// A UTF-8 byte-order mark before the first section (as editors of other systems save a file) is
// no part of it: the file reads as without the mark.
TEST(MemIniFile, AByteOrderMarkIsNoPartOfTheText) {
    TempFolder Dir;
    const std::string Text = "[Spectrometer]\r\nPixel=2048\r\n";
    WriteFile(Dir / "plain.ini", Text);
    WriteFile(Dir / "marked.ini", "\xEF\xBB\xBF" + Text);
    TMemIniFile Plain(Dir / "plain.ini"), Marked(Dir / "marked.ini");
    // Were the mark kept, the first line would not start with '[' and the section would not be
    // found.
    EXPECT_EQ(Marked.ReadInteger("Spectrometer", "Pixel", 0), 2048);
    EXPECT_EQ(Marked.GetStrings(), Plain.GetStrings());
}

TEST(MemIniFile, ParsesAndRendersInItsOwnLayout) {
    TempFolder Dir;
    // The text mixes line feeds, CR LF and a lone CR as line ends; each of them must end a line.
    WriteFile(Dir / "a.ini",
              "  ; leading comment\n"
              "stray=dropped\n"
              "; second leading\r\n"
              "[Spectrometer]\r"
              "  Pixels = 2048  \n"
              "\n"
              "; inside\n"
              "Name=\"quoted value\"\n"
              "just a line\n"
              "Empty=\n"
              "[ Other ]\n"
              "\t k = v = w\n");
    TMemIniFile Ini(Dir / "a.ini");
    // Before the first section only comments survive. Blank lines of the input are dropped, and
    // one is put between the blocks instead. Blanks around names and values go, a line without '='
    // becomes a value with an empty name, and only the first '=' splits, so "k = v = w" has the
    // value "v = w".
    EXPECT_EQ(Joined(Ini.GetStrings()),
              "; leading comment|; second leading||"
              "[Spectrometer]|Pixels=2048|; inside|Name=\"quoted value\"|=just a line|Empty=||"
              "[Other]|k=v = w|");
    EXPECT_EQ(Ini.ReadString("spectrometer", "PIXELS", "x"), "2048");
    EXPECT_EQ(Ini.ReadString("Spectrometer", "Name", ""), "\"quoted value\"");
    EXPECT_EQ(Ini.ReadString("Spectrometer", "Missing", "dflt"), "dflt");
    EXPECT_EQ(Ini.ReadString("Nowhere", "Pixels", "dflt"), "dflt");
    EXPECT_FALSE(Ini.ValueExists("Spectrometer", "stray"));

    TStrings Keys;
    Ini.ReadSection("SPECTROMETER", Keys);
    // Comments are no keys, but the line without '=' counts as one with an empty name, hence the
    // two bars after Name.
    EXPECT_EQ(Joined(Keys), "Pixels|Name||Empty|");
    // The list still holds the keys from the call before; ReadSections must replace them, not
    // append to them.
    Ini.ReadSections(Keys);
    EXPECT_EQ(Joined(Keys), "Spectrometer|Other|");
    // Loading and reading do not count as a change, even though the layout now differs from the
    // file's.
    EXPECT_FALSE(Ini.Modified());
}

TEST(MemIniFile, WritingReplacesOrAppendsAndMarksTheContentChanged) {
    TMemIniFile Ini("");
    Ini.WriteString("A", "x", "1");
    Ini.WriteString("B", "y", "2");
    // Section and key match without regard to case, so this replaces the value of x in place; the
    // spelling first written stays.
    Ini.WriteString("a", "X", "3");
    Ini.WriteInteger("A", "n", -5);
    Ini.WriteBool("A", "b", true);
    EXPECT_TRUE(Ini.Modified());
    EXPECT_EQ(Joined(Ini.GetStrings()), "[A]|x=3|n=-5|b=1||[B]|y=2|");
    Ini.DeleteKey("A", "X");
    Ini.EraseSection("b");
    EXPECT_EQ(Joined(Ini.GetStrings()), "[A]|n=-5|b=1|");
}

TEST(MemIniFile, TypedReads) {
    TMemIniFile Ini("");
    Ini.SetStrings({"[S]", "comma=1,25", "point=1.25", "twoPoints=1.2.3", "word=abc", "blank=",
                    "exp=-2.5e3", "hex=$10", "int=42", "intText=12abc",
                    "one=1", "oneWord=1abc", "zero=0", "two=2", "true=true"});
    struct FloatCase {
        const char* Key;
        double Expected;
    };
    // Both comma and point serve as decimal separator. Text that is no number gives the default,
    // and -7 is used for that because none of the stored values equals it.
    for (auto [Key, Expected] : {FloatCase{"comma", 1.25}, {"point", 1.25}, {"twoPoints", -7},
                                 {"word", -7}, {"blank", -7}, {"exp", -2500}})
        EXPECT_DOUBLE_EQ(Ini.ReadFloat("S", Key, -7.0), Expected) << Key;
    // A missing key gives the default as read back from its "%g" text (15 digits).
    EXPECT_EQ(Ini.ReadFloat("S", "missing", 1.0 / 3), 0.333333333333333);
    EXPECT_EQ(Ini.ReadFloat("S", "missing", 1.0L / 3), 0.333333333333333L);

    // A leading '$' marks hexadecimal, so "$10" is 16. Text with a number only at its start, such
    // as "12abc", gives the default and not 12.
    EXPECT_EQ(Ini.ReadInteger("S", "hex", 0), 16);
    EXPECT_EQ(Ini.ReadInteger("S", "int", 0), 42);
    EXPECT_EQ(Ini.ReadInteger("S", "intText", 9), 9);
    EXPECT_EQ(Ini.ReadInteger("S", "missing", 9), 9);

    struct BoolCase {
        const char* Key;
        bool Default;
        bool Expected;
    };
    // "1abc" counts as true, while "2" and even "true" count as false, also where the default is
    // true. The default is used only for a blank or missing value.
    for (auto [Key, Default, Expected] :
         {BoolCase{"one", false, true}, {"oneWord", false, true}, {"zero", true, false},
          {"two", true, false}, {"true", true, false}, {"blank", true, true},
          {"missing", true, true}, {"missing", false, false}})
        EXPECT_EQ(Ini.ReadBool("S", Key, Default), Expected) << Key;
}

TEST(MemoryStream, ReadsWritesAndCuts) {
    TMemoryStream S("abcdef");
    char Buf[4] = {};
    S.SetPosition(4);
    // Two bytes are left from position 4 of 6, so the read comes up short and reports the count
    // instead of raising.
    EXPECT_EQ(S.Read(Buf, 4), 2u);
    EXPECT_EQ(std::string(Buf, 2), "ef");
    S.SetPosition(2);
    S.WriteString("XYZW");
    EXPECT_EQ(S.DataString(), "abXYZW");
    // A position beyond the end is allowed. The next write fills the gap with zero bytes: size 6,
    // position 8, one byte written, 9 bytes in all. The expected string needs its explicit length
    // because of those zeros.
    S.Seek(2, TSeekOrigin::soEnd);
    S.WriteString("!");
    EXPECT_EQ(S.DataString(), std::string("abXYZW\0\0!", 9));
    // Cutting the stream to 3 bytes also pulls the position back from 9 to the new end.
    S.SetSize(3);
    EXPECT_EQ(S.GetPosition(), 3);
    S.SetPosition(0);
    EXPECT_EQ(S.ReadRest(), "abX");
}

}  // namespace
}  // namespace lumo
