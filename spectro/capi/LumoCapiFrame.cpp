// The frame of the C interface: device lookup, the error handler, text copies, the access
// switches and the exports around them (errors, version, library file).
#include <algorithm>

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
            Controller->DebugError(nullptr, "Error \"%s\" (%d) a.k.a \"%s\"", {Message, Result, Text});
    }
    if (RaiseExceptions) throw Exception(Message, Code);
    if (Code == 0) {
        try {
            WriteStdOutLine("Generic exception: " + Message);
        } catch (const std::exception&) {
            // A host without standard output still gets the code.
        }
    }
    if (Device) Device->SetError(Result);
    return Result;
}

TCaught CaughtException(bool PrivilegeCode) {
    try {
        throw;
    } catch (const EPrivilege& E) {
        return {E.Message(), PrivilegeCode ? -6 : E.HelpContext()};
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

std::string NarrowFileName(const uint16_t* Text) {
    std::string Name = NarrowText(Text);
    for (const uint16_t* Unit = Text; Unit && *Unit; ++Unit)
        if (*Unit >= 256)
            throw ELumoError(Format("File name \"%s\" holds characters beyond Latin-1 (shown as \"?\")", {Name}),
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
    return CopyTextW(TextOf([] { return MyFileName(true); }), buffer, size);
}

char* lumoGetDLLFileName(char* buffer, uint16_t size) noexcept
    __attribute__((alias("lumoGetDLLFileNameA")));

}  // extern "C"
