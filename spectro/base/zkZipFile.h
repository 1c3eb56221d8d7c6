#pragma once
// An in-memory zip archive: enough of the format to pack the files of a folder into one stream
// and to unpack such a stream into a folder. Single disk, deflated entries (method 8) whose
// sizes stand in the local header, names as 8-bit texts; no stored entries, encryption, data
// descriptors or zip64. Every entry keeps its compressed bytes and is inflated on demand.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace lumo {

inline constexpr uint32_t LocalFileHeaderSignature = 0x04034B50;
inline constexpr uint32_t CentralFileHeaderSignature = 0x02014B50;
inline constexpr uint32_t EndOfCentralDirSignature = 0x06054B50;

// The 26 bytes that local and central headers share (little-endian, no gaps).
struct TCommonFileHeader {
    uint16_t VersionNeededToExtract = 0;
    uint16_t GeneralPurposeBitFlag = 0;
    uint16_t CompressionMethod = 0;
    uint32_t LastModFileTimeDate = 0;  // MS-DOS time in the low word, date in the high word
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FilenameLength = 0;
    uint16_t ExtraFieldLength = 0;
};

struct TLocalFile {
    uint32_t LocalFileHeaderSignature = 0;
    TCommonFileHeader CommonFileHeader;
    std::string FileName;
    std::string ExtraField;
    std::string CompressedData;  // raw deflate
};

struct TFileHeader {
    uint32_t CentralFileHeaderSignature = 0;
    uint16_t VersionMadeBy = 0;
    TCommonFileHeader CommonFileHeader;
    uint16_t FileCommentLength = 0;
    uint16_t DiskNumberStart = 0;
    uint16_t InternalFileAttributes = 0;
    uint32_t ExternalFileAttributes = 0;
    uint32_t RelativeOffsetOfLocalHeader = 0;
    std::string FileName;
    std::string ExtraField;
    std::string FileComment;
};

// The 22-byte end record; the archive comment that follows it is TZipFile::ZipComment.
struct TEndOfCentralDir {
    uint32_t EndOfCentralDirSignature = 0;
    uint16_t NumberOfThisDisk = 0;
    uint16_t NumberOfTheDiskWithTheStart = 0;
    uint16_t TotalNumberOfEntriesOnThisDisk = 0;
    uint16_t TotalNumberOfEntries = 0;
    uint32_t SizeOfTheCentralDirectory = 0;
    uint32_t OffsetOfStartOfCentralDirectory = 0;
    uint16_t ZipfileCommentLength = 0;
};

// An unpacked entry that does not match its CRC-32 (or yields fewer bytes than its size).
class EZipFileCRCError : public Exception {
public:
    using Exception::Exception;
};

// The CRC-32 of the whole data, as the packer writes it.
uint32_t ZipCRC32(std::string_view Data);
// The value older archives carry: the CRC-32 of the first (length mod 65536) bytes only. The
// unpacker accepts it beside the true one, since such archives are stored in devices.
uint32_t LegacyZipCRC32(std::string_view Data);

class TZipFile {
public:
    std::vector<TLocalFile> LocalFiles;
    std::vector<TFileHeader> CentralDirectory;  // same index as LocalFiles
    TEndOfCentralDir EndOfCentralDir;
    std::string ZipComment;

    // Every operation taking an Index raises "Index out of range." outside 0 .. count - 1.
    int32_t GetCount() const { return static_cast<int32_t>(LocalFiles.size()); }
    // The local entry's name; SetName leaves the central record's name as it is.
    std::string GetName(int32_t Index) const;
    void SetName(int32_t Index, const std::string& Name);
    // The local entry's time; SetDateTime leaves the central copy until the next SetUncompressed.
    // Times before 1980 are stored as 1980-01-01 00:00:00, after 2107 as 2107-12-31 23:59:58.
    TDateTime GetDateTime(int32_t Index) const;
    void SetDateTime(int32_t Index, TDateTime DateTime);

    // Appends an entry without data, stamped now, with the external attributes given.
    void AddFile(const std::string& Name, uint32_t Attributes);
    // Appends an entry holding the whole file. A file that cannot be read raises EInOutError
    // and leaves the empty entry in the archive.
    void Add(const std::string& FileName, const std::string& ArchiveName);
    // Deflates Data into the entry and restamps both headers (data of 4 GiB or more is refused).
    void SetUncompressed(int32_t Index, const std::string& Data);
    // The entry's data, inflated and checked: EZipFileCRCError "CRC Error in "<name>"." when it
    // does not match its CRC-32 or size; a general exception for corrupt deflate data.
    std::string GetUncompressed(int32_t Index) const;

    // Writes the archive at the stream's position; offsets are stream positions. Refuses, before
    // writing, more than 65535 entries, a name, extra field or comment above 65535 bytes and
    // offsets beyond 4 GiB. Stores each entry's offset in its central record.
    void SaveToStream(TStream& Stream);
    // Replaces the file (through a temporary file), so a failure keeps the old one.
    void SaveToFile(const std::string& FileName);
    // Reads an archive from the stream's position. A stream without a local-entry signature (on
    // 4-byte steps) leaves the archive unchanged; a record cut short raises EReadError and also
    // leaves it unchanged. Central records beyond the local entries are ignored.
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);

    // Packs the regular files of Folder (sorted by name, hidden ones included) and, when
    // Recursive, those of its sub-folders after them, named by their paths relative to Folder
    // with "/" between folders. Symbolic links to files count as files; other special files and
    // links to folders are left out. Nothing is written when a file or folder cannot be read.
    static void ZipDirectoryContents(TStream& Stream, const std::string& Folder, bool Recursive);
    static void ZipDirectoryContents(const std::string& FileName, const std::string& Folder, bool Recursive);
    // Writes every entry to Folder + name, replacing existing files; folders are not created.
    // An entry that cannot be unpacked or written, or whose name is absolute, holds a ".." step or
    // a zero byte, is skipped; after the others "Errors occured during UnZipToDirectory" is raised.
    static void UnZipToDirectory(TStream& Stream, const std::string& Folder);
    static void UnZipToDirectory(const std::string& FileName, const std::string& Folder);

private:
    void CheckIndex(int32_t Index) const;
};

}  // namespace lumo
