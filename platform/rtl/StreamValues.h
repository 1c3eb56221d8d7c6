#pragma once
// Values of the object stream: the byte encoding in which objects and their properties are
// streamed. A value starts with a one-byte code; numbers are little-endian.
//
//   0x00 end of a list         0x01 start of a list
//   0x02 8-bit integer         0x03 16-bit integer     0x04 32-bit integer   0x13 64-bit integer
//   0x06 short text: length byte, characters           0x0C long text: 32-bit length, characters
//   0x07 identifier: length byte, characters           0x0D the identifier nil
//   0x08 False                 0x09 True
//   0x0B set: member names as short names, then an empty name
//   0x0A byte block: 32-bit count, bytes
//
// A property is its name as a short name (length byte and characters, no code) and its value.
// The writer picks the shortest encoding; the reader accepts every code above and nothing else.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace lumo {

enum class TStreamValue : uint8_t {
    EndOfList = 0x00,
    List = 0x01,
    Int8 = 0x02,
    Int16 = 0x03,
    Int32 = 0x04,
    String = 0x06,
    Ident = 0x07,
    False = 0x08,
    True = 0x09,
    Binary = 0x0A,
    Set = 0x0B,
    LString = 0x0C,
    Nil = 0x0D,
    Int64 = 0x13,
};

// A value that cannot be written: a short name longer than 255 characters or a text or block
// beyond the 32-bit count (refused before any byte is written), or a stream that takes fewer
// bytes than given.
class EWriteError : public EFilerError {
public:
    using EFilerError::EFilerError;
};

// Writes values at the stream's position.
class TStreamValueWriter {
public:
    explicit TStreamValueWriter(TStream& Stream) : Stream_(Stream) {}

    void WriteListBegin() { WriteCode(TStreamValue::List); }
    void WriteListEnd() { WriteCode(TStreamValue::EndOfList); }
    // In the smallest of the four integer codes whose range holds Value.
    void WriteInteger(int64_t Value);
    // Short text up to 255 characters, long text beyond.
    void WriteString(std::string_view Value);
    // An enumeration member; "nil", "False", "True" and "Null" (any letter case) take the one-byte
    // codes 0x0D, 0x08, 0x09 and 0x00.
    void WriteIdent(std::string_view Name);
    void WriteBoolean(bool Value) { WriteCode(Value ? TStreamValue::True : TStreamValue::False); }
    // The names of the members present.
    void WriteSet(const std::vector<std::string>& Members);
    void WriteBinary(const void* Buffer, size_t Count);
    void WriteBinary(std::string_view Bytes) { WriteBinary(Bytes.data(), Bytes.size()); }
    // A property's name, without code.
    void WritePropName(std::string_view Name) { WriteShortName(Name); }
    // Bytes as they are, without code or count (payloads whose sizes the reader knows).
    void Write(const void* Buffer, size_t Count);

private:
    void WriteCode(TStreamValue Code);
    void WriteShortName(std::string_view Name);
    static void CheckShortName(std::string_view Name);

    TStream& Stream_;
};

// Reads values from the stream's position. Every failure is an EReadError: a value of another
// kind than asked for, an unknown code, a length beyond the bytes left (checked before anything
// is allocated) or the stream's end inside a value.
class TStreamValueReader {
public:
    explicit TStreamValueReader(TStream& Stream) : Stream_(Stream) {}

    // The code of the next value, which stays unread.
    TStreamValue NextValue();
    // Reads the next code; an unknown one raises.
    TStreamValue ReadValue();
    // Whether the next value is the end of a list (it stays unread).
    bool EndOfList() { return NextValue() == TStreamValue::EndOfList; }

    void ReadListBegin() { Expect(TStreamValue::List, "list start"); }
    void ReadListEnd() { Expect(TStreamValue::EndOfList, "list end"); }
    // Any of the integer codes.
    int64_t ReadInteger();
    // A short or long text.
    std::string ReadString();
    // An identifier, or one of the one-byte forms read as "nil", "False", "True", "Null".
    std::string ReadIdent();
    bool ReadBoolean();
    std::vector<std::string> ReadSet();
    std::string ReadBinary();
    std::string ReadPropName() { return ReadShortName(); }
    // Exactly Count bytes as they are.
    void Read(void* Buffer, size_t Count);
    // Passes over Count bytes (after checking that they are there).
    void SkipBytes(size_t Count);
    // Passes over one whole value, nested lists included.
    void SkipValue();

    // Bytes from the position to the stream's end.
    uint64_t BytesLeft();

private:
    uint8_t ReadByte();
    void Expect(TStreamValue Code, const char* What);
    [[noreturn]] void Unexpected(TStreamValue Code, const char* What);
    std::string ReadShortName();
    std::string ReadChars(uint64_t Count);
    uint32_t ReadCount();
    void CheckLeft(uint64_t Count);

    TStream& Stream_;
};

}  // namespace lumo
