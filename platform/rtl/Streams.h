// Byte streams: the small stream interface that ini texts, archives and object streams use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A positioned sequence of bytes. Reads past the end return fewer bytes; writes past the end
// grow the stream.
class TStream {
public:
    virtual ~TStream() = default;

    virtual size_t Read(void* Buffer, size_t Count) = 0;
    virtual size_t Write(const void* Buffer, size_t Count) = 0;
    // Returns the new position; a position before 0 is clamped to 0.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t GetSize() const = 0;
    // Cuts the stream or grows it with zero bytes; the position stays within the new size.
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    void WriteString(const std::string& Text) { Write(Text.data(), Text.size()); }
    // Everything from the current position to the end.
    std::string ReadRest();
};

// A stream held in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::string Data) : FData(std::move(Data)) {}

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() const override { return static_cast<int64_t>(FData.size()); }
    void SetSize(int64_t NewSize) override;

    const std::string& DataString() const { return FData; }
    void Clear() { FData.clear(); FPos = 0; }

private:
    std::string FData;
    size_t FPos = 0;
};

// A file opened for reading. Opening a missing, unreadable or folder name raises EInOutError
// (errno as its code), as does a failed read; Write and SetSize raise EStreamError and change
// nothing.
class TFileStream : public TStream {
public:
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    // A position past the end is kept; reads there return nothing.
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() const override;
    void SetSize(int64_t NewSize) override;

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    int FHandle = -1;
    int64_t FPos = 0;
};

}  // namespace lumo
