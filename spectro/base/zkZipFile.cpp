/*
 * Builds, reads and unpacks zip archives held wholly in memory. An archive is two lists matched by
 * index, LocalFiles with names and compressed bytes and CentralDirectory with the directory
 * records; adding and loading keep them the same length. AddFile makes an entry, SetUncompressed
 * deflates the data and fills both headers, and SaveToStream works out text lengths and offsets
 * afresh. LoadFromStream reads the records in their fixed order and leaves checksums alone until
 * GetUncompressed inflates an entry. The folder functions run these steps on a temporary archive.
 */
#include "base/zkZipFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "files/Files.h"
#include "base/CRC32.h"
#include "rtl/FileNames.h"
#include "rtl/Format.h"
#include "rtl/IniFiles.h"

namespace lumo {

namespace {

constexpr uint16_t ZipVersion = 20;
constexpr uint16_t MethodDeflate = 8;
// Header fields are 16 or 32 bits wide; larger values would be cut by the casts below, so they are
// refused against these limits.
constexpr uint64_t MaxField16 = 0xFFFF;
constexpr uint64_t MaxField32 = 0xFFFFFFFF;
// Deflate never expands more than 1032 to 1 (258 bytes from a 2-bit code); the slack covers
// tiny streams.
constexpr uint64_t MaxInflateRatio = 1032;
// Added on top of the ratio in GetUncompressed: 10 compressed bytes may claim up to 10 * 1032 +
// 1024 = 11344 bytes.
constexpr uint64_t InflateSlack = 1024;

// ---- Little-endian records -----------------------------------------------------------------

class TRecordWriter {
public:
    void U16(uint16_t V) { Bytes(&V, 2); }
    void U32(uint32_t V) { Bytes(&V, 4); }  // x86-64 is little-endian, as the format
    void Text(const std::string& S) { Data.append(S); }
    // Writes the 26 bytes that local and central records share, in the order TRecordReader::Common
    // reads them; the two must change together. The caller writes the signature first, and for a
    // central record VersionMadeBy too.
    void Common(const TCommonFileHeader& H) {
        U16(H.VersionNeededToExtract);
        U16(H.GeneralPurposeBitFlag);
        U16(H.CompressionMethod);
        U32(H.LastModFileTimeDate);
        U32(H.Crc32);
        U32(H.CompressedSize);
        U32(H.UncompressedSize);
        U16(H.FilenameLength);
        U16(H.ExtraFieldLength);
    }
    // Its size doubles as the current offset while SaveToStream lays out the archive.
    std::string Data;

private:
    void Bytes(const void* P, size_t N) { Data.append(static_cast<const char*>(P), N); }
};

// Reads records from a stream, refusing any length that reaches past the stream's end before
// allocating for it.
class TRecordReader {
public:
    explicit TRecordReader(TStream& S) : Stream(S) {}

    // Fewer than 4 bytes left reads as no signature.
    uint32_t Signature() {
        // Zero matches none of the signatures LoadFromStream looks for, so a short tail ends its
        // loops without raising.
        uint32_t V = 0;
        return Stream.Read(&V, 4) == 4 ? V : 0;
    }
    uint16_t U16() {
        uint16_t V;
        Exact(&V, 2);
        return V;
    }
    uint32_t U32() {
        uint32_t V;
        Exact(&V, 4);
        return V;
    }
    std::string Text(uint64_t Length) {
        if (Length > Left()) Truncated();
        std::string S(Length, '\0');
        Exact(S.data(), Length);
        return S;
    }
    TCommonFileHeader Common() {
        TCommonFileHeader H;
        H.VersionNeededToExtract = U16();
        H.GeneralPurposeBitFlag = U16();
        H.CompressionMethod = U16();
        H.LastModFileTimeDate = U32();
        H.Crc32 = U32();
        H.CompressedSize = U32();
        H.UncompressedSize = U32();
        H.FilenameLength = U16();
        H.ExtraFieldLength = U16();
        return H;
    }

private:
    uint64_t Left() {
        // Signed, so a position beyond the end gives a negative rest, which counts as nothing
        // left.
        const int64_t Rest = Stream.GetSize() - Stream.GetPosition();
        return Rest > 0 ? static_cast<uint64_t>(Rest) : 0;
    }
    void Exact(void* P, size_t N) {
        if (Stream.Read(P, N) != N) Truncated();
    }
    [[noreturn]] static void Truncated() { throw EReadError("Unexpected end of zip archive"); }

