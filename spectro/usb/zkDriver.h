#pragma once
// The component base of the hardware drivers: a named component with a description, an enabled
// switch, its own debug output and switches, ready and aborted states with events, notification
// procedures that hear of its destruction, a private data-node root, name translation of data
// nodes and its settings in ini files. Beside it a driver with "Input" and "Output" nodes and a
// component that collects drivers.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/zkClasses.h"
#include "base/zkDebug.h"
#include "rtl/Components.h"
#include "rtl/Format.h"
#include "rtl/IniFiles.h"
#include "rtl/Method.h"
#include "rtl/Set.h"

namespace lumo {

class TZkDataNode;

enum TDriverOperation : uint8_t { doDestroy, doUpdate };
enum TDriverOption : uint8_t { doSingleInstance, doAttachRootNode, doUsePrepareMeasurement };
using TDriverOptions = Set<TDriverOption>;
enum TDriverState : uint8_t { dsReady, dsAborted };
using TDriverStates = Set<TDriverState>;
enum TZkDebugMode : uint8_t { dmShow, dmShowErrors, dmWriteLog };
using TZkDebugModes = Set<TZkDebugMode>;

using TDriverNotifyProc = TMethod<void(TObject* Sender, TDriverOperation Operation)>;
using TDebugProc = TMethod<void(TObject* Sender, const std::string& Text)>;
using TZkDriverTranslateEvent = TMethod<void(TObject* Sender, std::string& Text)>;
// Receives the lines of ShowBinary.
using TDisplayProc = std::function<void(const std::string& Text)>;

const TTypeInfo* TypeInfoTZkDebugModes();
const TTypeInfo* TypeInfoTDriverOptions();

// Whether a message of MessageType shows under Modes: information under dmShow, errors under
// dmShowErrors, forced ones always.
bool CheckDebugMessageType(TZkDebugMessageType MessageType, TZkDebugModes Modes);
// The hex dump of the debug controller, each line handed to Display.
void ShowBinary(const void* Data, uint32_t Length, const TDisplayProc& Display);

// Drivers are made by Create<T>(Owner) and freed by Free(). Construction runs the virtual Init
// chain (subclasses extend it, calling their parent's first), so AllocateData reaches overrides;
// Free runs the virtual Destroy chain (subclasses release their parts, then call their
// parent's) before the component's own destruction.
class TZkCustomDriver : public TComponentBase {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    void AfterConstruction() override;
    void Free() noexcept override;
    // Set from the first step of Free on.
    bool DriverDestroying() const { return FDriverDestroying; }

    // ---- Settings ----
    const std::string& Description() const { return FDescription; }
    virtual void SetDescription(const std::string& Value) { FDescription = Value; }
    TZkDebugModes DebugModes() const { return FDebugModes; }
    virtual void SetDebugModes(TZkDebugModes Value) { FDebugModes = Value; }
    // A switch for the user of the driver; nothing here looks at it.
    virtual bool GetEnabled() const { return FEnabled; }
    virtual void SetEnabled(bool Value) { FEnabled = Value; }
    TDriverOptions DriverOptions() const { return FDriverOptions; }
    // Stores Options; with doAttachRootNode a root node without owner goes under MainRoot.
    void SetDriverOptions(TDriverOptions Options);
    // The debug texts also go to the process-wide debug controller.
    bool UseDebugController = true;

    // ---- Events ----
    TDebugProc OnDebug;
    TNotifyEvent OnReadyChanged;
    TNotifyEvent OnReady;
    TNotifyEvent OnAbort;
    TZkDriverTranslateEvent OnTranslate;

    // ---- Debug output ----
    // Under dmShow: OnDebug, then the debug controller as information.
    void Debug(const std::string& Text);
    void Debug(std::string_view Fmt, std::initializer_list<FormatArg> Args);
    // Text, then the hex dump of Data, each line through Debug.
    void Debug(const std::string& Text, const void* Data, uint32_t Length);
    // Under dmShowErrors: OnDebug, then the debug controller as an error.
    void DebugError(const std::string& Text);
    void DebugError(std::string_view Fmt, std::initializer_list<FormatArg> Args);
    // Text as an error, then the hex dump of Data as information lines.
    void DebugError(const std::string& Text, const void* Data, uint32_t Length);

    // ---- Notification procedures ----
    // Adds Proc unless it is registered already.
    void AddDriverNotification(const TDriverNotifyProc& Proc);
    void RemoveDriverNotification(const TDriverNotifyProc& Proc);
    // Calls the registered procedures from the last to the first; ends when the list is gone.
    void DoNotify(TDriverOperation Operation);
    int32_t NotificationCount() const { return FNotifications ? FNotifications->Count() : 0; }

