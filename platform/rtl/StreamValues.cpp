/*
 * Writes and reads values as one code byte followed by a payload whose form the code fixes: a
 * little-endian integer, a text behind a one-byte or four-byte length, or names up to an empty
 * one. On the writing side all output passes through Write, which turns a short write into an
 * exception. On the reading side ReadValue takes the code and refuses unknown ones, then the typed
 * method reads the payload. Lengths come from the stream itself, so each is checked against the
 * bytes left before memory is allocated or the position moves.
 */
#include "rtl/StreamValues.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "rtl/Format.h"
#include "rtl/Text.h"

namespace lumo {

namespace {

template <class T>
void PutLittleEndian(uint8_t* Out, T Value) {
    // Shifting the unsigned form takes the bit pattern apart the same way on any host: -2 as a
    // 16-bit value is $FFFE and goes out as FE FF.
    auto U = static_cast<std::make_unsigned_t<T>>(Value);
    for (size_t I = 0; I < sizeof(T); ++I) Out[I] = static_cast<uint8_t>(U >> (8 * I));
}

template <class T>
T GetLittleEndian(const uint8_t* In) {
    // Gathered unsigned, so the sign appears only in the final cast: FE FF becomes $FFFE, which is
    // -2 as int16_t.
    std::make_unsigned_t<T> U = 0;
    for (size_t I = 0; I < sizeof(T); ++I) U |= static_cast<std::make_unsigned_t<T>>(In[I]) << (8 * I);
    return static_cast<T>(U);
}

// ReadValue lets through only the codes listed here, so a new enumerator must be added to this
// list as well as to SkipValue.
bool KnownCode(uint8_t Code) {
    switch (static_cast<TStreamValue>(Code)) {
        case TStreamValue::EndOfList:
        case TStreamValue::List:
        case TStreamValue::Int8:
        case TStreamValue::Int16:
        case TStreamValue::Int32:
        case TStreamValue::String:
        case TStreamValue::Ident:
        case TStreamValue::False:
        case TStreamValue::True:
        case TStreamValue::Binary:
        case TStreamValue::Set:
        case TStreamValue::LString:
        case TStreamValue::Nil:
        case TStreamValue::Int64:
            return true;
    }
    return false;
}

[[noreturn]] void UnknownCode(uint8_t Code) {
    throw EReadError(Format("Unknown value code $%.2x in stream", {Code}));
}

}  // namespace

// ---- Writer ----

void TStreamValueWriter::Write(const void* Buffer, size_t Count) {
    // An empty block never reaches the stream, so Buffer may be null when Count is 0.
    if (Count > 0 && Stream_.Write(Buffer, Count) != Count) throw EWriteError("Stream write error");
}

void TStreamValueWriter::WriteCode(TStreamValue Code) {
    const auto Byte = static_cast<uint8_t>(Code);
    Write(&Byte, 1);
}

// The length has to fit the single byte in front of the name. This is separate from WriteShortName
// so that callers can test a name before they write its code.
void TStreamValueWriter::CheckShortName(std::string_view Name) {
    if (Name.size() > 255)
        throw EWriteError(Format("Name of %d characters is too long for the stream", {Name.size()}));
}

void TStreamValueWriter::WriteShortName(std::string_view Name) {
    CheckShortName(Name);
    const auto Length = static_cast<uint8_t>(Name.size());
    Write(&Length, 1);
    Write(Name.data(), Name.size());
}

// Picks the narrowest code that holds the value: 127 takes two bytes as Int8, while 128 takes
// three as Int16, the code and then 80 00. Code and payload go out in a single Write.
void TStreamValueWriter::WriteInteger(int64_t Value) {
    uint8_t Bytes[9];
    size_t Size;
    if (Value >= INT8_MIN && Value <= INT8_MAX) {
        Bytes[0] = static_cast<uint8_t>(TStreamValue::Int8);
        PutLittleEndian(Bytes + 1, static_cast<int8_t>(Value));
        Size = 2;
    } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
        Bytes[0] = static_cast<uint8_t>(TStreamValue::Int16);
        PutLittleEndian(Bytes + 1, static_cast<int16_t>(Value));
        Size = 3;
    } else if (Value >= INT32_MIN && Value <= INT32_MAX) {
        Bytes[0] = static_cast<uint8_t>(TStreamValue::Int32);
        PutLittleEndian(Bytes + 1, static_cast<int32_t>(Value));
        Size = 5;
    } else {
        Bytes[0] = static_cast<uint8_t>(TStreamValue::Int64);
        PutLittleEndian(Bytes + 1, Value);
        Size = 9;
    }
    Write(Bytes, Size);
}