    // Borrowed: the stream must outlive the reader.
    TStream& Stream;
};

// ---- Files ----------------------------------------------------------------------------------

[[noreturn]] void RaiseFileError(const char* What, const std::string& Path, int Err) {
    throw EInOutError(Format("%s \"%s\": %s", {What, Path, station::files::ErrorText(Err)}), Err);
}

// The whole file; files of MaxSize bytes or more are refused before reading.
std::string ReadWholeFile(const std::string& Path, uint64_t MaxSize) {
    std::string Data;
    bool Opened = false;
    // MaxSize is exclusive while Limit is the largest size still accepted: 4294967296 gives
    // 4294967295. A MaxSize above INT64_MAX would turn negative in the cast, so it is clamped.
    const int64_t Limit = MaxSize > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(MaxSize) - 1;
    // Once the file was open, or when the path is no regular file, the message speaks of reading,
    // otherwise of opening.
    if (const int Err = station::files::ReadRegularFile(Path, Data, Limit, &Opened); Err != 0)
        RaiseFileError(Opened || Err == EISDIR || Err == station::files::kNotRegular ? "Cannot read file" : "Cannot open file",
                       Path, Err);
    return Data;
}

// UnZipToDirectory looks at the last character of Folder, which an empty string does not have.
void CheckFolder(const std::string& Folder) {
    if (Folder.empty()) throw Exception("Folder must not be empty");
}

// A name that is absolute, steps out of or back onto a folder ("..", "."), names a folder (an
// empty step) or would be cut short by the file system (a zero byte).
bool IsUnsafeEntryName(const std::string& Name) {
    if (Name.find('\0') != std::string::npos) return true;
    // Walks the steps between slashes. "a/b.txt" passes; "a/../b" stops at its second step; "/x"
    // starts with an empty step and "dir/" ends with one, so both are refused, as is an empty
    // name. Only "/" separates steps.
    size_t Start = 0;
    for (;;) {
        const size_t End = std::min(Name.find('/', Start), Name.size());
        const std::string_view Step = std::string_view(Name).substr(Start, End - Start);
        if (Step.empty() || Step == "." || Step == "..") return true;
        if (End == Name.size()) return false;
        Start = End + 1;
    }
}

// Regular files first, then (when Recursive) sub-folders, each group sorted by name.
void ScanFolder(TZipFile& Zip, const std::string& Root, const std::string& Relative, bool Recursive) {
    namespace files = station::files;
    // Relative is empty or ends in a delimiter. With Root "/data/" and Relative "sub/", the file
    // a.txt is read from "/data/sub/a.txt" and stored as "sub/a.txt".
    const std::string Path = Root + Relative;
    std::vector<std::string> Names, Files, Folders;
    if (const int Error = files::ListFolder(Path, Names); Error != 0) RaiseFileError("Cannot list folder", Path, Error);
    for (const std::string& Name : Names) {
        files::FileStatus Status;
        if (files::StatusOf(Path + Name, Status, false) == 0 && Status.kind == files::FileKind::Folder)
            Folders.push_back(Name);
        else if (files::IsRegularFile(Path + Name))  // follows a link to a file
            Files.push_back(Name);
    }
    // Sorting makes the entry order depend on the names, not on how the folder lists them.
    std::sort(Files.begin(), Files.end());
    std::sort(Folders.begin(), Folders.end());
    for (const std::string& Name : Files) Zip.Add(Path + Name, Relative + Name);
    // Only files are added, so an empty folder leaves no trace in the archive.
    if (Recursive)
        for (const std::string& Name : Folders) ScanFolder(Zip, Root, Relative + Name + PathDelim, Recursive);
}

// A packed 0 is taken as the sign that the date does not fit. MS-DOS times keep seconds in steps
// of two, so the last moment used is 23:59:58.
uint32_t FileDateOf(TDateTime DateTime) {
    const uint32_t Packed = DateTimeToFileDate(DateTime);
    if (Packed != 0) return Packed;
    // Outside the years 1980 .. 2107 (or NaN): the nearest end of the MS-DOS range.
    if (DateTime > EncodeDate(2000, 1, 1)) return DateTimeToFileDate(EncodeDateTime(2107, 12, 31, 23, 59, 58, 0));
    // NaN fails the comparison above and so gets the early end.
    return DateTimeToFileDate(EncodeDate(1980, 1, 1));
}

std::string RawDeflate(const std::string& Data, const std::string& Name) {
    z_stream Z{};
    // Negative window bits make zlib produce a bare deflate stream without its own header and
    // checksum, as zip entries need; RawInflate uses the same setting.
    if (deflateInit2(&Z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Exception(Format("Cannot compress \"%s\"", {Name}));
    // deflateBound gives room for the whole result, so a single deflate call with Z_FINISH can
    // complete; it needs the stream set up first.
    std::string Out(deflateBound(&Z, static_cast<uLong>(Data.size())), '\0');
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    Z.avail_in = static_cast<uInt>(Data.size());
    Z.next_out = reinterpret_cast<Bytef*>(Out.data());
    Z.avail_out = static_cast<uInt>(Out.size());
    const int Result = deflate(&Z, Z_FINISH);
    Out.resize(Z.total_out);
    deflateEnd(&Z);
    if (Result != Z_STREAM_END) throw Exception(Format("Cannot compress \"%s\"", {Name}));
    return Out;
}

// Inflates up to Size bytes; the buffer grows with what actually comes out.
std::string RawInflate(const std::string& Compressed, uint32_t Size, const std::string& Name) {
    z_stream Z{};
    if (inflateInit2(&Z, -MAX_WBITS) != Z_OK) throw Exception(Format("Cannot decompress \"%s\"", {Name}));
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.data()));
    Z.avail_in = static_cast<uInt>(Compressed.size());
    std::string Out;
    int Result = Z_OK;
    // Size 0 skips the loop and gives an empty string. Bytes past Size are not asked for, so a
    // longer stream is cut there and left for the checksum to judge.
    while (Out.size() < Size && Result == Z_OK) {
        const size_t Have = Out.size();
        // Starts at 64 KiB and doubles up to Size: for 200000 bytes the steps are 65536, 131072,
        // 200000. A false size thus costs memory only as data really arrives.
        Out.resize(std::min<size_t>(Size, std::max<size_t>(Have * 2, 65536)));
        Z.next_out = reinterpret_cast<Bytef*>(Out.data() + Have);
        Z.avail_out = static_cast<uInt>(Out.size() - Have);
        Result = inflate(&Z, Z_NO_FLUSH);
        Out.resize(Out.size() - Z.avail_out);
        if (Result == Z_BUF_ERROR) break;  // input ended before the size was reached
    }
    const std::string Message = Z.msg ? Z.msg : "";
    inflateEnd(&Z);
    // Running out of input is no error here: the short result goes back and GetUncompressed
    // refuses it by its size.
    if (Result != Z_OK && Result != Z_STREAM_END && Result != Z_BUF_ERROR)
        throw Exception(Format("Cannot decompress \"%s\": %s", {Name, Message.empty() ? zError(Result) : Message}));
    return Out;
}

}  // namespace

uint32_t ZipCRC32(std::string_view Data) { return UpdateCRC32Long(Data.data(), Data.size()); }

// Covers just the first size modulo 65536 bytes: 4464 of 70000, none of 65536. GetUncompressed
// accepts this sum as an alternative to the full one.
uint32_t LegacyZipCRC32(std::string_view Data) {
    return UpdateCRC32(Data.data(), static_cast<uint16_t>(Data.size() % 65536));
}

// Rejects negatives before the callers cast to size_t, where -1 would become a huge index.
void TZipFile::CheckIndex(int32_t Index) const {
    if (Index < 0 || Index >= GetCount()) throw Exception("Index out of range.");
}

std::string TZipFile::GetName(int32_t Index) const {
    CheckIndex(Index);
    return LocalFiles[static_cast<size_t>(Index)].FileName;
}

void TZipFile::SetName(int32_t Index, const std::string& Name) {
    CheckIndex(Index);
    LocalFiles[static_cast<size_t>(Index)].FileName = Name;
}

TDateTime TZipFile::GetDateTime(int32_t Index) const {
    CheckIndex(Index);
    return FileDateToDateTime(LocalFiles[static_cast<size_t>(Index)].CommonFileHeader.LastModFileTimeDate);
}

void TZipFile::SetDateTime(int32_t Index, TDateTime DateTime) {
    CheckIndex(Index);
    LocalFiles[static_cast<size_t>(Index)].CommonFileHeader.LastModFileTimeDate = FileDateOf(DateTime);
}

// Makes an entry that has headers but no data yet; SetUncompressed supplies the data, sizes and
// checksum.
void TZipFile::AddFile(const std::string& Name, uint32_t Attributes) {
    TLocalFile Local;
    Local.LocalFileHeaderSignature = LocalFileHeaderSignature;
    TCommonFileHeader& H = Local.CommonFileHeader;
    H.VersionNeededToExtract = ZipVersion;
    H.CompressionMethod = MethodDeflate;
    H.LastModFileTimeDate = FileDateOf(Now());
    H.FilenameLength = static_cast<uint16_t>(Name.size());
    Local.FileName = Name;

    TFileHeader Central;
    Central.CentralFileHeaderSignature = CentralFileHeaderSignature;
    Central.VersionMadeBy = ZipVersion;
    Central.CommonFileHeader = H;
    Central.ExternalFileAttributes = Attributes;
    Central.FileName = Local.FileName;
    Central.ExtraField = Local.ExtraField;

    LocalFiles.push_back(std::move(Local));
    // An index addresses a pair of records, so the directory grows along with LocalFiles.
    CentralDirectory.resize(LocalFiles.size());
    CentralDirectory.back() = std::move(Central);
}

void TZipFile::Add(const std::string& FileName, const std::string& ArchiveName) {
    // The entry must exist first, as SetUncompressed fills the one at the last index.
    AddFile(ArchiveName, 0);
    // The limit is exclusive, so the largest file taken is 4294967295 bytes, the most a 32-bit
    // size field holds.
    const std::string Data = ReadWholeFile(FileName, MaxField32 + 1);
    SetUncompressed(GetCount() - 1, Data);
}

void TZipFile::SetUncompressed(int32_t Index, const std::string& Data) {
    CheckIndex(Index);
    TLocalFile& Local = LocalFiles[static_cast<size_t>(Index)];
    const auto TooLarge = [&] { return Exception(Format("Zip entry \"%s\" is too large", {Local.FileName})); };
    if (Data.size() > MaxField32) throw TooLarge();
    // Compressed before the entry is touched, so a refusal leaves its old contents in place.
    std::string Compressed = RawDeflate(Data, Local.FileName);
    if (Compressed.size() > MaxField32) throw TooLarge();

    Local.LocalFileHeaderSignature = LocalFileHeaderSignature;
    TCommonFileHeader& H = Local.CommonFileHeader;
    H.VersionNeededToExtract = ZipVersion;
    H.GeneralPurposeBitFlag = 0;
    H.CompressionMethod = MethodDeflate;
    // Replaces the entry's time, so a date given through SetDateTime earlier is lost.
    H.LastModFileTimeDate = FileDateOf(Now());
    H.Crc32 = ZipCRC32(Data);
    H.CompressedSize = static_cast<uint32_t>(Compressed.size());
    H.UncompressedSize = static_cast<uint32_t>(Data.size());
    H.FilenameLength = static_cast<uint16_t>(Local.FileName.size());
    H.ExtraFieldLength = static_cast<uint16_t>(Local.ExtraField.size());
    Local.CompressedData = std::move(Compressed);

    // The central record repeats the local header. ExternalFileAttributes is left alone, so the
    // value given to AddFile survives.
    TFileHeader& Central = CentralDirectory[static_cast<size_t>(Index)];
    Central.CentralFileHeaderSignature = CentralFileHeaderSignature;
    Central.VersionMadeBy = ZipVersion;
    Central.CommonFileHeader = H;
    Central.FileCommentLength = 0;
    Central.DiskNumberStart = 0;
    Central.InternalFileAttributes = 0;
    // Known only once the archive is laid out; SaveToStream fills it in.
    Central.RelativeOffsetOfLocalHeader = 0;
    Central.FileName = Local.FileName;
    Central.ExtraField = Local.ExtraField;
    Central.FileComment.clear();
}

std::string TZipFile::GetUncompressed(int32_t Index) const {
    CheckIndex(Index);
    const TLocalFile& Local = LocalFiles[static_cast<size_t>(Index)];
    const TCommonFileHeader& H = Local.CommonFileHeader;
    const auto CRCError = [&] { return EZipFileCRCError(Format("CRC Error in \"%s\".", {Local.FileName})); };
    // A size the compressed bytes cannot hold is a lie: refuse it before allocating for it.
    if (H.UncompressedSize > Local.CompressedData.size() * MaxInflateRatio + InflateSlack) throw CRCError();
    const std::string Data = RawInflate(Local.CompressedData, H.UncompressedSize, Local.FileName);
    // Data that ends early is reported as a checksum error without working out a sum.
    if (Data.size() < H.UncompressedSize) throw CRCError();
    if (ZipCRC32(Data) != H.Crc32 && LegacyZipCRC32(Data) != H.Crc32) throw CRCError();
    return Data;
}

void TZipFile::SaveToStream(TStream& Stream) {
    if (LocalFiles.size() > MaxField16) throw Exception("A zip archive cannot hold more than 65535 entries");
    if (ZipComment.size() > MaxField16) throw Exception("The zip comment is too long");
    // Lengths are cast to 16 bits on writing: 65536 would be written as 0 and the records after it
    // misread.
    const auto CheckField = [](const std::string& Text, const std::string& Name) {
        if (Text.size() > MaxField16) throw Exception(Format("Zip entry \"%s\" has a field that is too long", {Name}));
    };
    // Lay the archive out in memory first, so a refusal writes nothing.
    const int64_t Base = Stream.GetPosition();
    std::vector<uint64_t> Offsets;
    TRecordWriter W;
    for (const TLocalFile& Local : LocalFiles) {
        CheckField(Local.FileName, Local.FileName);
        CheckField(Local.ExtraField, Local.FileName);
        // Offsets count from the start of the stream, not of the archive: written at position 100,
        // the first entry gets 100. One is pushed for each local entry, so the indexes match the
        // central records.
        Offsets.push_back(static_cast<uint64_t>(Base) + W.Data.size());
        W.U32(Local.LocalFileHeaderSignature);
        if (Local.LocalFileHeaderSignature != LocalFileHeaderSignature) continue;
        // The lengths written are those of the texts that follow, whatever the header held.
        TCommonFileHeader H = Local.CommonFileHeader;
        H.FilenameLength = static_cast<uint16_t>(Local.FileName.size());
        H.ExtraFieldLength = static_cast<uint16_t>(Local.ExtraField.size());
        H.CompressedSize = static_cast<uint32_t>(Local.CompressedData.size());
        W.Common(H);
        W.Text(Local.FileName);
        W.Text(Local.ExtraField);
        W.Text(Local.CompressedData);
    }
    const uint64_t DirectoryOffset = static_cast<uint64_t>(Base) + W.Data.size();
    // Entries start before the directory, so this one check covers their offsets as well.
    if (DirectoryOffset > MaxField32) throw Exception("The zip archive is too large");
    for (size_t I = 0; I < CentralDirectory.size(); ++I) {
        TFileHeader& Central = CentralDirectory[I];
        CheckField(Central.FileName, Central.FileName);
        CheckField(Central.ExtraField, Central.FileName);
        CheckField(Central.FileComment, Central.FileName);
        W.U32(Central.CentralFileHeaderSignature);
        W.U16(Central.VersionMadeBy);
        TCommonFileHeader H = Central.CommonFileHeader;
        H.FilenameLength = static_cast<uint16_t>(Central.FileName.size());
        H.ExtraFieldLength = static_cast<uint16_t>(Central.ExtraField.size());
        W.Common(H);
        W.U16(static_cast<uint16_t>(Central.FileComment.size()));
        W.U16(Central.DiskNumberStart);
        W.U16(Central.InternalFileAttributes);
        W.U32(Central.ExternalFileAttributes);
        W.U32(I < Offsets.size() ? static_cast<uint32_t>(Offsets[I]) : 0);
        W.Text(Central.FileName);
        W.Text(Central.ExtraField);
        W.Text(Central.FileComment);
    }
    const uint64_t DirectorySize = static_cast<uint64_t>(Base) + W.Data.size() - DirectoryOffset;

    TEndOfCentralDir End;
    End.EndOfCentralDirSignature = EndOfCentralDirSignature;
    End.TotalNumberOfEntriesOnThisDisk = static_cast<uint16_t>(LocalFiles.size());
    End.TotalNumberOfEntries = End.TotalNumberOfEntriesOnThisDisk;
    End.SizeOfTheCentralDirectory = static_cast<uint32_t>(DirectorySize);
    End.OffsetOfStartOfCentralDirectory = static_cast<uint32_t>(DirectoryOffset);
    End.ZipfileCommentLength = static_cast<uint16_t>(ZipComment.size());
    W.U32(End.EndOfCentralDirSignature);
    W.U16(End.NumberOfThisDisk);
    W.U16(End.NumberOfTheDiskWithTheStart);
    W.U16(End.TotalNumberOfEntriesOnThisDisk);
    W.U16(End.TotalNumberOfEntries);
    W.U32(End.SizeOfTheCentralDirectory);
    W.U32(End.OffsetOfStartOfCentralDirectory);
    W.U16(End.ZipfileCommentLength);
    W.Text(ZipComment);

    if (Stream.Write(W.Data.data(), W.Data.size()) != W.Data.size())
        throw EStreamError("Cannot write the zip archive to the stream");
    // The object's own records change only after the write succeeded.
    for (size_t I = 0; I < CentralDirectory.size() && I < Offsets.size(); ++I)
        CentralDirectory[I].RelativeOffsetOfLocalHeader = static_cast<uint32_t>(Offsets[I]);
    EndOfCentralDir = End;
}

// The archive is complete in memory before the file is touched, so a refusal leaves an existing
// file as it is.
void TZipFile::SaveToFile(const std::string& FileName) {
    TMemoryStream Stream;
    SaveToStream(Stream);
    WriteFileReplacing(FileName, Stream.DataString());
}

void TZipFile::LoadFromStream(TStream& Stream) {
    TRecordReader R(Stream);
    uint32_t Signature;
    for (;;) {  // look for the first local entry on 4-byte steps
        Signature = R.Signature();
        // Reaching the end without a local header returns quietly and leaves this object
        // unchanged. The search moves in whole steps from the start position: a header 8 bytes on
        // is found, one 6 bytes on is not.
        if (Stream.GetPosition() >= Stream.GetSize()) return;
        if (Signature == LocalFileHeaderSignature) break;
    }

    // Collected apart from the object, so a truncated archive raises before its own lists change.
    std::vector<TLocalFile> Locals;
    while (Signature == LocalFileHeaderSignature) {
        TLocalFile Local;
        Local.LocalFileHeaderSignature = Signature;
        Local.CommonFileHeader = R.Common();
        Local.FileName = R.Text(Local.CommonFileHeader.FilenameLength);
        Local.ExtraField = R.Text(Local.CommonFileHeader.ExtraFieldLength);
        Local.CompressedData = R.Text(Local.CommonFileHeader.CompressedSize);
        Locals.push_back(std::move(Local));
        Signature = R.Signature();
    }

    // Sized to the entries, so both lists match even when directory records are missing; those
    // stay default-made. Records are paired by position, not by name.
    std::vector<TFileHeader> Centrals(Locals.size());
    for (size_t I = 0; Signature == CentralFileHeaderSignature; ++I) {
        TFileHeader Central;
        Central.CentralFileHeaderSignature = Signature;
        Central.VersionMadeBy = R.U16();
        Central.CommonFileHeader = R.Common();
        Central.FileCommentLength = R.U16();
        Central.DiskNumberStart = R.U16();
        Central.InternalFileAttributes = R.U16();
        Central.ExternalFileAttributes = R.U32();
        Central.RelativeOffsetOfLocalHeader = R.U32();
        Central.FileName = R.Text(Central.CommonFileHeader.FilenameLength);
        Central.ExtraField = R.Text(Central.CommonFileHeader.ExtraFieldLength);
        Central.FileComment = R.Text(Central.FileCommentLength);
        if (I < Centrals.size()) Centrals[I] = std::move(Central);  // surplus records are dropped
        Signature = R.Signature();
    }

    bool HaveEnd = false;
    TEndOfCentralDir End;
    std::string Comment;
    // The end record is optional. Without it the object keeps its previous end record and comment.
    if (Signature == EndOfCentralDirSignature) {
        End.EndOfCentralDirSignature = Signature;
        End.NumberOfThisDisk = R.U16();
        End.NumberOfTheDiskWithTheStart = R.U16();
        End.TotalNumberOfEntriesOnThisDisk = R.U16();
        End.TotalNumberOfEntries = R.U16();
        End.SizeOfTheCentralDirectory = R.U32();
        End.OffsetOfStartOfCentralDirectory = R.U32();
        End.ZipfileCommentLength = R.U16();
        Comment = R.Text(End.ZipfileCommentLength);
        HaveEnd = true;
    }

    LocalFiles = std::move(Locals);
    CentralDirectory = std::move(Centrals);
    if (HaveEnd) {
        EndOfCentralDir = End;
        ZipComment = std::move(Comment);
    }
}

void TZipFile::LoadFromFile(const std::string& FileName) {
    // The largest uint64_t means no limit in practice; ReadWholeFile clamps it to INT64_MAX.
    TMemoryStream Stream(ReadWholeFile(FileName, std::numeric_limits<uint64_t>::max()));
    LoadFromStream(Stream);
}

void TZipFile::ZipDirectoryContents(TStream& Stream, const std::string& Folder, bool Recursive) {
    CheckFolder(Folder);
    TZipFile Zip;
    ScanFolder(Zip, IncludeTrailingPathDelimiter(Folder), "", Recursive);
    Zip.SaveToStream(Stream);
}

void TZipFile::ZipDirectoryContents(const std::string& FileName, const std::string& Folder, bool Recursive) {
    CheckFolder(Folder);
    TMemoryStream Stream;
    // The folder is scanned in full before the target is replaced, so a target inside Folder is
    // not caught half-written.
    ZipDirectoryContents(Stream, Folder, Recursive);
    WriteFileReplacing(FileName, Stream.DataString());
}

void TZipFile::UnZipToDirectory(TStream& Stream, const std::string& Folder) {
    CheckFolder(Folder);
    const std::string Target = Folder.back() == '/' ? Folder : Folder + "/";
    TZipFile Zip;
    // A truncated record raises here, before a file is written.
    Zip.LoadFromStream(Stream);
    bool Failed = false;
    for (int32_t I = 0; I < Zip.GetCount(); ++I) {
        try {
            const std::string& Name = Zip.LocalFiles[static_cast<size_t>(I)].FileName;
            // Checked before the name is joined to Target, since ".." could lead out of the
            // folder. Entries that name a folder fail too and count as errors.
            if (IsUnsafeEntryName(Name)) throw Exception(Format("Unsafe zip entry name \"%s\"", {Name}));
            // GetUncompressed checks the entry before WriteFileReplacing is called, so an entry
            // with a bad checksum does not replace an existing file.
            WriteFileReplacing(Target + Name, Zip.GetUncompressed(I));
        } catch (const std::exception&) {
            Failed = true;  // the other entries are still tried
        }
    }
    // Raised once at the end; files already written stay.
    if (Failed) throw Exception("Errors occured during UnZipToDirectory");
}

void TZipFile::UnZipToDirectory(const std::string& FileName, const std::string& Folder) {
    CheckFolder(Folder);
    TMemoryStream Stream(ReadWholeFile(FileName, std::numeric_limits<uint64_t>::max()));
    UnZipToDirectory(Stream, Folder);
}

}  // namespace lumo
