/*
 * Implements a stream held in a string and one that reads a file. Both keep their own position,
 * which reads advance and Seek moves without touching the data, so it may lie past the end. A read
 * there yields nothing, and ReadRest takes that zero as its signal to stop. Only the memory stream
 * accepts writes; the file stream turns error codes into exceptions.
 */
#include "rtl/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "files/Files.h"
#include "rtl/Exceptions.h"

namespace lumo {

std::string TStream::ReadRest() {
    std::string Result;
    char Buffer[4096];
    for (;;) {
        // A short count does not end the loop, so a stream may deliver its bytes in pieces.
        size_t Got = Read(Buffer, sizeof Buffer);
        if (Got == 0) break;
        Result.append(Buffer, Got);
    }
    return Result;
}

size_t TMemoryStream::Read(void* Buffer, size_t Count) {
    if (FPos >= FData.size()) return 0;
    size_t N = std::min(Count, FData.size() - FPos);
    std::memcpy(Buffer, FData.data() + FPos, N);
    FPos += N;
    return N;
}

size_t TMemoryStream::Write(const void* Buffer, size_t Count) {
    if (Count == 0) return 0;
    // After a Seek past the end the gap is filled first; otherwise the subtraction below would
    // wrap around.
    if (FPos > FData.size()) FData.resize(FPos, '\0');
    size_t Overlap = std::min(Count, FData.size() - FPos);
    // Overwrites the overlap and appends the rest: with 10 bytes held, position 8 and Count 5, 2
    // bytes give way to 5 and the size becomes 13.
    FData.replace(FPos, Overlap, static_cast<const char*>(Buffer), Count);
    FPos += Count;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent) Base = static_cast<int64_t>(FPos);
    if (Origin == TSeekOrigin::soEnd) Base = GetSize();
    FPos = static_cast<size_t>(std::max<int64_t>(0, Base + Offset));
    return static_cast<int64_t>(FPos);
}

void TMemoryStream::SetSize(int64_t NewSize) {
    FData.resize(static_cast<size_t>(std::max<int64_t>(0, NewSize)), '\0');
    FPos = std::min(FPos, FData.size());
}

namespace {
[[noreturn]] void RaiseFileError(const char* What, const std::string& Path, int Err) {
    throw EInOutError(std::string(What) + " \"" + Path + "\": " + std::strerror(Err), Err);
}
}  // namespace

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName) {
    if (const int Err = station::files::OpenRegularFile(FileName, FHandle); Err != 0)
        throw EInOutError("Cannot open file \"" + FileName + "\": " + station::files::ErrorText(Err), Err);
}

TFileStream::~TFileStream() { station::files::Close(FHandle); }

size_t TFileStream::Read(void* Buffer, size_t Count) {
    // Caps Count so that FPos plus the bytes read cannot exceed the largest int64_t.
    Count = static_cast<size_t>(std::min<uint64_t>(Count, std::numeric_limits<int64_t>::max() - FPos));
    size_t Done = 0;
    const int Err = station::files::ReadFully(FHandle, Buffer, Count, Done, FPos);
    // Moves before the error check, so after a failed read the position still includes the bytes
    // reported in Done.
    FPos += static_cast<int64_t>(Done);
    if (Err != 0) RaiseFileError("Cannot read file", FFileName, Err);
    return Done;
}

size_t TFileStream::Write(const void*, size_t) {
    throw EStreamError("Cannot write to \"" + FFileName + "\": the file is open for reading only");
}

void TFileStream::SetSize(int64_t) {
    throw EStreamError("Cannot change the size of \"" + FFileName + "\": the file is open for reading only");
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int64_t Base = 0;
    if (Origin == TSeekOrigin::soCurrent) Base = FPos;
    if (Origin == TSeekOrigin::soEnd) Base = GetSize();
    // Tests by subtraction because Base + Offset could overflow; such a position stops at the
    // largest value.
    if (Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset)
        FPos = std::numeric_limits<int64_t>::max();
    else
        FPos = std::max<int64_t>(0, Base + Offset);
    return FPos;
}

int64_t TFileStream::GetSize() const {
    int64_t Size = 0;
    if (const int Err = station::files::SizeOf(FHandle, Size); Err != 0) RaiseFileError("Cannot read file", FFileName, Err);
    return Size;
}

}  // namespace lumo
