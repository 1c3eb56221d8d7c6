// The frame of the C interface: device lookup, the error handler, text copies, the access
// switches and the exports around them (errors, version, library file).
#include <algorithm>

#include "base/LumoLogTexts.h"
#include "base/zkDebug.h"
#include "base/zkSysUtils.h"
#include "capi/LumoCapi.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/StdOut.h"
#include "rtl/Text.h"

namespace lumo::capi {

bool RaiseExceptions = false;
bool AllowWriteData = true;
bool AllowLoadTestData = true;

namespace {

// The access codes of lumoSetAdvOptions.
constexpr const char* WriteDataCode = "{5E3A9C17-2B84-4D6F-A1C0-7F92B4E8D536}";
constexpr const char* LoadTestDataCode = "{C48D1F62-9A35-4B70-8E2D-3B6A5F0C91E7}";

}  // namespace

int32_t DoError(const std::string& Message, int32_t Code, TLumoHardwarePrim* Device) {
    // A failure without a code of its own is ErrorUnknown, in the log line as in the result.
    const int32_t Result = Code == 0 ? ErrorUnknown : Code;
    if (Code == 0) LastUnknownErrorMessage = Message;
    if (DebugLogLevel >= 1) {
        // The line holds the message already; the kept message would only repeat it.
        const std::string Text = Result == ErrorUnknown ? "Unknown Error" : PeekTranslateError(Result);
        if (TzkDebugController* Controller = ZkDebugController())
            Controller->DebugError(nullptr, LUMO_LOG_CALL_ERROR_FORMAT, {Message, Result, Text});
    }
    if (RaiseExceptions) throw Exception(Message, Code);
    if (Code == 0) {
        // A host without standard output still gets the code, and the line on standard error.
        const std::string Line = "Generic exception: " + Message;
        if (WriteStdOutLine(Line) != 0) WriteStdErrLine(Line);
    }
    if (Device) Device->SetError(Result);
    return Result;
}

TCaught CaughtException(bool PrivilegeCode) {
    try {
        throw;
    } catch (const EPrivilege& E) {
        return {E.Message(), PrivilegeCode ? ErrorSysDriver : E.HelpContext()};
    } catch (const Exception& E) {
        return {E.Message(), E.HelpContext()};
    } catch (const std::exception& E) {
        return {E.what(), 0};
    } catch (...) {
        return {"unknown exception", 0};
    }
}

int32_t HandleException(TLumoHardwarePrim* Device, bool PrivilegeCode) {
    try {
        const TCaught Caught = CaughtException(PrivilegeCode);
        return DoError(Caught.Message, Caught.Code, Device);
    } catch (...) {
        // DoError raising on request passes on; anything else here (memory) still gives a code.
        if (RaiseExceptions) throw;
        return -1;
    }
}

std::string NarrowText(const uint16_t* Text) {
    std::string Result;
    if (!Text) return Result;
    for (; *Text; ++Text) Result += *Text < 256 ? static_cast<char>(*Text) : '?';
    return Result;
}

namespace {

void AppendUtf8(std::string& Out, uint32_t Code) {
    if (Code < 0x80) {
        Out += static_cast<char>(Code);
        return;
    }
    const int Tail = Code < 0x800 ? 1 : Code < 0x10000 ? 2 : 3;
    constexpr uint8_t Lead[] = {0, 0xC0, 0xE0, 0xF0};
    Out += static_cast<char>(Lead[Tail] | Code >> (6 * Tail));
    for (int K = Tail - 1; K >= 0; --K) Out += static_cast<char>(0x80 | ((Code >> (6 * K)) & 0x3F));
}

bool IsHighSurrogate(uint16_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLowSurrogate(uint16_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

// The code point of the well-formed UTF-8 sequence that begins Text, its length in Length; -1
// when none begins there (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
int32_t DecodeUtf8(std::string_view Text, size_t& Length) {
    const auto Byte = [&](size_t K) { return static_cast<uint8_t>(Text[K]); };
    const uint8_t First = Byte(0);
    if (First < 0x80) {
        Length = 1;
        return First;
    }
    const size_t N = First >= 0xF0 ? 4 : First >= 0xE0 ? 3 : First >= 0xC0 ? 2 : 0;
    if (N == 0 || N > Text.size()) return -1;
    uint32_t Code = First & (0x7F >> N);
    for (size_t K = 1; K < N; ++K) {
        if ((Byte(K) & 0xC0) != 0x80) return -1;
        Code = Code << 6 | (Byte(K) & 0x3F);
    }
    constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (Code < Least[N] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return -1;
    Length = N;
    return static_cast<int32_t>(Code);
}

}  // namespace

std::string FileNameText(const uint16_t* Text) {
    std::string Name;
    bool Lone = false;
    for (const uint16_t* Unit = Text; Unit && *Unit; ++Unit) {
        if (IsHighSurrogate(Unit[0]) && IsLowSurrogate(Unit[1])) {
            AppendUtf8(Name, 0x10000 + ((Unit[0] - 0xD800u) << 10) + (Unit[1] - 0xDC00u));
            ++Unit;
        } else if (IsHighSurrogate(*Unit) || IsLowSurrogate(*Unit)) {
            Lone = true;
            Name += '?';
        } else {
            AppendUtf8(Name, *Unit);
        }
    }
    if (Lone)
        throw ELumoError(Format("File name \"%s\" holds a lone surrogate (shown as \"?\"), which UTF-8 cannot carry",
                                {Name}),
                         ErrorInvalidParameter);
    return Name;
}

char* CopyTextA(const std::string& Text, char* Buffer, int64_t Size) {
    if (!Buffer || Size <= 0) return Buffer;
    const size_t Count = std::min<uint64_t>(Text.size(), static_cast<uint64_t>(Size - 1));
    Text.copy(Buffer, Count);
    Buffer[Count] = '\0';
    return Buffer;
}

uint16_t* CopyTextW(const std::string& Text, uint16_t* Buffer, int64_t Size) {
    if (!Buffer || Size < 1) return Buffer;
    const size_t Count = std::min<uint64_t>(Text.size(), static_cast<uint64_t>(Size - 1));
    for (size_t I = 0; I < Count; ++I) Buffer[I] = static_cast<unsigned char>(Text[I]);
    Buffer[Count] = 0;
    Buffer[Size - 1] = 0;
    return Buffer;
}

uint16_t* CopyFileNameW(const std::string& Name, uint16_t* Buffer, int64_t Size) {
    if (!Buffer || Size < 1) return Buffer;
    const std::string_view Rest(Name);
    int64_t Count = 0;
    for (size_t I = 0; I < Rest.size();) {
        size_t Length = 1;
        const int32_t Code = DecodeUtf8(Rest.substr(I), Length);
        // A byte that is not UTF-8 is widened as CopyTextW widens it.
        const uint32_t C = Code < 0 ? static_cast<uint8_t>(Rest[I]) : static_cast<uint32_t>(Code);
        const int64_t Units = C < 0x10000 ? 1 : 2;
        // A pair that does not fit whole is left out with what follows.
        if (Count + Units > Size - 1) break;
        if (Units == 1) {
            Buffer[Count++] = static_cast<uint16_t>(C);
        } else {
            Buffer[Count++] = static_cast<uint16_t>(0xD800 + ((C - 0x10000) >> 10));
            Buffer[Count++] = static_cast<uint16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        }
        I += Length;
    }
    Buffer[Count] = 0;
    Buffer[Size - 1] = 0;
    return Buffer;
}

}  // namespace lumo::capi

using namespace lumo;
using namespace lumo::capi;

namespace {

// The text a name or message function copies; empty when even that fails (memory).
template <class Fn>
std::string TextOf(Fn&& Make) noexcept {
    try {
        return Make();
    } catch (...) {
        return {};
    }
}

}  // namespace

extern "C" {

int32_t SetExceptionHandling(int32_t on) noexcept {
    const bool Previous = RaiseExceptions;
    RaiseExceptions = on != 0;
    return Previous ? 1 : 0;
}

char* lumoGetErrorMessageA(int32_t code, char* buffer, int32_t size) noexcept {
    return CopyTextA(TextOf([&] { return TranslateError(code); }), buffer, size);
}

uint16_t* lumoGetErrorMessageW(int32_t code, uint16_t* buffer, int32_t size) noexcept {
    return CopyTextW(TextOf([&] { return TranslateError(code); }), buffer, size);
}

char* lumoGetErrorMessage(int32_t code, char* buffer, int32_t size) noexcept
    __attribute__((alias("lumoGetErrorMessageA")));

void lumoSetAdvOptions(const char* key, int32_t on) noexcept {
    const std::string_view Key = key ? key : "";
    if (SameText(Key, WriteDataCode)) AllowWriteData = on != 0;
    if (SameText(Key, LoadTestDataCode)) AllowLoadTestData = on != 0;
}

char* lumoGetDLLVersionNumberA(char* buffer, uint16_t size) noexcept {
    return CopyTextA(TextOf([] { return GetVersion(); }), buffer, size);
}

uint16_t* lumoGetDLLVersionNumberW(uint16_t* buffer, uint16_t size) noexcept {
    return CopyTextW(TextOf([] { return GetVersion(); }), buffer, size);
}

char* lumoGetDLLVersionNumber(char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetDLLVersionNumberA")));

char* lumoGetDLLFileNameA(char* buffer, uint16_t size) noexcept {
    return CopyTextA(TextOf([] { return MyFileName(true); }), buffer, size);
}

uint16_t* lumoGetDLLFileNameW(uint16_t* buffer, uint16_t size) noexcept {
    return CopyFileNameW(TextOf([] { return MyFileName(true); }), buffer, size);
}

char* lumoGetDLLFileName(char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetDLLFileNameA")));

}  // extern "C"