    // ---- States ----
    TDriverStates States() const { return FStates; }
    virtual bool GetReady() const { return FStates.Contains(dsReady); }
    void SetReady(bool Value);
    bool GetAborted() const { return FStates.Contains(dsAborted); }
    void SetAborted(bool Value);

    // ---- Data nodes ----
    TZkDataNode* RootNode() const { return FRootNode; }
    // The root node's name; empty without a node.
    std::string GetRootName() const;
    void SetRootName(const std::string& Value);
    // The node's description (ChildrenOnly False), or that of each direct child, becomes the
    // translation of its name, recursively down the tree; nothing for nil.
    void TranslateNode(TZkDataNode* Node, bool ChildrenOnly);
    virtual std::string DoTranslate(const std::string& Text);
    // The event form: Text becomes its translation.
    void DoTranslate(TObject* Sender, std::string& Text);

    // ---- Operations for subclasses ----
    virtual void DriverNotify(TObject* Sender, TDriverOperation Operation);
    virtual void PrepareMeasurement() {}
    virtual void Update() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void WriteStr(const std::string&) {}
    virtual std::string ReadStr() { return {}; }
    virtual void AssignParameters(TPersistent*) {}
    // Into another driver: root name, options, description, enabled switch and
    // UseDebugController.
    virtual void AssignDevice(TPersistent* Dest);

    // ---- Ini files; an empty Section means the component's name ----
    virtual void WriteConfigToIni(TCustomIniFile& Ini, const std::string& Section);
    virtual void ReadConfigFromIni(TCustomIniFile& Ini, const std::string& Section);
    void WriteConfigToIni(const std::string& FileName, const std::string& Section);
    void ReadConfigFromIni(const std::string& FileName, const std::string& Section);

protected:
    explicit TZkCustomDriver(TComponentBase* AOwner) : TComponentBase(AOwner) {}
    friend class TComponentBase;

    // The constructor proper.
    virtual void Init();
    // The destructor proper; must not throw.
    virtual void Destroy() noexcept;

    virtual void DoDebug(TObject* Sender, const std::string& Text);
    virtual void DoOnReadyChanged();
    virtual void DoOnReady();
    virtual void DoOnAbort();
    // Makes and locks the root node; True when it exists.
    virtual bool AllocateData();
    virtual void DeallocateData();

    void AssignTo(TPersistent* Dest) override;

private:
    std::string FDescription;
    TZkDataNode* FRootNode = nullptr;
    std::unique_ptr<TMethodList> FNotifications;
    TZkDebugModes FDebugModes{dmShow, dmShowErrors};
    TDriverOptions FDriverOptions;
    bool FEnabled = true;
    TDriverStates FStates;
    bool FDriverDestroying = false;
};

// A driver with the locked system nodes "Input" and "Output" below its root.
class TZkDriver : public TZkCustomDriver {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    TZkDataNode* InputNode() const { return FInputNode; }
    TZkDataNode* OutputNode() const { return FOutputNode; }

protected:
    explicit TZkDriver(TComponentBase* AOwner) : TZkCustomDriver(AOwner) {}
    friend class TComponentBase;

    bool AllocateData() override;
    void DeallocateData() override;

private:
    TZkDataNode* FInputNode = nullptr;
    TZkDataNode* FOutputNode = nullptr;
};

// Collects drivers without owning them; a freed driver leaves the list.
class TZkDriverList : public TComponentBase {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    // Adds Driver unless it is in the list, and asks to hear of its freeing.
    virtual void Add(TZkCustomDriver* Driver);
    virtual void Delete(TZkCustomDriver* Driver);
    int32_t GetCount() const { return static_cast<int32_t>(FDrivers.size()); }
    // nil outside 0 .. Count - 1.
    TZkCustomDriver* GetDriver(int32_t Index) const;
    std::string GetUniqueName(const TClass* AClass) const { return AClass->ClassName(); }
    // With SearchOwnerForm, adds every TZkDriver the owner owns.
    virtual void Loaded();
    // A component inserted beside the list: a TZkDriver joins it.
    void DriverInserted(TZkCustomDriver* Driver);

    bool SearchOwnerForm = false;

protected:
    explicit TZkDriverList(TComponentBase* AOwner) : TComponentBase(AOwner) {}
    friend class TComponentBase;

    void Notification(TComponentBase* AComponent, TOperation Operation) override;

private:
    std::vector<TZkCustomDriver*> FDrivers;
};

}  // namespace lumo
