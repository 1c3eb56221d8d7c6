/*
 * Checks TZipFile by what it writes, what it reads back and how it answers damaged or unusual
 * input. The tests build archives from folders or, through Archive, in memory, and look at raw
 * fields with U16At, U32At and the record offsets found by Layout. To damage an archive they patch
 * its bytes and load the result from a TMemoryStream, which has to be set back to position 0 if it
 * was just written or read. The fixture supplies a temporary folder and a fixed clock, so that
 * time stamps can be compared exactly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/zkZipFile.h"
#include "rtl/DateTime.h"
#include "seam/Seam.h"
#include "testing/FileFaults.h"
#include "testing/MessageOf.h"
#include "testing/TempFolder.h"

namespace lumo {
namespace {

namespace fs = std::filesystem;

// Reads in the host's byte order, which has to be little-endian to match the zip format. Record
// offsets may be odd, hence memcpy instead of a cast. The bounds are not checked: Offset + 2 must
// not exceed the size.
uint16_t U16At(const std::string& Bytes, size_t Offset) {
    uint16_t V;
    std::memcpy(&V, Bytes.data() + Offset, 2);
    return V;
}
uint32_t U32At(const std::string& Bytes, size_t Offset) {
    uint32_t V;
    std::memcpy(&V, Bytes.data() + Offset, 4);
    return V;
}
// Overwrites four bytes in place. For a two-byte field the caller has to fold the two bytes behind
// it into V, or they are lost.
void PutU32At(std::string& Bytes, size_t Offset, uint32_t V) { std::memcpy(Bytes.data() + Offset, &V, 4); }

// Offsets of the records of an archive written by TZipFile at the start of its stream.
struct TLayout {
    std::vector<size_t> Locals, Centrals;
    size_t End = 0;
};
// Steps from record to record by the lengths stored in them, so it needs an intact archive; tests
// that damage one call it beforehand.
TLayout Layout(const std::string& Zip) {
    TLayout L;
    size_t P = 0;
    while (U32At(Zip, P) == LocalFileHeaderSignature) {
        L.Locals.push_back(P);
        // 30 fixed bytes, then the name, the extra field and the compressed data. A 5-byte name,
        // no extra field and 12 bytes of data move P on by 47.
        P += 30 + U16At(Zip, P + 26) + U16At(Zip, P + 28) + U32At(Zip, P + 18);
    }
    while (U32At(Zip, P) == CentralFileHeaderSignature) {
        L.Centrals.push_back(P);
        // 46 fixed bytes, then the name, the extra field and the comment: 49 for an entry named
        // "one" without the other two.
        P += 46 + U16At(Zip, P + 28) + U16At(Zip, P + 30) + U16At(Zip, P + 32);
    }
    L.End = P;
    return L;
}

// A file that cannot be opened reads as an empty string, so a comparison with "" does not prove
// that the file exists.
std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// An archive of the given entries, written to a memory stream.
std::string Archive(const std::vector<std::pair<std::string, std::string>>& Entries) {
    TZipFile Zip;
    for (const auto& [Name, Data] : Entries) {
        Zip.AddFile(Name, 0);
        Zip.SetUncompressed(Zip.GetCount() - 1, Data);
    }
    TMemoryStream Stream;
    Zip.SaveToStream(Stream);
    return Stream.DataString();
}

using station::test::MessageOf;

class ZipFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& Name, const std::string& Content) {
        fs::create_directories(fs::path(Dir + Name).parent_path());
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the path is returned.
        std::ofstream(Dir + Name, std::ios::binary) << Content;
        return Dir + Name;
    }
    // Repeatable bytes without randomness: a test can call it again with the same size to get the
    // expected content.
    static std::string Binary(size_t Size) {
        std::string S(Size, '\0');
        // The shift binds tighter than the xor, and the cast keeps the low byte. For I = 1 that is
        // 7919 >> 3 = 989, xor 1 = 988, which is 0x3DC and is stored as 0xDC.
        for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>((I * 7919) >> 3 ^ I);
        return S;
    }
    // Has to be declared before Dir, whose initializer calls Folder.Path().
    station::test::TempFolder Folder{"zkZipFile"};
    // Ends in a slash, so tests append names to it directly.
    std::string Dir = Folder.Path() + "/";
    // The second is even because MS-DOS times count in steps of two seconds; an odd one would not
    // come back unchanged.
    station::ScopedOverride<ClockFunction> FixedClock{SetClock, [] { return EncodeDateTime(2021, 6, 15, 12, 30, 44, 0); }};
};

TEST_F(ZipFileTest, FolderRoundTripThroughAStandardTool) {
    const std::vector<std::pair<std::string, std::string>> Files = {
        {"a.txt", "alpha\n"}, {"b.bin", Binary(70000)}, {".hidden", ""}, {"sub/c.txt", "gamma"}};
    // The set covers an empty file, a dot file, a sub-folder and, with 70000 bytes, an entry whose
    // length does not fit in 16 bits.
    for (const auto& [Name, Content] : Files) Write("in/" + Name, Content);
    fs::create_directories(Dir + "in/empty");

    TZipFile::ZipDirectoryContents(Dir + "folder.zip", Dir + "in", true);
    // Needs the unzip program on the path; -t tests the stored data against its CRCs, and any
    // problem gives a non-zero exit code.
    EXPECT_EQ(std::system(("unzip -tqq '" + Dir + "folder.zip'").c_str()), 0);

    TZipFile Zip;
    Zip.LoadFromFile(Dir + "folder.zip");
    std::vector<std::string> Names;
    for (int32_t I = 0; I < Zip.GetCount(); ++I) Names.push_back(Zip.GetName(I));
    // Files before the sub-folders' files, each sorted; empty folders leave no trace.
    EXPECT_EQ(Names, (std::vector<std::string>{".hidden", "a.txt", "b.bin", "sub/c.txt"}));

    // The sub-folder has to exist beforehand, since unpacking does not create it, as the flat case
    // below shows.
    fs::create_directories(Dir + "out/sub");
    TZipFile::UnZipToDirectory(Dir + "folder.zip", Dir + "out");
    for (const auto& [Name, Content] : Files) EXPECT_EQ(ReadFile(Dir + "out/" + Name), Content) << Name;

    // Without the sub-folder only its entry fails; the others are written.
    fs::create_directories(Dir + "flat");
    EXPECT_EQ(MessageOf([&] { TZipFile::UnZipToDirectory(Dir + "folder.zip", Dir + "flat/"); }),
              "Errors occured during UnZipToDirectory");
    EXPECT_EQ(ReadFile(Dir + "flat/a.txt"), "alpha\n");
    EXPECT_EQ(ReadFile(Dir + "flat/b.bin"), Binary(70000));
    EXPECT_FALSE(fs::exists(Dir + "flat/sub"));

    // Not recursive: the top folder's files only.
    TMemoryStream Flat;
    TZipFile::ZipDirectoryContents(Flat, Dir + "in/", false);
    // Loading starts at the current position, which is the end of the stream after writing.
    Flat.SetPosition(0);
    Zip.LoadFromStream(Flat);
    // .hidden, a.txt and b.bin; sub/c.txt is left out.
    EXPECT_EQ(Zip.GetCount(), 3);
}

// A folder, or a sub-folder, that cannot be listed fails the archive with its path and the reason.
TEST_F(ZipFileTest, AFolderThatCannotBeListedIsNamed) {
    Write("in/a.txt", "alpha");
    Write("in/sub/b.txt", "beta");
    // The top folder is listed first and its sub-folder second, so Nth decides which of the two
    // listings fails.
    for (const auto& [Nth, Folder] : {std::pair{1, std::string("in/")}, std::pair{2, std::string("in/sub/")}}) {
        SCOPED_TRACE(Folder);
        station::test::FileFaults Faults;
        Faults.FailAt(station::test::FileCall::List, Nth, EACCES);
        TMemoryStream Stream;
        EXPECT_EQ(MessageOf([&] { TZipFile::ZipDirectoryContents(Stream, Dir + "in", true); }),
                  "Cannot list folder \"" + Dir + Folder + "\": Permission denied");
        // This also holds when the second listing fails, after the first has already found a.txt:
        // the listing has to be complete before a byte is written.
        EXPECT_EQ(Stream.GetSize(), 0);
    }
    EXPECT_EQ(MessageOf([&] { TZipFile::ZipDirectoryContents(Dir + "in.zip", Dir + "none", true); }),
              "Cannot list folder \"" + Dir + "none/\": No such file or directory");
    // The overload that takes a file name must not leave an empty archive behind either.
    EXPECT_FALSE(fs::exists(Dir + "in.zip"));
}

TEST_F(ZipFileTest, RecordsAsWritten) {
    Write("in/a.txt", "first file");
    Write("in/b.txt", "second file, a little longer");
    TMemoryStream Stream;
    TZipFile::ZipDirectoryContents(Stream, Dir + "in", true);
    const std::string Zip = Stream.DataString();
    const TLayout L = Layout(Zip);
    ASSERT_EQ(L.Locals.size(), 2u);
    ASSERT_EQ(L.Centrals.size(), 2u);
    // The stamp comes from the fixture's clock and not from the times of the files on disk.
    const uint32_t Stamp = DateTimeToFileDate(EncodeDateTime(2021, 6, 15, 12, 30, 44, 0));
    for (size_t I = 0; I < 2; ++I) {
        const size_t P = L.Locals[I], C = L.Centrals[I];
        EXPECT_EQ(U16At(Zip, P + 4), 20);  // version needed
        EXPECT_EQ(U16At(Zip, P + 6), 0);   // flags
        EXPECT_EQ(U16At(Zip, P + 8), 8);   // deflate
        EXPECT_EQ(U32At(Zip, P + 10), Stamp);
        EXPECT_EQ(U16At(Zip, P + 28), 0);  // extra field length
        EXPECT_EQ(U16At(Zip, C + 4), 20);  // version made by
        // The 26 bytes run from the version needed to the extra field length. They start at offset
        // 4 in a local record and at 6 in a central one, which has the version made by in front.
        EXPECT_EQ(Zip.compare(C + 6, 26, Zip, P + 4, 26), 0);  // the common header, copied
        EXPECT_EQ(U32At(Zip, C + 38), 0u);  // external attributes
        EXPECT_EQ(U32At(Zip, C + 42), P);   // local header offset
    }
    EXPECT_EQ(U32At(Zip, L.End), EndOfCentralDirSignature);
    // The end record holds the entry count twice, for this disk and in total, and then the size
    // and the offset of the central directory.
    EXPECT_EQ(U16At(Zip, L.End + 8), 2);
    EXPECT_EQ(U16At(Zip, L.End + 10), 2);
    EXPECT_EQ(U32At(Zip, L.End + 12), L.End - L.Centrals[0]);
    EXPECT_EQ(U32At(Zip, L.End + 16), L.Centrals[0]);
    // The end record is 22 bytes long without a comment, so nothing may follow it here.
    EXPECT_EQ(L.End + 22, Zip.size());
    // The true CRC-32, also for data of 65536 bytes and more.
    EXPECT_EQ(U32At(Zip, L.Locals[0] + 14), ZipCRC32("first file"));
}

TEST_F(ZipFileTest, OffsetsAreStreamPositions) {
    TZipFile Zip;
    Zip.AddFile("x", 0);
    Zip.SetUncompressed(0, "data");
    // The 100 bytes in front make a position in the stream differ from a position in the archive,
    // so offsets counted from the archive's start would fail below.
    TMemoryStream Stream(std::string(100, 'p'));
    Stream.Seek(0, TSeekOrigin::soEnd);
    Zip.SaveToStream(Stream);
    const std::string Bytes = Stream.DataString();
    EXPECT_EQ(U32At(Bytes, 100), LocalFileHeaderSignature);
    // The filler, the fixed part of the local header, the one-byte name "x" and the compressed
    // data.
    const size_t Central = 100 + 30 + 1 + Zip.LocalFiles[0].CompressedData.size();
    EXPECT_EQ(U32At(Bytes, Central), CentralFileHeaderSignature);
    EXPECT_EQ(U32At(Bytes, Central + 42), 100u);
    // The directory offset is at 16 in the end record, which takes up the last 22 bytes.
    EXPECT_EQ(U32At(Bytes, Bytes.size() - 22 + 16), Central);

    // The reader finds the archive on 4-byte steps from where it starts.
    Stream.SetPosition(0);
    TZipFile Loaded;
    Loaded.LoadFromStream(Stream);
    ASSERT_EQ(Loaded.GetCount(), 1);
    // The archive starts at 100, a multiple of 4, so the search meets its signature after 25
    // steps.
    EXPECT_EQ(Loaded.GetUncompressed(0), "data");
}

TEST_F(ZipFileTest, IndexOutOfRange) {
    TZipFile Zip;
    Zip.AddFile("only", 0);
    // With one entry, 0 is the only valid index; -1 and 1 lie directly on either side of it.
    for (int32_t Index : {-1, 1}) {
        SCOPED_TRACE(Index);
        const std::vector<std::function<void()>> Calls = {
            [&] { Zip.GetUncompressed(Index); },  [&] { Zip.SetUncompressed(Index, "x"); },
            [&] { Zip.GetDateTime(Index); },      [&] { Zip.SetDateTime(Index, Now()); },
            [&] { Zip.GetName(Index); },          [&] { Zip.SetName(Index, "y"); }};
        for (const auto& Call : Calls) EXPECT_EQ(MessageOf(Call), "Index out of range.");
    }
}

TEST_F(ZipFileTest, FlippedCRCFailsThatEntryOnly) {
    std::string Zip = Archive({{"a.txt", "one"}, {"b.txt", "two"}, {"c.txt", "three"}});
    // Offset 14 of the local header is the CRC, and the xor inverts one of its bytes. The copy in
    // the central record stays intact, so the errors below show that the local value is the one
    // checked.
    PutU32At(Zip, Layout(Zip).Locals[1] + 14, U32At(Zip, Layout(Zip).Locals[1] + 14) ^ 0x00FF0000u);

    TMemoryStream Stream(Zip);
    TZipFile Loaded;
    Loaded.LoadFromStream(Stream);
    EXPECT_EQ(Loaded.GetUncompressed(0), "one");
    try {
        Loaded.GetUncompressed(1);
        ADD_FAILURE() << "no CRC error";
    } catch (const EZipFileCRCError& E) {
        EXPECT_EQ(E.Message(), "CRC Error in \"b.txt\".");
    }

    Stream.SetPosition(0);
    EXPECT_EQ(MessageOf([&] { TZipFile::UnZipToDirectory(Stream, Dir); }), "Errors occured during UnZipToDirectory");
    EXPECT_EQ(ReadFile(Dir + "a.txt"), "one");
    // The failed entry must not leave a file behind, and c.txt must still be unpacked after it.
    EXPECT_FALSE(fs::exists(Dir + "b.txt"));
    EXPECT_EQ(ReadFile(Dir + "c.txt"), "three");
}

TEST_F(ZipFileTest, LegacyCRCOfLongEntriesIsAccepted) {
    const std::string Data = Binary(70000);
    // The legacy sum sees the length modulo 65536: 70000 - 65536 = 4464, so just the first 4464
    // bytes count. A length of exactly 65536 becomes 0, and the CRC of no data is 0.
    EXPECT_EQ(LegacyZipCRC32(Data), ZipCRC32(Data.substr(0, 4464)));
    EXPECT_EQ(LegacyZipCRC32(std::string(65536, 'z')), 0u);

    TZipFile Zip;
    Zip.AddFile("long.bin", 0);
    Zip.SetUncompressed(0, Data);
    EXPECT_EQ(Zip.LocalFiles[0].CommonFileHeader.Crc32, ZipCRC32(Data));
    // What archives stored by earlier versions carry.
    Zip.LocalFiles[0].CommonFileHeader.Crc32 = LegacyZipCRC32(Data);
    // Reading has to accept either sum, or long entries with the legacy value would be reported as
    // damaged.
    EXPECT_EQ(Zip.GetUncompressed(0), Data);
}

TEST_F(ZipFileTest, SetDateTimeChangesTheLocalHeaderOnly) {
    TZipFile Zip;
    Zip.AddFile("t", 0);
    Zip.SetUncompressed(0, "x");
    const TDateTime Later = EncodeDateTime(2030, 1, 2, 3, 4, 6, 0);
    Zip.SetDateTime(0, Later);
    EXPECT_EQ(Zip.GetDateTime(0), Later);
    TMemoryStream Stream;
    Zip.SaveToStream(Stream);
    const std::string Bytes = Stream.DataString();
    const TLayout L = Layout(Bytes);
    EXPECT_EQ(U32At(Bytes, L.Locals[0] + 10), DateTimeToFileDate(Later));
    // The common header starts at 6 in the central record and its time stamp 6 bytes further on.
    // It still holds the time at which AddFile ran.
    EXPECT_EQ(U32At(Bytes, L.Centrals[0] + 6 + 6), DateTimeToFileDate(EncodeDateTime(2021, 6, 15, 12, 30, 44, 0)));

    // Times outside the MS-DOS years go to its ends.
    const struct {
        // The third case lies within the last year but after its last even second, so 23:59:59.999
        // is stored as 23:59:58.
        TDateTime Given, Stored;
    } Cases[] = {
        {EncodeDate(1970, 5, 5), EncodeDate(1980, 1, 1)},
        {EncodeDateTime(2200, 1, 1, 10, 0, 0, 0), EncodeDateTime(2107, 12, 31, 23, 59, 58, 0)},
        {EncodeDateTime(2107, 12, 31, 23, 59, 59, 999), EncodeDateTime(2107, 12, 31, 23, 59, 58, 0)},
    };
    for (const auto& C : Cases) {
        Zip.SetDateTime(0, C.Given);
        EXPECT_EQ(Zip.GetDateTime(0), C.Stored) << DateTimeToStr(C.Given);
    }
}

TEST_F(ZipFileTest, HostileEntriesStayInsideTheTarget) {
    fs::create_directories(Dir + "target/sub");
    // The first six names must fail: they climb out, are absolute, climb out through an existing
    // folder, mean the folder itself, end in a slash or contain a NUL. The explicit length of 11
    // keeps the part behind the NUL. The good entry comes last, so it also shows that earlier
    // failures do not stop the rest.
    std::string Zip = Archive({{"../evil.txt", "x"},
                               {"/tmp/zkZipFile-absolute.txt", "x"},
                               {"sub/../../evil2.txt", "x"},
                               {".", "x"},
                               {"sub/", "x"},
                               {std::string("ok.txt\0../x", 11), "x"},
                               {"ok.txt", "fine"}});
    TMemoryStream Stream(Zip);
    EXPECT_EQ(MessageOf([&] { TZipFile::UnZipToDirectory(Stream, Dir + "target"); }),
              "Errors occured during UnZipToDirectory");
    EXPECT_EQ(ReadFile(Dir + "target/ok.txt"), "fine");
    std::vector<std::string> Everything;
    // Walks the parent of the target as well, because both evil names would land there and not in
    // the target.
    for (const auto& E : fs::recursive_directory_iterator(Dir)) Everything.push_back(E.path().string());
    EXPECT_EQ(Everything.size(), 3u);  // target, target/sub, target/ok.txt
    EXPECT_FALSE(fs::exists("/tmp/zkZipFile-absolute.txt"));
}

TEST_F(ZipFileTest, LyingSizesAreRefused) {
    // Entry "a" unpacks to 1000 bytes, so the sizes 1001 and 999 below are each wrong by one.
    const std::string Good = Archive({{"a", std::string(1000, 'a')}, {"b", "bee"}});
    const TLayout L = Layout(Good);
    struct Case {
        const char* What;
        size_t Offset;
        uint32_t Value;
        const char* Message;  // from loading, or else from unpacking entry "a"
    };
    // The first three cases break the structure and fail while loading. The last three alter just
    // the uncompressed size, so they load and fail when the entry is unpacked. The name length
    // shares its four bytes with the extra field length, which is kept by the mask.
    const Case Cases[] = {
        {"compressed size past the end", L.Locals[0] + 18, 0x7FFFFFF0u, "Unexpected end of zip archive"},
        {"name past the end", L.Locals[1] + 26, 0xFFFFu | (U32At(Good, L.Locals[1] + 26) & 0xFFFF0000u),
         "Unexpected end of zip archive"},
        {"comment past the end", L.End + 20, 500, "Unexpected end of zip archive"},
        {"size larger than the data", L.Locals[0] + 22, 1001, "CRC Error in \"a\"."},
        {"size no deflate stream can hold", L.Locals[0] + 22, 0xFFFFFFF0u, "CRC Error in \"a\"."},
        {"size smaller than the data", L.Locals[0] + 22, 999, "CRC Error in \"a\"."},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        std::string Zip = Good;
        // The comment length is the last two bytes of the archive; writing four would run past the
        // end of the string.
        if (C.Offset == L.End + 20)
            std::memcpy(Zip.data() + C.Offset, &C.Value, 2);
        else
            PutU32At(Zip, C.Offset, C.Value);
        TMemoryStream Stream(Zip);
        TZipFile Loaded;
        Loaded.AddFile("before", 0);
        Loaded.ZipComment = "kept";
        // Both ways of failing are compared with the same Message: a successful load goes on to
        // unpack entry 0, a failed one ends in the handler.
        try {
            Loaded.LoadFromStream(Stream);
            EXPECT_EQ(MessageOf([&] { Loaded.GetUncompressed(0); }), C.Message);
        } catch (const EReadError& E) {
            EXPECT_EQ(E.Message(), C.Message);
            // A failed load leaves the archive as it was.
            ASSERT_EQ(Loaded.GetCount(), 1);
            EXPECT_EQ(Loaded.GetName(0), "before");
            EXPECT_EQ(Loaded.ZipComment, "kept");
        }
    }

    // Corrupt deflate data is the inflater's error, not a CRC error.
    TZipFile Zip;
    Zip.AddFile("bad", 0);
    Zip.SetUncompressed(0, "payload");
    // The first byte sets the deflate block type to 3, which is reserved, so inflating fails at
    // once. The CRC and sizes in the header still belong to "payload".
    Zip.LocalFiles[0].CompressedData = std::string("\xFF\xFF\xFF\xFF", 4);
    try {
        Zip.GetUncompressed(0);
        ADD_FAILURE() << "no exception";
    } catch (const EZipFileCRCError&) {
        ADD_FAILURE() << "a CRC error";
    } catch (const Exception& E) {
        // rfind from position 0 matches a prefix only; the text after the colon is the inflater's
        // and is left open.
        EXPECT_EQ(E.Message().rfind("Cannot decompress \"bad\": ", 0), 0u) << E.Message();
    }
}

TEST_F(ZipFileTest, LoadingOddStreams) {
    TZipFile Zip;
    Zip.AddFile("kept", 0);
    // Nothing at all, no signature, and a signature without the rest of its header: none of them
    // throws, and none replaces the entries already there.
    for (const std::string& Input : {std::string(), std::string("no zip here at all"),
                                     std::string("PK\x03\x04", 4)}) {
        TMemoryStream Stream(Input);
        Zip.LoadFromStream(Stream);
        ASSERT_EQ(Zip.GetCount(), 1);
        EXPECT_EQ(Zip.GetName(0), "kept");
    }

    // Central records beyond the local entries are ignored; the comment is read.
    std::string Bytes = Archive({{"one", "1"}});
    const TLayout L = Layout(Bytes);
    const std::string Central = Bytes.substr(L.Centrals[0], L.End - L.Centrals[0]);
    // Two more copies of the central record follow the real one. The first 20 bytes of the end
    // record are kept, and its last two, the comment length, become 3 for "hey".
    std::string Extra = Bytes.substr(0, L.End) + Central + Central + Bytes.substr(L.End, 20) + std::string("\x03\x00", 2) + "hey";
    TMemoryStream Stream(Extra);
    Zip.LoadFromStream(Stream);
    ASSERT_EQ(Zip.GetCount(), 1);
    EXPECT_EQ(Zip.CentralDirectory.size(), 1u);
    EXPECT_EQ(Zip.CentralDirectory[0].FileName, "one");
    EXPECT_EQ(Zip.ZipComment, "hey");
}

TEST_F(ZipFileTest, SavingRefusesWhatTheFormatCannotHold) {
    TZipFile Zip;
    // One more than the 16-bit count in the end record can express.
    for (int I = 0; I < 65536; ++I) Zip.AddFile("", 0);
    TMemoryStream Stream;
    EXPECT_EQ(MessageOf([&] { Zip.SaveToStream(Stream); }), "A zip archive cannot hold more than 65535 entries");
    EXPECT_EQ(Stream.GetSize(), 0);

    // Both lists hold one item per entry, so they are shortened together.
    Zip.LocalFiles.resize(65535);
    Zip.CentralDirectory.resize(65535);
    Zip.SaveToStream(Stream);
    EXPECT_EQ(U16At(Stream.DataString(), Stream.DataString().size() - 22 + 10), 65535);
}

TEST_F(ZipFileTest, SavingAfterSetNameWritesTheNewNameWhole) {
    TZipFile Zip;
    Zip.AddFile("short", 0);
    Zip.SetUncompressed(0, "content");
    // The name grows from 5 to 18 bytes. If the stored length stayed at 5, a reader would take the
    // rest of the name for compressed data.
    Zip.SetName(0, "a much longer name");
    TMemoryStream Stream;
    Zip.SaveToStream(Stream);
    Stream.SetPosition(0);
    TZipFile Loaded;
    Loaded.LoadFromStream(Stream);
    ASSERT_EQ(Loaded.GetCount(), 1);
    EXPECT_EQ(Loaded.GetName(0), "a much longer name");
    EXPECT_EQ(Loaded.CentralDirectory[0].FileName, "short");  // the central record keeps its name
    EXPECT_EQ(Loaded.GetUncompressed(0), "content");
}

TEST_F(ZipFileTest, FileErrors) {
    // none.zip does not exist, yet the message is about the folder: that argument is checked
    // before the file is opened.
    EXPECT_EQ(MessageOf([&] { TZipFile::UnZipToDirectory(Dir + "none.zip", ""); }), "Folder must not be empty");
    TMemoryStream Empty;
    EXPECT_EQ(MessageOf([&] { TZipFile::UnZipToDirectory(Empty, ""); }), "Folder must not be empty");
    EXPECT_EQ(MessageOf([&] { TZipFile::ZipDirectoryContents(Empty, "", true); }), "Folder must not be empty");
    EXPECT_EQ(MessageOf([&] { TZipFile::ZipDirectoryContents(Dir + "x.zip", "", true); }), "Folder must not be empty");
    EXPECT_FALSE(fs::exists(Dir + "x.zip"));

    // A folder that cannot be listed writes nothing.
    EXPECT_THROW(TZipFile::ZipDirectoryContents(Empty, Dir + "missing", true), EInOutError);
    EXPECT_EQ(Empty.GetSize(), 0);

    // A file that cannot be read leaves its empty entry.
    TZipFile Zip;
    // The entry is added before the file is read and is not taken back on failure.
    EXPECT_THROW(Zip.Add(Dir + "missing.txt", "m.txt"), EInOutError);
    ASSERT_EQ(Zip.GetCount(), 1);
    EXPECT_EQ(Zip.GetUncompressed(0), "");

    // Saving over an archive replaces it whole.
    Write("old.zip", "previous");
    Zip.SaveToFile(Dir + "old.zip");
    TZipFile Loaded;
    Loaded.LoadFromFile(Dir + "old.zip");
    EXPECT_EQ(Loaded.GetName(0), "m.txt");
    EXPECT_THROW(Loaded.LoadFromFile(Dir + "missing.zip"), EInOutError);
}

}  // namespace
}  // namespace lumo