void TStreamValueWriter::WriteString(std::string_view Value) {
    // 255 characters still fit the one-byte length; 256 take the long form, with the length bytes
    // 00 01 00 00.
    if (Value.size() <= 255) {
        WriteCode(TStreamValue::String);
        WriteShortName(Value);
        return;
    }
    // The length field has 32 bits, but lengths are held to the signed maximum, 2147483647.
    if (Value.size() > std::numeric_limits<int32_t>::max())
        throw EWriteError("Text too long for the stream");
    uint8_t Head[5];
    Head[0] = static_cast<uint8_t>(TStreamValue::LString);
    PutLittleEndian(Head + 1, static_cast<uint32_t>(Value.size()));
    Write(Head, sizeof Head);
    Write(Value.data(), Value.size());
}

// Four names have codes of their own and no payload. ReadIdent returns them in one fixed spelling,
// whichever spelling SameText matched here. Null shares its code with the end of a list, so only
// the context tells the two apart.
void TStreamValueWriter::WriteIdent(std::string_view Name) {
    if (SameText(Name, "nil"))
        WriteCode(TStreamValue::Nil);
    else if (SameText(Name, "False"))
        WriteCode(TStreamValue::False);
    else if (SameText(Name, "True"))
        WriteCode(TStreamValue::True);
    else if (SameText(Name, "Null"))
        WriteCode(TStreamValue::EndOfList);
    else {
        // Checked before the code goes out, so a name that is too long leaves the stream as it
        // was.
        CheckShortName(Name);
        WriteCode(TStreamValue::Ident);
        WriteShortName(Name);
    }
}

void TStreamValueWriter::WriteSet(const std::vector<std::string>& Members) {
    // All members are checked before the first byte is written, so a bad one cannot leave half a
    // set behind.
    for (const std::string& Member : Members) {
        // An empty name would end the set early.
        if (Member.empty()) throw EWriteError("Set member without name");
        CheckShortName(Member);
    }
    WriteCode(TStreamValue::Set);
    for (const std::string& Member : Members) WriteShortName(Member);
    // The empty name is a single zero byte that ends the set; an empty set is just the code and
    // this byte.
    WriteShortName("");
}

// The length always takes four bytes, so an empty block is written as five bytes in all.
void TStreamValueWriter::WriteBinary(const void* Buffer, size_t Count) {
    if (Count > std::numeric_limits<int32_t>::max())
        throw EWriteError("Byte block too large for the stream");
    uint8_t Head[5];
    Head[0] = static_cast<uint8_t>(TStreamValue::Binary);
    PutLittleEndian(Head + 1, static_cast<uint32_t>(Count));
    Write(Head, sizeof Head);
    Write(Buffer, Count);
}

// ---- Reader ----

uint64_t TStreamValueReader::BytesLeft() {
    // A position past the end gives a negative difference, which would turn into a huge count if
    // cast to unsigned.
    const int64_t Left = Stream_.GetSize() - Stream_.GetPosition();
    return Left > 0 ? static_cast<uint64_t>(Left) : 0;
}

void TStreamValueReader::CheckLeft(uint64_t Count) {
    const uint64_t Left = BytesLeft();
    if (Count > Left)
        throw EReadError(Format("Stream read error: %u bytes wanted, %u left", {Count, Left}));
}

void TStreamValueReader::Read(void* Buffer, size_t Count) {
    // Data that ends too soon is reported with both counts before anything is consumed; the test
    // below catches a stream that still delivers less.
    CheckLeft(Count);
    if (Count > 0 && Stream_.Read(Buffer, Count) != Count)
        throw EReadError("Stream read error");
}

void TStreamValueReader::SkipBytes(size_t Count) {
    // The check comes first, so a length reaching beyond the end raises an error and the position
    // stays where it is.
    CheckLeft(Count);
    Stream_.Seek(static_cast<int64_t>(Count), TSeekOrigin::soCurrent);
}

uint8_t TStreamValueReader::ReadByte() {
    uint8_t Byte;
    Read(&Byte, 1);
    return Byte;
}

// Peeks at the code by reading it and stepping back its one byte, so the stream must be able to
// seek. An unknown code raises before the step back.
TStreamValue TStreamValueReader::NextValue() {
    const TStreamValue Code = ReadValue();
    Stream_.Seek(-1, TSeekOrigin::soCurrent);
    return Code;
}

TStreamValue TStreamValueReader::ReadValue() {
    const uint8_t Code = ReadByte();
    if (!KnownCode(Code)) UnknownCode(Code);
    return static_cast<TStreamValue>(Code);
}

// Always throws, so callers can end a branch with it and return nothing there. What completes the
// message, as in "where a set expected".
void TStreamValueReader::Unexpected(TStreamValue Code, const char* What) {
    throw EReadError(
        Format("Invalid stream value: code $%.2x where %s expected", {static_cast<uint8_t>(Code), What}));
}

