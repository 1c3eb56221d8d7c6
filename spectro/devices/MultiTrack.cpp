/*
 * Writes and reads multitrack files: a header of strings, numbers and a raw background block, then
 * a name and a row of 16-bit counts for each track. Saving renders the complete image in memory
 * through TWriter and hands it to WriteFileReplacing; loading runs a TParser over a TFileReader
 * for the length of one call. The file holds no offsets or field names, so the parser must take
 * the fields in exactly the order the renderer appends them, and the two change together. Track
 * and pixel counts are checked against the bytes left before the track buffer is sized. The
 * caller's contents are assigned after the last track, so a failed load leaves them as they were.
 */
#include "devices/MultiTrack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "files/Files.h"
#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/Format.h"
#include "rtl/IniFiles.h"
#include "base/zkSysUtils.h"

namespace lumo {

// Counts and singles go to and from the file as the host holds them.
static_assert(std::endian::native == std::endian::little, "the file format is little-endian");
// Singles are stored as raw memory, so a float of another size or a padded array would shift every
// field behind them.
static_assert(sizeof(float) == 4 && sizeof(TFloatArray) == 4 * MaxPixels);

namespace {

// Type tags stored in the file ahead of a value, so they cannot be renumbered. The writer emits 2
// to 6; 12, a string with a four-byte length, is accepted for track names when reading.
enum : uint8_t { vaInt8 = 2, vaInt16 = 3, vaInt32 = 4, vaExtended = 5, vaString = 6, vaLString = 12 };

// The length of a short string is stored in one byte.
constexpr size_t MaxShortString = 255;

// ---- Writer ---------------------------------------------------------------------------------

class TWriter {
public:
    // Keeps a reference: Out must outlive the writer.
    explicit TWriter(std::string& Out) : FOut(Out) {}

    void Byte(uint8_t Value) { FOut.push_back(static_cast<char>(Value)); }
    void Bytes(const void* Data, size_t Count) { FOut.append(static_cast<const char*>(Data), Count); }
    template <typename T>
    void Little(T Value) {
        // The width of T decides how many bytes are written, which is why callers cast to the
        // stored type first.
        Bytes(&Value, sizeof Value);
    }

    void ShortString(std::string_view Text) {
        // Longer text is cut. Without this the length byte would wrap, 300 becoming 44, and the
        // remaining 256 characters would be read back as the next fields.
        Text = Text.substr(0, MaxShortString);
        Byte(static_cast<uint8_t>(Text.size()));
        Bytes(Text.data(), Text.size());
    }

    // Takes the narrowest tag that holds the value: 100 becomes 02 64, 200 becomes 03 C8 00 and
    // 40000 becomes 04 40 9C 00 00. The reader accepts any of the three widths for any integer
    // field.
    void Integer(int32_t Value) {
        if (Value >= INT8_MIN && Value <= INT8_MAX) {
            Byte(vaInt8);
            Little(static_cast<int8_t>(Value));
        } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
            Byte(vaInt16);
            Little(static_cast<int16_t>(Value));
        } else {
            Byte(vaInt32);
            Little(Value);
        }
    }

    // Always the ten-byte extended form behind its tag, 11 bytes in all, even for whole numbers.
    void Float(Extended Value) {
        uint8_t Image[10];
        PackExtended(Value, Image);
        Byte(vaExtended);
        Bytes(Image, sizeof Image);
    }

