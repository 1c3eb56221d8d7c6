/*
 * Tests the ini classes on files in temporary folders and on memory streams, mostly by comparing
 * exact text. TIniFile saves at each write, while TZkIniFile and TZkStreamIniFile save changes
 * when they are destroyed. Many tests therefore keep the object in an inner block and look at the
 * result after that block has closed. For TZkIniFile, UpdateFile saves earlier and is also the
 * call that reports a failure by raising.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/tests/TempFolder.h"
#include "rtl/Exceptions.h"
#include "rtl/StdOut.h"
#include "rtl/Streams.h"
#include "base/zkIniFiles.h"

namespace lumo {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// The bar after each line makes empty lines visible: "c" followed by two empty lines reads as
// c|||.
std::string Joined(const TStrings& Lines) {
    std::string Text;
    for (const std::string& L : Lines) Text += L + "|";
    return Text;
}

TEST(ZkIniFile, SectionListings) {
    TMemIniFile Ini("");
    Ini.SetStrings({"[S]", "a=b=c", "Key=", "ends=with="});
    TZkIniFile Zk("");
    Zk.SetStrings(Ini.GetStrings());
    TStrings Lines;
    Zk.ReadSectionValuesOnly("S", Lines);
    // A value here is what follows the last equals sign: a=b=c gives c, while Key= and ends=with=
    // give empty lines.
    EXPECT_EQ(Joined(Lines), "c|||");
    Zk.GetSection("S", Lines);
    EXPECT_EQ(Joined(Lines), "a=b=c|Key=|ends=with=|");

    // An empty value loses its "=", and writing the lines back reproduces the section.
    GetIniFileSection(&Zk, "S", &Lines);
    // Names end at the first equals sign, so the value of "ends" is "with=" and not empty; that
    // line keeps its last sign.
    EXPECT_EQ(Joined(Lines), "a=b=c|Key|ends=with=|");
    TMemIniFile Copy("");
    WriteIniFileSection(&Copy, "S", &Lines, true);
    EXPECT_EQ(Joined(Copy.GetStrings()), "[S]|a=b=c|Key=|ends=with=|");
    const TStrings Replacement{"z=1"};
    // The new list replaces the section, so the keys a, Key and ends are gone afterwards.
    WriteIniFileSection(&Copy, "S", &Replacement, true);
    EXPECT_EQ(Joined(Copy.GetStrings()), "[S]|z=1|");
    // Null is accepted for the file as well as for the lines, and the section stays as it was.
    GetIniFileSection(nullptr, "S", &Lines);
    WriteIniFileSection(&Copy, "S", nullptr, true);
    EXPECT_EQ(Joined(Copy.GetStrings()), "[S]|z=1|");

    // The value of "a" is the text "b=c", which is no number, so the default comes back.
    EXPECT_EQ(IniReadFloat(Zk, "S", "a", 5), 5);
    // The comma is read as a decimal separator, which makes this 2.5.
    Copy.WriteString("S", "f", "2,5");
    EXPECT_EQ(IniReadFloat(Copy, "S", "f", 5), 2.5);
    EXPECT_EQ(IniReadFloat(Copy, "S", "missing", 5), 5);
}

TEST(ZkIniFile, WritableFileIsRewrittenWithCrLfEvenWhenUnchanged) {
    TempFolder Dir;
    const std::string Path = Dir / "dev.ini";
    WriteFile(Path, "[Spectrometer]\n Pixels = 2048\n\n\n[VISO]\nType=1");
    ::chmod(Path.c_str(), 0640);
    {
        TZkIniFile Ini(Path);
        EXPECT_FALSE(Ini.ReadOnly());
        EXPECT_EQ(Ini.ReadString("Spectrometer", "Pixels", ""), "2048");
    }
    // Saving normalises the text: blanks around names and values go, one empty line separates the
    // sections, and the last line gets its line end.
    EXPECT_EQ(ReadFile(Path), "[Spectrometer]\r\nPixels=2048\r\n\r\n[VISO]\r\nType=1\r\n");
    struct stat St {};
    ASSERT_EQ(::stat(Path.c_str(), &St), 0);
    // The mask drops the bits for the file type. Because saving puts a new file in place of the
    // old one, the mode 0640 has to be carried over.
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

TEST(ZkIniFile, ReplacesTheFileAsAWhole) {
    TempFolder Dir;
    const std::string Path = Dir / "dev.ini";
    WriteFile(Path, "[S]\nk=old\n");
    // A second link keeps the old content: the file was replaced, not overwritten in place.
    std::filesystem::create_hard_link(Path, Dir / "old.ini");
    {
        TZkIniFile Ini(Path);
        Ini.WriteString("S", "k", "new");
    }
    EXPECT_EQ(ReadFile(Path), "[S]\r\nk=new\r\n");
    EXPECT_EQ(ReadFile(Dir / "old.ini"), "[S]\nk=old\n");
}

TEST(ZkIniFile, MissingFileIsCreatedOnlyWhenSomethingWasWritten) {
    TempFolder Dir;
    {
        TZkIniFile Ini(Dir / "none.ini");
        // A missing file counts as read-only, yet the second block shows that a written value
        // still creates it.
        EXPECT_TRUE(Ini.ReadOnly());
        EXPECT_EQ(Ini.ReadString("S", "k", "d"), "d");
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "none.ini"));
    {
        TZkIniFile Ini(Dir / "new.ini");
        Ini.WriteString("S", "k", "v");
    }
    EXPECT_EQ(ReadFile(Dir / "new.ini"), "[S]\r\nk=v\r\n");
}

TEST(ZkIniFile, ReadOnlySetByTheCallerNeverWrites) {
    TempFolder Dir;
    WriteFile(Dir / "a.ini", "[S]\nk=v\n");
    {
        TZkIniFile Ini(Dir / "a.ini");
        // Set by the caller, the flag is binding: neither the existing a.ini nor the missing b.ini
        // is written.
        Ini.SetReadOnly(true);
        Ini.WriteString("S", "k", "changed");
    }
    EXPECT_EQ(ReadFile(Dir / "a.ini"), "[S]\nk=v\n");
    {
        TZkIniFile Ini(Dir / "b.ini");
        Ini.SetReadOnly(true);
        Ini.WriteString("S", "k", "v");
    }
    EXPECT_FALSE(std::filesystem::exists(Dir / "b.ini"));
}

TEST(ZkIniFile, FailedWritesRaiseFromUpdateFileButNotFromTheDestructor) {
    TempFolder Dir;
    std::vector<std::string> Out;
    StdOutSink Previous = SetStdOutSink([&](std::string_view Line) { Out.emplace_back(Line); });
    {
        TZkIniFile Ini(Dir / "missing/a.ini");
        Ini.WriteString("S", "k", "v");
        // The change stays pending after this failure, which is why the destructor tries again and
        // prints its own report.
        EXPECT_THROW(Ini.UpdateFile(), EInOutError);
        // A folder is no ini file: it reads as empty and cannot be written over.
        std::filesystem::create_directory(Dir / "folder.ini");
        TZkIniFile Folder(Dir / "folder.ini");
        EXPECT_TRUE(Folder.ReadOnly());
        Folder.WriteString("S", "k", "v");
    }
    // Both destructors failed to write and said so.
    ASSERT_EQ(Out.size(), 2u);
    // Folder was declared last and is destroyed first, so its report comes first.
    EXPECT_EQ(Out[0].rfind("Cannot write file \"" + Dir / "folder.ini", 0), 0u) << Out[0];
    EXPECT_EQ(Out[1].rfind("Cannot write file \"" + Dir / "missing/a.ini", 0), 0u) << Out[1];
    SetStdOutSink(Previous);
}

TEST(ZkStreamIniFile, WritesLfLinesAndLeavesNoStaleText) {
    TMemoryStream Stream("[Long]\r\nkey=a value long enough\r\nmore=1\r\n[B]\nx=1\n");
    {
        TZkStreamIniFile Ini(&Stream);
        // Section and key names are found whatever their case: "long" matches Long and "MORE"
        // matches more.
        EXPECT_EQ(Ini.ReadString("long", "MORE", ""), "1");
        Ini.EraseSection("Long");
        Ini.WriteString("B", "y", "2");
    }
    // The new text is shorter than the old, so the stream has to be cut to the new length or the
    // old tail would remain.
    EXPECT_EQ(Stream.DataString(), "[B]\nx=1\ny=2\n");
    TZkStreamIniFile Again(&Stream);
    EXPECT_EQ(Joined(Again.GetStrings()), "[B]|x=1|y=2|");
    EXPECT_EQ(Again.ReadFloat("B", "x", 0.0L), 1.0L);

    // Unchanged content is not written back.
    TMemoryStream Untouched("[S]\r\nk=v\r\n");
    { TZkStreamIniFile Ini(&Untouched); }
    // The CR LF endings show that nothing was written, since a save would have turned them into
    // LF.
    EXPECT_EQ(Untouched.DataString(), "[S]\r\nk=v\r\n");
}

TEST(ZkStreamIniFile, WithoutAStreamHoldsNothingAndWritesNowhere) {
    TZkStreamIniFile Ini(nullptr);
    EXPECT_TRUE(Ini.GetStrings().empty());
    Ini.WriteString("S", "k", "v");
    Ini.UpdateFile();
    Ini.LoadValuesFromStream();
    // Writing, saving and loading pass without error when there is no stream, and the written key
    // is gone at the end.
    EXPECT_TRUE(Ini.GetStrings().empty());
}

TEST(IniFile, EveryWriteReachesTheFileAtOnce) {
    TempFolder Dir;
    const std::string Path = Dir / "driver.ini";
    {
        TIniFile Ini(Path);
        EXPECT_TRUE(Ini.ReadBool("Drv", "Enabled", true));
        Ini.WriteString("Drv", "Enabled", "0");
        EXPECT_EQ(ReadFile(Path), "[Drv]\r\nEnabled=0\r\n");
        Ini.WriteString("Drv", "Description", "d");
        Ini.DeleteKey("Drv", "Enabled");
        EXPECT_EQ(ReadFile(Path), "[Drv]\r\nDescription=d\r\n");
        // A change from outside after the last write; it would be lost if the destructor saved
        // once more.
        WriteFile(Path, "changed behind its back");
    }
    EXPECT_EQ(ReadFile(Path), "changed behind its back");  // freeing writes nothing
}

}  // namespace
}  // namespace lumo