void TStreamValueReader::Expect(TStreamValue Code, const char* What) {
    const TStreamValue Got = ReadValue();
    if (Got != Code) Unexpected(Got, What);
}

std::string TStreamValueReader::ReadChars(uint64_t Count) {
    // Count may come from a damaged length field of up to 4294967295, so it is checked before the
    // string is allocated.
    CheckLeft(Count);
    std::string Result(static_cast<size_t>(Count), '\0');
    Read(Result.data(), Result.size());
    return Result;
}

uint32_t TStreamValueReader::ReadCount() {
    uint8_t Bytes[4];
    Read(Bytes, sizeof Bytes);
    return GetLittleEndian<uint32_t>(Bytes);
}

std::string TStreamValueReader::ReadShortName() { return ReadChars(ReadByte()); }

// Accepts any of the four widths and widens with the sign: the payload byte FF after Int8 gives
// -1.
int64_t TStreamValueReader::ReadInteger() {
    uint8_t Bytes[8];
    const TStreamValue Code = ReadValue();
    switch (Code) {
        case TStreamValue::Int8:
            Read(Bytes, 1);
            return GetLittleEndian<int8_t>(Bytes);
        case TStreamValue::Int16:
            Read(Bytes, 2);
            return GetLittleEndian<int16_t>(Bytes);
        case TStreamValue::Int32:
            Read(Bytes, 4);
            return GetLittleEndian<int32_t>(Bytes);
        case TStreamValue::Int64:
            Read(Bytes, 8);
            return GetLittleEndian<int64_t>(Bytes);
        default:
            Unexpected(Code, "an integer");
    }
}

std::string TStreamValueReader::ReadString() {
    const TStreamValue Code = ReadValue();
    if (Code == TStreamValue::String) return ReadShortName();
    // A long form is accepted even for a text that would have fitted the short one.
    if (Code == TStreamValue::LString) return ReadChars(ReadCount());
    Unexpected(Code, "a text");
}

std::string TStreamValueReader::ReadIdent() {
    const TStreamValue Code = ReadValue();
    switch (Code) {
        case TStreamValue::Ident: return ReadShortName();
        case TStreamValue::Nil: return "nil";
        case TStreamValue::False: return "False";
        case TStreamValue::True: return "True";
        case TStreamValue::EndOfList: return "Null";
        default: Unexpected(Code, "an identifier");
    }
}

bool TStreamValueReader::ReadBoolean() {
    const TStreamValue Code = ReadValue();
    if (Code == TStreamValue::False) return false;
    if (Code == TStreamValue::True) return true;
    Unexpected(Code, "a Boolean");
}

std::vector<std::string> TStreamValueReader::ReadSet() {
    Expect(TStreamValue::Set, "a set");
    std::vector<std::string> Members;
    // The moved-from Name is assigned again by the loop step before it is tested, and the empty
    // name that ends the set is consumed but not stored.
    for (std::string Name = ReadShortName(); !Name.empty(); Name = ReadShortName())
        Members.push_back(std::move(Name));
    return Members;
}

std::string TStreamValueReader::ReadBinary() {
    Expect(TStreamValue::Binary, "a byte block");
    return ReadChars(ReadCount());
}

void TStreamValueReader::SkipValue() {
    // Iterative, so nesting depth costs no stack.
    uint64_t Depth = 0;
    // The body runs at least once, so a plain value ends the loop with Depth still 0. For List,
    // Int8, EndOfList the depth goes 1, 1, 0, and the loop stops just after the list.
    do {
        const TStreamValue Code = ReadValue();
        switch (Code) {
            case TStreamValue::List: ++Depth; break;
            case TStreamValue::EndOfList:
                // Inside a list it closes one; on its own it is the value Null.
                if (Depth > 0) --Depth;
                break;
            case TStreamValue::Int8: SkipBytes(1); break;
            case TStreamValue::Int16: SkipBytes(2); break;
            case TStreamValue::Int32: SkipBytes(4); break;
            case TStreamValue::Int64: SkipBytes(8); break;
            case TStreamValue::String:
            // The length byte is consumed first, then that many characters are passed over without
            // being copied.
            case TStreamValue::Ident: SkipBytes(ReadByte()); break;
            case TStreamValue::LString:
            case TStreamValue::Binary: SkipBytes(ReadCount()); break;
            case TStreamValue::Set:
                // Steps from name to name; the zero length that ends the set is consumed too.
                for (uint8_t Length = ReadByte(); Length != 0; Length = ReadByte()) SkipBytes(Length);
                break;
            case TStreamValue::False:
            case TStreamValue::True:
            case TStreamValue::Nil: break;
        }
    } while (Depth > 0);
}

}  // namespace lumo