    void TaggedString(std::string_view Text) {
        Byte(vaString);
        ShortString(Text);
    }

private:
    std::string& FOut;
};

// ---- Reader ---------------------------------------------------------------------------------

// A multitrack file, read through a 4096-byte buffer. A read of at least that size goes straight
// into its destination and takes a few bytes beyond it into the buffer in the same call.
class TFileReader {
public:
    explicit TFileReader(const std::string& FileName) : FName(FileName) {
        FFd = OpenDataFile(FileName);
        int64_t Size = 0;
        if (const int Error = station::files::SizeOf(FFd, Size); Error != 0) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // here.
            station::files::Close(FFd);
            Fail("Cannot open file \"%s\" (I/O error %d)", Error);
        }
        FSize = Size > 0 ? static_cast<uint64_t>(Size) : 0;
    }
    ~TFileReader() { station::files::Close(FFd); }
    // The reader owns its descriptor; a copy would close it a second time.
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // Reads up to Count bytes into Dest; fewer only at the end of the file.
    size_t Read(void* Dest, size_t Count) {
        auto* Out = static_cast<uint8_t*>(Dest);
        // Buffered bytes come before the descriptor's offset in the file, so they are used up
        // first. This also leaves the buffer empty whenever more is needed, as ReadAround
        // requires.
        size_t Done = Take(Out, Count);
        // With 100 bytes buffered and 10000 wanted, the remaining 9900 bypass the buffer; a
        // remainder below 4096 refills it instead.
        if (Done < Count && Count - Done >= sizeof FBuffer) {
            Done += ReadAround(Out + Done, Count - Done);
        } else if (Done < Count) {
            FStart = 0;
            FEnd = ReadAround(FBuffer, sizeof FBuffer);
            Done += Take(Out + Done, Count - Done);
        }
        // Counts bytes handed out, not bytes fetched: the descriptor runs ahead by whatever is
        // still buffered.
        FPosition += Done;
        return Done;
    }

    // Fills Parts one after the other in one system call where possible; the bytes read, fewer
    // only at the end of the file.
    size_t ReadParts(iovec* Parts, int Count) {
        // Parts is used up: entries are moved on in place, so the caller cannot use their bases or
        // lengths afterwards.
        size_t Done = 0;
        int First = 0;
        // Marks N bytes as filled. With parts of 12 and 200 bytes, N = 50 completes the first and
        // leaves the second starting at byte 38 with 162 to go.
        auto Advance = [&](size_t N) {
            Done += N;
            while (First < Count && N >= Parts[First].iov_len) N -= Parts[First++].iov_len;
            if (First < Count) {
                Parts[First].iov_base = static_cast<uint8_t*>(Parts[First].iov_base) + N;
                Parts[First].iov_len -= N;
            }
        };
        while (First < Count && FStart < FEnd)
            Advance(Take(static_cast<uint8_t*>(Parts[First].iov_base), Parts[First].iov_len));
        // The system may deliver less than asked, so the call is repeated from the first unfilled
        // byte until the parts are full or a read returns 0, the end of the file.
        while (First < Count) {
            const ssize_t N = station::files::ReadParts(FFd, Parts + First, Count - First);
            if (N < 0) Fail("Cannot read file \"%s\" (I/O error %d)", errno);
            if (N == 0) break;
            Advance(static_cast<size_t>(N));
        }
        FPosition += Done;
        return Done;
    }

    // Passes over Count bytes.
    void Skip(uint64_t Count) {
        if (Count <= FEnd - FStart) {
            FStart += Count;
            FPosition += Count;
        } else {
            // An absolute target is needed because the descriptor is already past FPosition by the
            // buffered bytes. Nothing here checks the end of the file; TParser::Skip does that
            // beforehand.
            SeekTo(FPosition + Count);
        }
    }

    uint64_t Position() const { return FPosition; }
    void SeekTo(uint64_t Position) {
        if (const int Error = station::files::SeekTo(FFd, static_cast<off_t>(Position)); Error != 0)
            Fail("Cannot read file \"%s\" (I/O error %d)", Error);
        // The buffer no longer matches the descriptor's offset after a seek, so it is dropped even
        // if it held the target.
        FStart = FEnd = 0;
        FPosition = Position;
    }
    // Bytes not read yet.
    uint64_t Remaining() const { return FSize > FPosition ? FSize - FPosition : 0; }

private:
    // Bytes read ahead behind a large read: a track name and then some.
    static constexpr size_t Lookahead = 256;

