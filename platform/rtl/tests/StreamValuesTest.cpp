// Object-stream values: the bytes of every code, reading them back, and untrusted input.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rtl/StreamValues.h"

namespace lumo {
namespace stream_values_test {
namespace {

using namespace std::string_literals;

// Runs Write on a fresh stream and returns the exact bytes, so a test can compare the encoding
// without going through the reader.
std::string Written(const std::function<void(TStreamValueWriter&)>& Write) {
    TMemoryStream Stream;
    TStreamValueWriter Writer(Stream);
    Write(Writer);
    return Stream.DataString();
}

// Reads Bytes with Read; the stream must then be at its end.
template <class R>
auto ReadAll(const std::string& Bytes, R Read) {
    TMemoryStream Stream(Bytes);
    TStreamValueReader Reader(Stream);
    auto Value = Read(Reader);
    EXPECT_EQ(Reader.BytesLeft(), 0u);
    return Value;
}

// Longer than 255, the most a one-byte length can tell, so it forces the long text code.
const std::string Long300(300, 'x');

// The codes 02, 03, 04 and 13 (hexadecimal) carry signed values of one, two, four and eight bytes,
// lowest byte first. The rows sit at the limits where the size changes: 127 still fits one byte,
// but 128 takes two because a single 80 byte reads as -128.
TEST(StreamValues, IntegersTakeTheSmallestCode) {
    struct Case {
        int64_t Value;
        std::string Bytes;
    };
    const Case Cases[] = {
        {0, "\x02\x00"s},
        {-128, "\x02\x80"s},
        {127, "\x02\x7F"s},
        {128, "\x03\x80\x00"s},
        {-32768, "\x03\x00\x80"s},
        {32768, "\x04\x00\x80\x00\x00"s},
        {INT32_MIN, "\x04\x00\x00\x00\x80"s},
        {int64_t{INT32_MAX} + 1, "\x13\x00\x00\x00\x80\x00\x00\x00\x00"s},
        {INT64_MIN, "\x13\x00\x00\x00\x00\x00\x00\x00\x80"s},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(Written([&](auto& W) { W.WriteInteger(C.Value); }), C.Bytes) << C.Value;
        EXPECT_EQ(ReadAll(C.Bytes, [](auto& R) { return R.ReadInteger(); }), C.Value);
    }
}

// A short text is code 06 with a one-byte length, a long one 0C with four bytes: 300 is 12C,
// stored as 2C 01 00 00. Nil, False, True and Null shrink to one byte in any letter case. A set is
// a run of length-prefixed names closed by an empty one, and a property name has no code at all,
// just length and characters.
TEST(StreamValues, TextsIdentsAndOtherCodes) {
    struct Case {
        const char* What;
        std::function<void(TStreamValueWriter&)> Write;
        std::string Bytes;
    };
    // The s suffix keeps zero bytes inside the literals. Some literals are split because a
    // hexadecimal escape takes in all hexadecimal digits that follow, so the 'd' of "dtByte" would
    // become part of the number.
    const Case Cases[] = {
        {"empty text", [](auto& W) { W.WriteString(""); }, "\x06\x00"s},
        {"short text", [](auto& W) { W.WriteString("nm"); }, "\x06\x02nm"s},
        {"255 characters", [](auto& W) { W.WriteString(std::string(255, 'x')); },
         "\x06\xFF"s + std::string(255, 'x')},
        {"long text", [](auto& W) { W.WriteString(Long300); }, "\x0C\x2C\x01\x00\x00"s + Long300},
        {"identifier", [](auto& W) { W.WriteIdent("dtByte"); }, "\x07\x06" "dtByte"s},
        {"nil", [](auto& W) { W.WriteIdent("Nil"); }, "\x0D"s},
        {"false ident", [](auto& W) { W.WriteIdent("FALSE"); }, "\x08"s},
        {"true ident", [](auto& W) { W.WriteIdent("true"); }, "\x09"s},
        {"null ident", [](auto& W) { W.WriteIdent("Null"); }, "\x00"s},
        {"Boolean", [](auto& W) { W.WriteBoolean(true); W.WriteBoolean(false); }, "\x09\x08"s},
        {"set", [](auto& W) { W.WriteSet({"dnaSystem", "dnaHidden"}); },
         "\x0B\x09" "dnaSystem" "\x09" "dnaHidden" "\x00"s},
        {"empty set", [](auto& W) { W.WriteSet({}); }, "\x0B\x00"s},
        {"byte block", [](auto& W) { W.WriteBinary("\x01\x00\xFF"s); }, "\x0A\x03\x00\x00\x00\x01\x00\xFF"s},
        {"lists", [](auto& W) { W.WriteListBegin(); W.WriteListEnd(); }, "\x01\x00"s},
        {"property", [](auto& W) { W.WritePropName("XDim"); W.WriteInteger(3); }, "\x04XDim\x02\x03"s},
    };
    for (const Case& C : Cases) EXPECT_EQ(Written(C.Write), C.Bytes) << C.What;
}

TEST(StreamValues, ReadsEveryKindBack) {
    const std::string Bytes = Written([](TStreamValueWriter& W) {
        W.WriteListBegin();
        W.WritePropName("Name");
        W.WriteString("A");
        W.WriteString(Long300);
        W.WriteIdent("dtSingle");
        W.WriteIdent("nil");
        W.WriteIdent("null");
        W.WriteBoolean(false);
        W.WriteSet({"a", "b"});
        W.WriteBinary("\x00\x01"s);
        // Raw bytes get neither code nor length, so the reader has to know their count and place.
        W.Write("raw", 3);
        W.WriteListEnd();
    });
    TMemoryStream Stream(Bytes);
    TStreamValueReader R(Stream);
    R.ReadListBegin();
    // EndOfList looks without consuming, which is why ReadListEnd is still needed after it has
    // answered true.
    EXPECT_FALSE(R.EndOfList());
    EXPECT_EQ(R.ReadPropName(), "Name");
    // NextValue only peeks; the ReadString after it must still find the code.
    EXPECT_EQ(R.NextValue(), TStreamValue::String);
    EXPECT_EQ(R.ReadString(), "A");
    EXPECT_EQ(R.ReadString(), Long300);
    EXPECT_EQ(R.ReadIdent(), "dtSingle");
    EXPECT_EQ(R.ReadIdent(), "nil");
    // Written as "null" but read as "Null": the single byte keeps no spelling, so the reader
    // supplies a fixed one.
    EXPECT_EQ(R.ReadIdent(), "Null");
    EXPECT_FALSE(R.ReadBoolean());
    EXPECT_EQ(R.ReadSet(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(R.ReadBinary(), "\x00\x01"s);
    char Raw[3];
    R.Read(Raw, 3);
    EXPECT_EQ(std::string(Raw, 3), "raw");
    EXPECT_TRUE(R.EndOfList());
    R.ReadListEnd();
    EXPECT_EQ(R.BytesLeft(), 0u);
    // The one-byte identifier forms read as identifiers.
    EXPECT_EQ(ReadAll("\x08"s, [](auto& R) { return R.ReadIdent(); }), "False");
    EXPECT_EQ(ReadAll("\x09"s, [](auto& R) { return R.ReadIdent(); }), "True");
}

TEST(StreamValues, SkipsWholeValuesIncludingNestedLists) {
    // The outer list holds the integer 5 and an inner list with a long text "z" and a set of "q".
    // The three zero bytes in a row close the set, the inner list and the outer list. A byte block
    // and a Boolean follow.
    const std::string Bytes = "\x01\x02\x05\x01\x0C\x01\x00\x00\x00z\x0B\x01q\x00\x00\x00"s  // list
                              "\x0A\x02\x00\x00\x00" "ab\x09"s;
    TMemoryStream Stream(Bytes);
    TStreamValueReader R(Stream);
    R.SkipValue();
    R.SkipValue();
    // Reads true only if the two skips ended exactly at the last byte.
    EXPECT_TRUE(R.ReadBoolean());
    EXPECT_EQ(R.BytesLeft(), 0u);
}

// Wrong codes, wrong kinds and lengths beyond the data must all surface as EReadError. The lengths
// 7FFFFFFF and 80000000 matter most: they have to be checked against the bytes left before memory
// is taken, and the second would be negative as a signed 32-bit number.
TEST(StreamValues, BadInputIsAReadError) {
    struct Case {
        const char* What;
        std::string Bytes;
        std::function<void(TStreamValueReader&)> Read;
    };
    const Case Cases[] = {
        {"unknown code", "\x05"s, [](auto& R) { R.SkipValue(); }},
        {"unknown code peeked", "\x14"s, [](auto& R) { R.NextValue(); }},
        {"text where a list starts", "\x06\x00"s, [](auto& R) { R.ReadListBegin(); }},
        {"integer where a text is", "\x02\x01"s, [](auto& R) { R.ReadString(); }},
        {"text where an integer is", "\x06\x01x"s, [](auto& R) { R.ReadInteger(); }},
        {"list end missing", "\x02\x01"s, [](auto& R) { R.ReadListEnd(); }},
        {"empty stream", ""s, [](auto& R) { R.ReadValue(); }},
        {"long text beyond the bytes left", "\x0C\xFF\xFF\xFF\x7F" "abc"s, [](auto& R) { R.ReadString(); }},
        {"block beyond the bytes left", "\x0A\x00\x00\x00\x80"s, [](auto& R) { R.ReadBinary(); }},
        {"raw read past the end", "ab"s, [](auto& R) { char B[3]; R.Read(B, 3); }},
        {"skip past the end", "ab"s, [](auto& R) { R.SkipBytes(3); }},
        {"unterminated list", "\x01\x02\x01"s, [](auto& R) { R.SkipValue(); }},
    };
    for (const Case& C : Cases) {
        TMemoryStream Stream(C.Bytes);
        TStreamValueReader Reader(Stream);
        EXPECT_THROW(C.Read(Reader), EReadError) << C.What;
    }
}

// Cuts each value after every possible number of bytes, from none to one short of whole, so that
// codes, lengths, contents and end marks are each hit. SkipValue must raise and not take the
// shortened value as complete.
TEST(StreamValues, EveryTruncationOfAValueFailsToRead) {
    const std::string Values[] = {"\x03\x80\x00"s, "\x04\x00\x80\x00\x00"s,
                                  "\x13\x00\x00\x00\x80\x00\x00\x00\x00"s, "\x06\x02nm"s,
                                  "\x0C\x2C\x01\x00\x00"s + Long300, "\x07\x01x"s,
                                  "\x0B\x01" "a\x00"s, "\x0A\x02\x00\x00\x00xy"s,
                                  "\x01\x02\x01\x00"s};
    for (const std::string& Value : Values) {
        // The whole value has to pass first, or the failures below would prove nothing. The lambda
        // returns 0 because ReadAll stores the result, which a void call could not supply.
        EXPECT_NO_THROW(ReadAll(Value, [](auto& R) { R.SkipValue(); return 0; }));
        for (size_t N = 0; N < Value.size(); ++N) {
            TMemoryStream Stream(Value.substr(0, N));
            TStreamValueReader Reader(Stream);
            EXPECT_THROW(Reader.SkipValue(), EReadError) << "after " << N << " bytes";
        }
    }
}

TEST(StreamValues, WriterRefusesWhatTheFormatCannotHold) {
    TMemoryStream Stream;
    TStreamValueWriter W(Stream);
    // Property names and identifiers have a one-byte length, so 256 characters cannot be told.
    EXPECT_THROW(W.WritePropName(std::string(256, 'n')), EWriteError);
    EXPECT_THROW(W.WriteIdent(std::string(256, 'n')), EWriteError);
    // An empty name inside a set would read back as the end of the set.
    EXPECT_THROW(W.WriteSet({"a", ""}), EWriteError);
    // The refusals must come before the first byte goes out, even for the set whose first name is
    // valid; otherwise half a value would stay in the stream.
    EXPECT_EQ(Stream.GetSize(), 0);
}

}  // namespace
}  // namespace stream_values_test
}  // namespace lumo
