/*
 * Gives driver components their common behaviour: filtered debug output, notification procedures,
 * ready and aborted states, a tree of data nodes and settings in ini files. After construction a
 * driver is enabled, gets its nodes and debug modes, and is then announced to the driver lists
 * under the same owner. Freeing runs the other way: the notification procedures are told first,
 * while the nodes still exist, and then nodes and procedures are dropped. The plain driver adds an
 * input and an output node below the root. A driver list keeps bare pointers and relies on the
 * removal notice to drop them in time.
 */
#include "usb/zkDriver.h"

#include <algorithm>

#include "base/zkData.h"
#include "base/zkIniFiles.h"

namespace lumo {

namespace {

// Built at the first call and kept, so each later call returns the same pointer.
const TTypeInfo* TypeInfoTZkDebugMode() {
    static const TTypeInfo T =
        EnumTypeInfo("TZkDebugMode", {"dmShow", "dmShowErrors", "dmWriteLog"});
    return &T;
}

const TTypeInfo* TypeInfoTDriverOption() {
    static const TTypeInfo T = EnumTypeInfo(
        "TDriverOption", {"doSingleInstance", "doAttachRootNode", "doUsePrepareMeasurement"});
    return &T;
}


}  // namespace

const TTypeInfo* TypeInfoTZkDebugModes() {
    static const TTypeInfo T = SetTypeInfo("TZkDebugModes", TypeInfoTZkDebugMode());
    return &T;
}

const TTypeInfo* TypeInfoTDriverOptions() {
    static const TTypeInfo T = SetTypeInfo("TDriverOptions", TypeInfoTDriverOption());
    return &T;
}

// Information needs dmShow and errors need dmShowErrors; neither mode lets the other kind through.
// Forced messages pass even with an empty set, and dmWriteLog has no part in the decision.
bool CheckDebugMessageType(TZkDebugMessageType MessageType, TZkDebugModes Modes) {
    return (Modes.Contains(dmShow) && MessageType == dmtInfo) ||
           (Modes.Contains(dmShowErrors) && MessageType == dmtError) ||
           MessageType == dmtForceDisplay;
}

void ShowBinary(const void* Data, uint32_t Length, const TDisplayProc& Display) {
    HexDumpLines(Data, Length, Display);
}

// --- TZkCustomDriver ------------------------------------------------------------------------

const TClass* TZkCustomDriver::StaticClass() {
    using D = TZkCustomDriver;
    // The ini methods below pass the name DebugModes to the set helpers, so the name here and
    // there has to stay the same.
    static const TClass Class(
        "TZkCustomDriver", TComponentBase::StaticClass(),
        {StrProp<D>("Description", &D::Description,
                    [](D& Self, const std::string& V) { Self.SetDescription(V); }),
         OrdProp<D>("DebugModes", TypeInfoTZkDebugModes(), &D::DebugModes,
                    [](D& Self, TZkDebugModes V) { Self.SetDebugModes(V); }),
         OrdProp<D>("Enabled", TypeInfoBoolean(), &D::GetEnabled,
                    [](D& Self, bool V) { Self.SetEnabled(V); }, 1),
         OpaqueProp("OnDebug", TypeInfoMethod()), OpaqueProp("OnReadyChanged", TypeInfoMethod()),
         OpaqueProp("OnReady", TypeInfoMethod()), OpaqueProp("OnAbort", TypeInfoMethod())});
    return &Class;
}

void TZkCustomDriver::AfterConstruction() {
    // Called from here and not from a constructor, where a virtual AllocateData would not reach
    // the derived class and its nodes would be missing.
    Init();
    TComponentBase::AfterConstruction();
    // The owner took this component in while its constructor ran, before it could be told
    // apart as a driver: the driver lists beside it hear of it now.
    if (TComponentBase* O = Owner())
        for (int I = 0; I < O->ComponentCount(); ++I)
            if (auto* List = dynamic_cast<TZkDriverList*>(O->Components(I)))
                List->DriverInserted(this);
}

void TZkCustomDriver::Init() {
    UseDebugController = true;
    SetEnabled(true);
    AllocateData();
    // dmWriteLog stays off unless it is set later, for instance from an ini file.
    SetDebugModes({dmShow, dmShowErrors});
}

void TZkCustomDriver::Free() noexcept {
    // A notification procedure may call Free again while Destroy is telling it of the end. The
    // mark makes that call return at once.
    if (FDriverDestroying) return;
    FDriverDestroying = true;
    Destroy();
    TComponentBase::Free();
}

void TZkCustomDriver::Destroy() noexcept {
    // The nodes still exist at this point, so procedures can read them. The method is noexcept, so
    // an exception that got out would end the program.
    try {
        DoNotify(doDestroy);
    } catch (...) {
        // Freeing never fails: a procedure that raises has still been told.
    }
    DeallocateData();
    FNotifications.reset();
}

bool TZkCustomDriver::AllocateData() {
    // With a root already there nothing is done, so a repeated call does not replace the tree.
    if (!FRootNode) {
        FRootNode = TZkDataNode::Create("Root", nullptr, {dnaSystem});
        FRootNode->Lock();
    }
    return FRootNode != nullptr;
}

// The pointer becomes null, and the root name then reads as empty and setting it does nothing.
void TZkCustomDriver::DeallocateData() { FreeAndNil(FRootNode); }

void TZkCustomDriver::SetDriverOptions(TDriverOptions Options) {
    FDriverOptions = Options;
    // The root is hung under MainRoot only if it has no owner yet and is not being destroyed.
    // Taking the option away later does not detach it.
    if (FRootNode && !FRootNode->GetState().Contains(dnsDestroying) && !FRootNode->GetOwner() &&
        Options.Contains(doAttachRootNode) && MainRoot)
        FRootNode->SetOwner(MainRoot);
}

// ---- Debug output ----

void TZkCustomDriver::DoDebug(TObject*, const std::string& Text) {
    // The handler gets this driver as sender, whatever object was passed in.
    if (OnDebug) OnDebug(this, Text);
}

void TZkCustomDriver::Debug(const std::string& Text) {
    // Without dmShow neither the handler nor the controller hears the text. UseDebugController
    // switches off the controller alone.
    if (!FDebugModes.Contains(dmShow)) return;
    DoDebug(this, Text);
    if (UseDebugController && ZkDebugController())
        ZkDebugController()->Debug(this, Text, dmtInfo);
}

void TZkCustomDriver::Debug(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
    // The text is formatted before the mode is checked, so arguments are evaluated even when
    // nothing is shown.
    Debug(Format(Fmt, Args));
}

void TZkCustomDriver::Debug(const std::string& Text, const void* Data, uint32_t Length) {
    Debug(Text);
    // Each dump line passes through Debug, so it is filtered and handed on like ordinary text.
    ShowBinary(Data, Length, [this](const std::string& Line) { Debug(Line); });
}

void TZkCustomDriver::DebugError(const std::string& Text) {
    if (!FDebugModes.Contains(dmShowErrors)) return;
    DoDebug(this, Text);
    if (UseDebugController && ZkDebugController())
        ZkDebugController()->Debug(this, Text, dmtError);
}

void TZkCustomDriver::DebugError(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
    DebugError(Format(Fmt, Args));
}

void TZkCustomDriver::DebugError(const std::string& Text, const void* Data, uint32_t Length) {
    DebugError(Text);
    ShowBinary(Data, Length, [this](const std::string& Line) { Debug(Line); });
}

// ---- Notification procedures ----

void TZkCustomDriver::AddDriverNotification(const TDriverNotifyProc& Proc) {
    if (!FNotifications) FNotifications = std::make_unique<TMethodList>();
    // A procedure already listed is not added again, so it is called once for each operation and
    // one removal is enough.
    if (FNotifications->IndexOf(Proc) < 0) FNotifications->Add(Proc);
}

void TZkCustomDriver::RemoveDriverNotification(const TDriverNotifyProc& Proc) {
    if (!FNotifications) return;
    FNotifications->Remove(Proc);
    // The list itself goes with its last entry. DoNotify has to reckon with that while its loop
    // runs.
    if (FNotifications->Count() == 0) FNotifications.reset();
}

void TZkCustomDriver::DoNotify(TDriverOperation Operation) {
    if (!FNotifications) return;
    // By index with the count read again at each step: a procedure may remove entries.
    for (int32_t I = FNotifications->Count() - 1; I >= 0; --I) {
        // The procedure just called may have removed the last entry and with it the list.
        if (!FNotifications) return;
        if (I >= FNotifications->Count()) {
            // Set to the count, so that the loop's own step lands on the last entry left. If the
            // procedure at 2 of three removes itself and the one at 1, the count is 1: the index 1
            // is set to 1, then steps to 0, and the remaining entry is called.
            I = FNotifications->Count();
            continue;
        }
        // A local copy, so the call goes on undisturbed if the procedure removes its own entry.
        const TDriverNotifyProc Proc = FNotifications->Item<TDriverNotifyProc::Signature>(I);
        Proc(this, Operation);
    }
}

void TZkCustomDriver::DriverNotify(TObject* Sender, TDriverOperation Operation) {
    // Senders that are not drivers are ignored, and for the others the operation is only written
    // to the debug output.
    if (auto* Driver = dynamic_cast<TZkCustomDriver*>(Sender))
        Debug("Sender: %s Op:%d", {Driver->Name(), static_cast<int>(Operation)});
}

// ---- States ----

void TZkCustomDriver::DoOnReadyChanged() {
    if (OnReadyChanged) OnReadyChanged(this);
}

void TZkCustomDriver::DoOnReady() {
    if (OnReady) OnReady(this);
}

void TZkCustomDriver::DoOnAbort() {
    if (OnAbort) OnAbort(this);
}

void TZkCustomDriver::SetReady(bool Value) {
    // The state changes before the handlers run, so they read the new value. The change handler
    // also runs when the value was the same before; OnReady follows it, and only for true.
    if (Value) FStates.Include(dsReady);
    else FStates.Exclude(dsReady);
    DoOnReadyChanged();
    if (Value) DoOnReady();
}

void TZkCustomDriver::SetAborted(bool Value) {
    // Clearing the mark is silent: the abort handler runs only when it is set.
    if (!Value) {
        FStates.Exclude(dsAborted);
        return;
    }
    FStates.Include(dsAborted);
    DoOnAbort();
}

// ---- Data nodes ----

std::string TZkCustomDriver::GetRootName() const {
    return FRootNode ? FRootNode->GetName() : std::string();
}

void TZkCustomDriver::SetRootName(const std::string& Value) {
    if (FRootNode) FRootNode->SetName(Value);
}

std::string TZkCustomDriver::DoTranslate(const std::string& Text) {
    // The handler changes this copy in place. Without a handler the text comes back as it was.
    std::string Result = Text;
    if (OnTranslate) OnTranslate(this, Result);
    return Result;
}

void TZkCustomDriver::DoTranslate(TObject*, std::string& Text) { Text = DoTranslate(Text); }

void TZkCustomDriver::TranslateNode(TZkDataNode* Node, bool ChildrenOnly) {
    if (!Node) return;
    // The translation goes into the description and is made from the name, which stays untouched,
    // so translating again starts from the same text.
    if (!ChildrenOnly) Node->SetDescription(DoTranslate(Node->GetName()));
    // ChildrenOnly spares only the node the caller passed: the recursion passes false, so all
    // nodes below it are translated.
    for (int32_t I = 0; I < Node->GetNodeCount(); ++I) TranslateNode(Node->GetNode(I), false);
}

// ---- Assignment ----

void TZkCustomDriver::AssignTo(TPersistent* Dest) {
    AssignDevice(Dest);
    AssignParameters(Dest);
}

void TZkCustomDriver::AssignDevice(TPersistent* Dest) {
    auto* D = dynamic_cast<TZkCustomDriver*>(Dest);
    // A target that is not a driver is left unchanged, without an error.
    if (!D) return;
    D->SetRootName(GetRootName());
    // Goes through the setter, so the target's own root may be attached to MainRoot as well.
    D->SetDriverOptions(FDriverOptions);
    D->SetDescription(FDescription);
    D->SetEnabled(GetEnabled());
    D->UseDebugController = UseDebugController;
}

// ---- Ini files ----

void TZkCustomDriver::ReadConfigFromIni(TCustomIniFile& Ini, const std::string& Section) {
    // An empty section name means the component's name, on reading and writing alike, so both use
    // the same section.
    const std::string S = Section.empty() ? Name() : Section;
    ReadSetProp(Ini, S, "DebugModes", this, "DebugModes", true);
    // The present value is the default, so a missing key leaves the setting as it is.
    SetEnabled(Ini.ReadBool(S, "Enabled", GetEnabled()));
    SetDescription(Ini.ReadString(S, "Description", FDescription));
}

void TZkCustomDriver::WriteConfigToIni(TCustomIniFile& Ini, const std::string& Section) {
    const std::string S = Section.empty() ? Name() : Section;
    WriteSetProp(Ini, S, "DebugModes", this, "DebugModes");
    // Written as the text 1 or 0, which the reading side takes back with ReadBool.
    Ini.WriteString(S, "Enabled", GetEnabled() ? "1" : "0");
    Ini.WriteString(S, "Description", FDescription);
}

void TZkCustomDriver::ReadConfigFromIni(const std::string& FileName, const std::string& Section) {
    // The ini object lives only for this call; the overload that takes one does the work.
    TIniFile Ini(FileName);
    ReadConfigFromIni(Ini, Section);
}

void TZkCustomDriver::WriteConfigToIni(const std::string& FileName, const std::string& Section) {
    TIniFile Ini(FileName);
    WriteConfigToIni(Ini, Section);
}

// --- TZkDriver ------------------------------------------------------------------------------

const TClass* TZkDriver::StaticClass() {
    using D = TZkDriver;
    static const TClass Class(
        "TZkDriver", TZkCustomDriver::StaticClass(),
        {StrProp<D>("RootName", &D::GetRootName, &D::SetRootName),
         OrdProp<D>("DriverOptions", TypeInfoTDriverOptions(), &D::DriverOptions,
                    &D::SetDriverOptions)});
    return &Class;
}

bool TZkDriver::AllocateData() {
    // The base class comes first because both nodes are created under its root.
    if (!TZkCustomDriver::AllocateData()) return false;
    if (!FInputNode) {
        FInputNode = TZkDataNode::Create("Input", RootNode(), {dnaSystem});
        FInputNode->Lock();
    }
    if (!FOutputNode) {
        FOutputNode = TZkDataNode::Create("Output", RootNode(), {dnaSystem});
        FOutputNode->Lock();
    }
    return true;
}

void TZkDriver::DeallocateData() {
    // The reverse of the allocation: the two nodes go before the root they hang under, and their
    // pointers become null so that a later allocation would create them again.
    FreeAndNil(FInputNode);
    FreeAndNil(FOutputNode);
    TZkCustomDriver::DeallocateData();
}

// --- TZkDriverList --------------------------------------------------------------------------

const TClass* TZkDriverList::StaticClass() {
    using L = TZkDriverList;
    static const TClass Class(
        "TZkDriverList", TComponentBase::StaticClass(),
        {OrdProp<L>("SearchOwnerForm", TypeInfoBoolean(), &L::SearchOwnerForm,
                    &L::SearchOwnerForm)});
    return &Class;
}

void TZkDriverList::Add(TZkCustomDriver* Driver) {
    // Null and drivers already listed are ignored, so a driver found both at loading and by its
    // own announcement is entered once.
    if (!Driver || std::find(FDrivers.begin(), FDrivers.end(), Driver) != FDrivers.end()) return;
    FDrivers.push_back(Driver);
    // Asks for the removal notice when the driver is freed, even if it has another owner. Without
    // it the list would keep a dangling pointer.
    Driver->FreeNotification(this);
}

// Only the pointer is dropped and the driver lives on. One that is not listed is ignored.
void TZkDriverList::Delete(TZkCustomDriver* Driver) {
    auto It = std::find(FDrivers.begin(), FDrivers.end(), Driver);
    if (It != FDrivers.end()) FDrivers.erase(It);
}

TZkCustomDriver* TZkDriverList::GetDriver(int32_t Index) const {
    // With two drivers, indexes 0 and 1 are valid; -1 and 2 give null.
    if (Index < 0 || Index >= GetCount()) return nullptr;
    return FDrivers[static_cast<size_t>(Index)];
}

void TZkDriverList::Loaded() {
    // Loading looks through the owner's components only when SearchOwnerForm is set. Drivers
    // announced later are taken in without that check.
    if (!SearchOwnerForm || !Owner()) return;
    for (int I = 0; I < Owner()->ComponentCount(); ++I)
        if (auto* Driver = dynamic_cast<TZkDriver*>(Owner()->Components(I))) Add(Driver);
}

void TZkDriverList::DriverInserted(TZkCustomDriver* Driver) {
    // Only TZkDriver and its descendants are entered here, while Add itself takes any custom
    // driver.
    if (auto* D = dynamic_cast<TZkDriver*>(Driver)) Add(D);
}

void TZkDriverList::Notification(TComponentBase* AComponent, TOperation Operation) {
    TComponentBase::Notification(AComponent, Operation);
    if (Operation == TOperation::opInsert) {
        // While a component's base constructor is still running this cast gives null, as the
        // object is not yet a driver. Such drivers come in through their AfterConstruction.
        if (auto* Driver = dynamic_cast<TZkCustomDriver*>(AComponent)) DriverInserted(Driver);
    } else if (auto* Driver = dynamic_cast<TZkCustomDriver*>(AComponent)) {
        // The cast works only while the component is still a driver, so the notice has to come
        // before its destructors have run down to the base class.
        Delete(Driver);
    }
}

}  // namespace lumo