    // Text must hold a string placeholder for the file name, then a number placeholder for the
    // error.
    [[noreturn]] void Fail(const char* Text, int Error) {
        throw EInOutError(Format(Text, {FName, Error}), Error);
    }
    // May return fewer bytes than asked, or 0. It leaves FPosition alone; the callers add what
    // they delivered.
    size_t Take(uint8_t* Out, size_t Count) {
        const size_t N = std::min(Count, FEnd - FStart);
        std::memcpy(Out, FBuffer + FStart, N);
        FStart += N;
        return N;
    }
    // Reads Count bytes into Out (fewer at the end of the file); with the buffer empty and Out
    // outside it, up to Lookahead bytes more go into the buffer.
    size_t ReadAround(uint8_t* Out, size_t Count) {
        // When the buffer itself is being filled, a second part pointing at it would overwrite the
        // first.
        const size_t Extra = Out == FBuffer ? 0 : Lookahead;
        size_t Done = 0;
        while (Done < Count) {
            iovec Parts[2] = {{Out + Done, Count - Done}, {FBuffer, Extra}};
            const ssize_t N = station::files::ReadParts(FFd, Parts, Extra ? 2 : 1);
            if (N < 0) Fail("Cannot read file \"%s\" (I/O error %d)", errno);
            if (N == 0) break;
            const size_t Got = static_cast<size_t>(N);
            // The read spilled into the buffer: of 8200 bytes for a request of 8000, the last 200
            // become the buffer's unread content.
            if (Got > Count - Done) {
                FStart = 0;
                FEnd = Got - (Count - Done);
                return Count;
            }
            Done += Got;
        }
        return Done;
    }

    std::string FName;
    int FFd = -1;
    uint64_t FSize = 0;
    // File offset of the next byte a caller will get.
    uint64_t FPosition = 0;
    uint8_t FBuffer[4096];
    // The unread bytes are FBuffer[FStart] up to, but not including, FBuffer[FEnd]; equal values
    // mean an empty buffer.
    size_t FStart = 0;
    size_t FEnd = 0;
};

// The fields in file order. The numbers appear in error messages and index RowNames, so a new
// field needs an entry at the same place in both.
enum TRow {
    rowIdentifier = 1,
    rowConfigFile,
    rowCalibrationFile,
    rowTransmissionFile,
    rowAmpOffset,
    rowIntegrationTime,
    rowAccumulations,
    rowCheckStart,
    rowCheckStop,
    rowDelayTime,
    rowMaxADCValue,
    rowNewDensityFilter,
    rowViso100,
    rowBackground,
    rowTrackCount,
    rowPixels,
    rowTracks
};

// Entry 0 is a filler, since TRow starts at 1.
constexpr const char* RowNames[] = {"",
                                    "identifier",
                                    "configuration file name",
                                    "calibration file name",
                                    "transmission file name",
                                    "AmpOffset",
                                    "IntegrationTime",
                                    "Accumulations",
                                    "CheckStart",
                                    "CheckStop",
                                    "DelayTime",
                                    "MaxADCValue",
                                    "NewDensityFilter",
                                    "Viso100",
                                    "Background",
                                    "track count",
                                    "pixel count",
                                    "tracks"};

class TParser {
public:
    TParser(TFileReader& Source, const std::string& Name) : FSource(Source), FName(Name) {}

