// The process-wide debug controller: every debug message goes to standard output and to each
// attached observer (the log-file writer among them).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Format.h"
#include "rtl/Interfaces.h"
#include "base/zkCoreIntf.h"

namespace lumo {

enum class TZkDebugMessageType : uint8_t { dmtInfo, dmtError, dmtForceDisplay };
using enum TZkDebugMessageType;

class IZkDebugNotifyInfo : public virtual INotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{9339D9DB-9150-47A1-BC97-EAB731EC87DE}");
    virtual TObject* Get_Sender() = 0;
    virtual std::string Get_Message() = 0;
    virtual TZkDebugMessageType Get_MessageType() = 0;
};

// One debug message; freed with its last interface reference.
class TZkDebugNotifyInfo : public TInterfacedObject, public virtual IZkDebugNotifyInfo {
public:
    TZkDebugNotifyInfo(TObject* Sender, std::string Message, TZkDebugMessageType MessageType);

    void* QueryInterface(const TGUID& IID) override;
    // The debug controller, not the sender.
    TIntf<INotifySubject> Get_Subject() override;
    bool Contains(const TGUID& IID) override { return QueryInterface(IID) != nullptr; }
    TObject* Get_Sender() override { return FSender; }
    std::string Get_Message() override { return FMessage; }
    TZkDebugMessageType Get_MessageType() override { return FMessageType; }

private:
    TObject* FSender;
    std::string FMessage;
    TZkDebugMessageType FMessageType;
};

// Never raises from Debug: a failing standard output is ignored and an observer that throws is
// skipped while the others still receive the message. Interface references never free it.
class TzkDebugController : public TInterfacedPersistent, public virtual INotifySubject {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    void Debug(TObject* Sender, const std::string& Msg, TZkDebugMessageType MessageType);
    // A format that does not fit its arguments sends the format text itself.
    void Debug(TObject* Sender, std::string_view Fmt, std::initializer_list<FormatArg> Args,
               TZkDebugMessageType MessageType);
    void DebugError(TObject* Sender, const std::string& Msg);
    void DebugError(TObject* Sender, std::string_view Fmt, std::initializer_list<FormatArg> Args);
    // Title, then Buffer dumped 16 bytes a line: offset, hexadecimal bytes and the characters.
    void DebugBinary(TObject* Sender, const std::string& Title, const void* Buffer,
                     uint32_t Length, TZkDebugMessageType MessageType);

    void* QueryInterface(const TGUID& IID) override;
    // Appends Observer unless it is attached already.
    void AttachObserver(const TIntf<INotifyObserver>& Observer) override;
    void DetachObserver(const TIntf<INotifyObserver>& Observer) override;
    // Observers from the first attached to the last, as attached when the call began; one
    // detached meanwhile is skipped, so an observer may detach itself or others.
    void NotifyObservers(const TIntf<INotifyInfo>& Info) override;
    bool HasObservers() const override { return !FObservers.Empty(); }
    bool Updating() const override { return false; }

    // A nesting counter for callers; it excludes nothing.
    void BeginLock() { ++FLockCount; }
    void EndLock() { --FLockCount; }
    bool IsLocked() const { return FLockCount > 0; }

private:
    TObserverList FObservers;
    int32_t FLockCount = 0;
    // The first failed line on standard output: later messages go to the observers only, and
    // they hear of the failure once.
    std::atomic<int> FStdOutError{0};
};

// The hex dump of Length bytes at Data, 16 bytes a line, each line handed to Line: "%4.4X:" of
// the offset, padded with blanks to 72 characters, the bytes as two upper-case hex digits at
// columns 6 + 3k and their characters at column 56 + k ('.' below 0x20). Nothing for Length 0.
void HexDumpLines(const void* Data, uint32_t Length,
                  const std::function<void(const std::string& Line)>& Line);

// The controller; nil before the library's initialisation and after its finalisation.
TzkDebugController* ZkDebugController();

// Steps of the library's initialisation and finalisation.
void InitializeZkDebug();
void FinalizeZkDebug() noexcept;

}  // namespace lumo
