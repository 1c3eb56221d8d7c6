#include "rtl/Streams.h"

#include <algorithm>
#include <cstring>

namespace lumo {

std::string TStream::ReadRest() {
    std::string Result;
    char Buffer[4096];
    for (;;) {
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
    if (FPos > FData.size()) FData.resize(FPos, '\0');
    size_t Overlap = std::min(Count, FData.size() - FPos);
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

}  // namespace lumo