    // False when the first string is complete but not the identifier.
    bool Parse(int32_t DevicePixels, TMultiTrackContents& Contents) {
        // FRow is set ahead of each read so that an error can name the field it happened in.
        FRow = rowIdentifier;
        if (ShortString() != MultiTrackIdentifier) return false;

        TMultiTrackContents Result;
        TMultiTrackHeader& H = Result.Header;
        FRow = rowConfigFile;
        H.ConfigFileName = ShortString();
        FRow = rowCalibrationFile;
        H.CalibrationFileName = ShortString();
        FRow = rowTransmissionFile;
        H.TransmissionFileName = ShortString();
        FRow = rowAmpOffset;
        H.AmpOffset = Float();
        // The list order is the file order; each entry pairs the row for messages with the field
        // to fill.
        for (auto [Row, Field] : {std::pair{rowIntegrationTime, &H.IntegrationTime},
                                  {rowAccumulations, &H.Accumulations},
                                  {rowCheckStart, &H.CheckStart},
                                  {rowCheckStop, &H.CheckStop},
                                  {rowDelayTime, &H.DelayTime},
                                  {rowMaxADCValue, &H.MaxADCValue},
                                  {rowNewDensityFilter, &H.NewDensityFilter},
                                  {rowViso100, &H.Viso100}}) {
            FRow = Row;
            *Field = Integer();
        }
        FRow = rowBackground;
        Bytes(H.Background.data(), sizeof H.Background);
        FRow = rowTrackCount;
        H.TrackCount = Integer();
        FRow = rowPixels;
        H.Pixels = Integer();
        // Must precede the resize below, so that a damaged count cannot ask for a huge allocation.
        CheckTracks(H.TrackCount, H.Pixels, DevicePixels);

        FRow = rowTracks;
        const size_t RowLength = static_cast<size_t>(H.Pixels);
        const size_t Total = static_cast<size_t>(H.TrackCount) * RowLength;
        Result.Tracks.resize(Total);
        for (int32_t Track = 0; Track < H.TrackCount;) {
            FTrack = Track;
            SkipName();
            // A row without pixels has no counts to read and no buffer element to point at, so
            // just the names are passed over.
            Track = RowLength > 0 ? ReadTracks(Result.Tracks, Track, H.TrackCount, RowLength)
                                  : Track + 1;
        }
        Contents = std::move(Result);
        return true;
    }

private:
    // Code is 0 for malformed content and ErrorFileCutShort where bytes are lacking, so a catcher
    // can tell the two apart.
    [[noreturn]] void Refuse(const std::string& What, int32_t Code = 0) {
        throw EReadError(Format("Multitrack file \"%s\": %s", {FName, What}), Code);
    }
    // Gives, for example, "row 6 (IntegrationTime)" or, among the tracks, "row 17 (track 3)" with
    // tracks counted from 0.
    std::string RowText() const {
        if (FRow == rowTracks) return Format("row %d (track %d)", {int(FRow), FTrack});
        return Format("row %d (%s)", {int(FRow), RowNames[FRow]});
    }
    [[noreturn]] void EndsEarly() { Refuse("the file ends early in " + RowText(), ErrorFileCutShort); }
    [[noreturn]] void BadType(uint8_t Type) {
        Refuse(Format("unexpected type %d in %s", {Type, RowText()}));
    }

    void Bytes(void* Dest, size_t Count) {
        if (FSource.Read(Dest, Count) != Count) EndsEarly();
    }
    uint8_t Byte() {
        uint8_t Value;
        Bytes(&Value, 1);
        return Value;
    }
    template <typename T>
    T Little() {
        T Value;
        Bytes(&Value, sizeof Value);
        return Value;
    }
    void Skip(uint64_t Count) {
        // Seeking past the end of a file succeeds, so a damaged length has to be caught here.
        if (Count > FSource.Remaining()) EndsEarly();
        FSource.Skip(Count);
    }

