/*
 * Sends a debug message to standard output and then, wrapped in a reference-counted notify object,
 * to the attached observers. The Debug variants all end in the overload that takes a finished
 * string: the formatting one builds the text first, the error ones fix the type, and DebugBinary
 * sends a title and then one message per dump line. A single controller sits behind a file-level
 * pointer, made by InitializeZkDebug and deleted by FinalizeZkDebug.
 */
#include "base/zkDebug.h"

#include <algorithm>

#include "files/Files.h"
#include "rtl/StdOut.h"

namespace lumo {

namespace {

TzkDebugController* FZkDebugController = nullptr;

constexpr char HexChars[] = "0123456789ABCDEF";

}  // namespace

// --- TZkDebugNotifyInfo ---------------------------------------------------------------------

TZkDebugNotifyInfo::TZkDebugNotifyInfo(TObject* Sender, std::string Message,
                                       TZkDebugMessageType MessageType)
    : FSender(Sender), FMessage(std::move(Message)), FMessageType(MessageType) {}

// Each cast is needed before the pointer becomes void*: with several base classes an interface may
// lie at another address than the object itself, and the caller takes the result as exactly the
// interface it asked for.
void* TZkDebugNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == INotifyInfo::IID) return static_cast<INotifyInfo*>(this);
    if (IID == IZkDebugNotifyInfo::IID) return static_cast<IZkDebugNotifyInfo*>(this);
    return TInterfacedObject::QueryInterface(IID);
}

TIntf<INotifySubject> TZkDebugNotifyInfo::Get_Subject() {
    return TIntf<INotifySubject>(ZkDebugController());
}

// --- TzkDebugController ---------------------------------------------------------------------

const TClass* TzkDebugController::StaticClass() {
    static const TClass Class("TzkDebugController", TInterfacedPersistent::StaticClass());
    return &Class;
}

void* TzkDebugController::QueryInterface(const TGUID& IID) {
    if (IID == INotifySubject::IID) return static_cast<INotifySubject*>(this);
    return TInterfacedPersistent::QueryInterface(IID);
}

void TzkDebugController::Debug(TObject* Sender, const std::string& Msg,
                               TZkDebugMessageType MessageType) {
    // A closed or full standard output must not stop the observers from hearing it.
    int Failed = 0;
    if (FStdOutError.load() == 0) {
        // When several threads fail here at once, the exchange from 0 succeeds in one of them, and
        // that one alone reports the failure. The code is not reset afterwards, so later messages
        // skip standard output.
        const int Error = WriteStdOutLine(Msg);
        int None = 0;
        if (Error != 0 && FStdOutError.compare_exchange_strong(None, Error)) Failed = Error;
    }
    TIntf<INotifyInfo> Info(new TZkDebugNotifyInfo(Sender, Msg, MessageType));
    NotifyObservers(Info);
    // Sent after the message itself and straight to the observers, since Debug would try the
    // broken output again.
    if (Failed != 0)
        NotifyObservers(TIntf<INotifyInfo>(new TZkDebugNotifyInfo(
            Sender, "Cannot write to standard output: " + station::files::ErrorText(Failed), dmtError)));
}

void TzkDebugController::Debug(TObject* Sender, std::string_view Fmt,
                               std::initializer_list<FormatArg> Args,
                               TZkDebugMessageType MessageType) {
    std::string Msg;
    try {
        Msg = Format(Fmt, Args);
    } catch (const std::exception&) {
        Msg = std::string(Fmt);
    }
    Debug(Sender, Msg, MessageType);
}

void TzkDebugController::DebugError(TObject* Sender, const std::string& Msg) {
    Debug(Sender, Msg, dmtError);
}

void TzkDebugController::DebugError(TObject* Sender, std::string_view Fmt,
                                    std::initializer_list<FormatArg> Args) {
    Debug(Sender, Fmt, Args, dmtError);
}

void TzkDebugController::DebugBinary(TObject* Sender, const std::string& Title,
                                     const void* Buffer, uint32_t Length,
                                     TZkDebugMessageType MessageType) {
    Debug(Sender, Title, MessageType);
    // Every dump line is a message of its own: 20 bytes give the title, the line of offset 0000
    // and the line of offset 0010.
    HexDumpLines(Buffer, Length,
                 [&](const std::string& Line) { Debug(Sender, Line, MessageType); });
}

void TzkDebugController::AttachObserver(const TIntf<INotifyObserver>& Observer) { FObservers.Attach(Observer); }

void TzkDebugController::DetachObserver(const TIntf<INotifyObserver>& Observer) { FObservers.Detach(Observer); }

void TzkDebugController::NotifyObservers(const TIntf<INotifyInfo>& Info) {
    for (const TIntf<INotifyObserver>& Observer : FObservers.Snapshot()) {
        if (!FObservers.Contains(Observer)) continue;
        try {
            Observer->Observing(Info);
        } catch (...) {
            // One failing observer must not keep the message from the others.
        }
    }
}

void HexDumpLines(const void* Data, uint32_t Length,
                  const std::function<void(const std::string& Line)>& Line) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    std::string Text;
    for (uint32_t I = 0; I < Length; ++I) {
        size_t K = I % 16;
        if (K == 0) {
            if (!Text.empty()) Line(Text);
            // For offsets up to FFFF the label takes 5 characters, and 67 blanks bring the line to
            // 72, just past the last character column, 56 + 15. The byte 0x41 at offset 0x12 has K
            // = 2: "41" goes to columns 12 and 13, "A" to column 58.
            Text = Format("%4.4X:", {I}) + std::string(67, ' ');
        }
        uint8_t B = Bytes[I];
        Text[6 + 3 * K] = HexChars[B >> 4];
        Text[7 + 3 * K] = HexChars[B & 15];
        Text[56 + K] = B < 32 ? '.' : static_cast<char>(B);
    }
    if (!Text.empty()) Line(Text);
}

TzkDebugController* ZkDebugController() { return FZkDebugController; }

void InitializeZkDebug() {
    if (!FZkDebugController) FZkDebugController = new TzkDebugController;
}

void FinalizeZkDebug() noexcept {
    delete FZkDebugController;
    // With the pointer cleared, later callers get nil, and a second call deletes nothing.
    FZkDebugController = nullptr;
}

}  // namespace lumo