    std::string ShortString() {
        std::string Text(Byte(), '\0');
        Bytes(Text.data(), Text.size());
        return Text;
    }
    // The narrow types are signed and widen with their sign: a vaInt8 byte of FF gives -1.
    int32_t IntegerOfType(uint8_t Type) {
        switch (Type) {
            case vaInt8: return Little<int8_t>();
            case vaInt16: return Little<int16_t>();
            case vaInt32: return Little<int32_t>();
            default: BadType(Type);
        }
    }
    int32_t Integer() { return IntegerOfType(Byte()); }
    double Float() {
        const uint8_t Type = Byte();
        // The tag has been consumed already, so it is passed on; a whole number stored as an
        // integer is accepted too.
        if (Type != vaExtended) return IntegerOfType(Type);
        uint8_t Image[10];
        Bytes(Image, sizeof Image);
        return static_cast<double>(UnpackExtended(Image));
    }
    // The text is not examined or kept: a track is known by its place in the file.
    void SkipName() {
        const uint8_t Type = Byte();
        if (Type == vaString) return Skip(Byte());
        if (Type == vaLString) return Skip(Little<uint32_t>());
        BadType(Type);
    }

    // Reads track First, whose name has been read, and as many of the following tracks as one
    // system call can take, on the guess that their names are the usual 12 bytes ("Track%5.5d"
    // as type 6); they land in a scratch area and are checked afterwards. Returns the track
    // whose name is to be read next: the one after the batch, or the first whose name was not
    // as guessed, with the file positioned at that name.
    int32_t ReadTracks(TMultiTrackBuffer& Tracks, int32_t First, int32_t Count, size_t RowLength) {
        // Tag, length byte and ten characters such as "Track00007". From track 100000 on the name
        // is a byte longer, and the check below falls back to one track per call.
        constexpr size_t UsualName = 12;
        constexpr int32_t MaxBatch = 512;  // two parts a track, within the system's limit of 1024
        const int32_t Batch = std::min(Count - First, MaxBatch);
        const size_t RowBytes = RowLength * 2;
        uint8_t Names[MaxBatch][UsualName];
        iovec Parts[2 * MaxBatch];
        int PartCount = 0;
        for (int32_t I = 0; I < Batch; ++I) {
            // No name part for the first track: SkipName has consumed that one, so Names[0] stays
            // unfilled.
            if (I > 0) Parts[PartCount++] = {Names[I], UsualName};
            // Counts land directly in their final rows. After a wrong guess the later rows hold
            // shifted bytes, which are overwritten when those tracks are read again.
            Parts[PartCount++] = {&Tracks[size_t(First + I) * RowLength], RowBytes};
        }
        const uint64_t Start = FSource.Position();
        const size_t Got = FSource.ReadParts(Parts, PartCount);
        // Entry I (its name, then its counts) begins at Start + Offset(I) for I > 0.
        auto Offset = [&](int32_t I) { return RowBytes + (I - 1) * (UsualName + RowBytes); };
        // With 100 pixels a row takes 200 bytes, so names are expected at offsets 200, 412 and
        // 624. The names are checked in order, so everything ahead of the first mismatch is
        // correctly placed.
        for (int32_t I = 1; I < Batch && Offset(I) < Got; ++I) {
            const uint8_t* Name = Names[I];
            // The length test comes first, so a name that was not read completely is never looked
            // at. Such a name is left to SkipName, which accepts other forms or reports the early
            // end.
            if (Offset(I) + UsualName > Got || Name[0] != vaString || Name[1] != UsualName - 2) {
                FSource.SeekTo(Start + Offset(I));
                return First + I;
            }
        }
        if (Got < RowBytes + (Batch - 1) * (UsualName + RowBytes)) {
            // Finds the track the data broke off in. With 200-byte rows and 500 bytes read, (500 -
            // 200) / 212 + 1 = 2, the third track of the batch, whose name began at 412.
            FTrack = First + static_cast<int32_t>(Got < RowBytes ? 0 : (Got - RowBytes) / (UsualName + RowBytes) + 1);
            EndsEarly();
        }
        return First + Batch;
    }

    // Refuses counts that would index past the arrays or need more bytes than the file holds.
    void CheckTracks(int32_t Tracks, int32_t Pixels, int32_t DevicePixels) {
        if (Tracks < 0) Refuse(Format("negative track count %d", {Tracks}));
        if (Pixels < 0 || Pixels > MaxPixels)
            Refuse(Format("pixel count %d outside 0..%d", {Pixels, MaxPixels}));
        // A track takes at least a tag, a length byte and two bytes a pixel: 10 tracks of 1024
        // pixels need 20500 bytes. The range checks above keep negative values out of the unsigned
        // arithmetic.
        const uint64_t Needed = static_cast<uint64_t>(Tracks) * (2 + 2 * static_cast<uint64_t>(Pixels));
        if (Needed > FSource.Remaining())
            Refuse(Format("%d tracks of %d pixels need at least %u bytes, %u are left",
                          {Tracks, Pixels, Needed, FSource.Remaining()}),
                   ErrorFileCutShort);
        // A file without tracks loads whatever its pixel count, as there is no row to fit to the
        // device.
        if (Tracks > 0 && Pixels != DevicePixels)
            Refuse(Format("tracks of %d pixels do not fit the device's %d pixels",
                          {Pixels, DevicePixels}));
    }

    TFileReader& FSource;
    const std::string& FName;
    // FRow and FTrack serve the error messages; they do not steer the parsing.
    TRow FRow = rowIdentifier;
    int32_t FTrack = 0;
};

}  // namespace

// Tracks must hold at least TrackCount rows of RowLength counts. The loader takes the row length
// from Header.Pixels, so RowLength has to equal it for the file to be readable.
std::string RenderMultiTrackFile(const TMultiTrackHeader& Header, std::span<const uint16_t> Tracks,
                                 size_t RowLength) {
    // A negative count would turn into a huge unsigned one; it yields no rows instead.
    const size_t Count = static_cast<size_t>(std::max(Header.TrackCount, 0));
    std::string Out;
    // An estimate to spare regrowth, not a limit; 16 bytes a track cover the usual 12-byte name.
    Out.reserve(1024 + sizeof Header.Background + Count * (16 + 2 * RowLength));
    TWriter W(Out);
    W.ShortString(MultiTrackIdentifier);
    W.ShortString(Header.ConfigFileName);
    W.ShortString(Header.CalibrationFileName);
    W.ShortString(Header.TransmissionFileName);
    W.Float(Header.AmpOffset);
    // Same order as the field list in TParser::Parse.
    for (int32_t Value : {Header.IntegrationTime, Header.Accumulations, Header.CheckStart,
                          Header.CheckStop, Header.DelayTime, Header.MaxADCValue,
                          Header.NewDensityFilter, Header.Viso100})
        W.Integer(Value);
    W.Bytes(Header.Background.data(), sizeof Header.Background);
    W.Integer(Header.TrackCount);
    W.Integer(Header.Pixels);
    for (size_t Track = 0; Track < Count; ++Track) {
        // Keep this form: ReadTracks batches its reads on the guess that names look like this.
        // Others still load, with more system calls.
        W.TaggedString(Format("Track%5.5d", {Track}));
        W.Bytes(Tracks.subspan(Track * RowLength, RowLength).data(), RowLength * 2);
    }
    return Out;
}

void SaveMultiTrackFile(const std::string& FileName, const TMultiTrackHeader& Header,
                        std::span<const uint16_t> Tracks, size_t RowLength) {
    // The image is complete before the file is touched, so an exception while rendering leaves an
    // existing file alone.
    WriteFileReplacing(FileName, RenderMultiTrackFile(Header, Tracks, RowLength));
}

// A file with another identifier answers false, while a damaged or truncated one raises, so
// callers have to handle both.
bool LoadMultiTrackFile(const std::string& FileName, int32_t DevicePixels,
                        TMultiTrackContents& Contents) {
    TFileReader Source(FileName);
    return TParser(Source, FileName).Parse(DevicePixels, Contents);
}

}  // namespace lumo
