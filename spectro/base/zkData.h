#pragma once
// The data-node tree that holds all configuration, calibration and measurement data: the node
// base class with its children, locks, paths and neutral cell interface, its update brackets and
// change notification, the node tracer, the global root node and the data-type tables.
//
// Nodes are made by Create (or by a class reference) and freed by Free(): an owner owns its
// children and frees the unlocked ones with itself; locked ones are detached and survive.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Classes.h"
#include "rtl/Extended.h"
#include "rtl/Format.h"
#include "rtl/Method.h"
#include "rtl/Set.h"
#include "rtl/Streams.h"
#include "base/zkClasses.h"
#include "base/zkCoreIntf.h"
#include "base/zkDataObserverTypes.h"

namespace lumo {

enum TZkDataType : uint8_t {
    dtUnknown,
    dtByte,
    dtWord,
    dtInteger,
    dtLongint,
    dtSingle,
    dtDouble,
    dtExtended,
    dtString,
    dtDateTime,
};
using TZkDataTypes = Set<TZkDataType>;
inline constexpr TZkDataTypes NumTypes{dtByte,   dtWord,   dtInteger,  dtLongint,
                                       dtSingle, dtDouble, dtExtended, dtDateTime};
inline constexpr TZkDataTypes FloatTypes{dtSingle, dtDouble, dtExtended, dtDateTime};
inline constexpr TZkDataTypes AllTypes{dtUnknown, dtByte,   dtWord,     dtInteger, dtLongint,
                                       dtSingle,  dtDouble, dtExtended, dtString,  dtDateTime};

// Bytes per cell of each data type.
extern const int32_t SzData[10];
extern const char* const DataTypeNames[10];

// The data type whose name is Name (letter case ignored), looked up among the first nine names
// only, so "DateTime" gives dtUnknown; dtUnknown when none matches.
TZkDataType FindDataType(std::string_view Name);

enum TZkDataNodeAttribute : uint8_t {
    dnaSystem,
    dnaReadOnly,
    dnaHidden,
    dnaLoaded,
    dnaDoNotSave,
    dnaDoNotRename,
    dnaSaved,
    dnaTagged,
};
using TZkDataNodeAttributes = Set<TZkDataNodeAttribute>;

enum TZkDataNodeState : uint8_t {
    dnsCreating,
    dnsDestroying,
    dnsReading,
    dnsWriting,
    dnsAliasChanging,
};
using TZkDataNodeStates = Set<TZkDataNodeState>;

// Type information of the node types, for the published-property tables.
const TTypeInfo* TypeInfoTZkDataType();
const TTypeInfo* TypeInfoTZkDataNodeAttributes();
const TTypeInfo* TypeInfoTZkDataNodeStates();
// The published properties that the node classes with cells add to the base class's, in stream
// order: XDim, YDim (no default), Attribute (published again, never stored), DataType when
// WithDataType (with the default DataTypeDefault), XUnit, YUnit, DataUnit, StringFormat.
std::vector<TPropInfo> ZkCellNodeProps(bool WithDataType, int32_t DataTypeDefault);

class TZkDataNode;
using TZkDataNodeArray = std::vector<TZkDataNode*>;
using TZkDataForEachProc = TMethod<void(TZkDataNode* ADataNode, void* AData)>;
using TZkDataNotifyProc = TMethod<void(TZkDataNode* Sender, TZkDataNotify What)>;
using TZkOwnerNotifyProc = TMethod<void(TZkDataNode* Sender, TZkOwnerNotify What)>;
using TOnDebug = TMethod<void(TZkDataNode* Sender, const std::string& Msg)>;

// A class reference of the node classes: creating through it makes a node of that class.
class TZkDataNodeClassInfo : public TClass {
public:
    using TNewInstance = TZkDataNode* (*)();

    TZkDataNodeClassInfo(std::string Name, const TClass* Parent, TNewInstance NewInstance,
                         std::vector<TPropInfo> OwnProps = {})
        : TClass(std::move(Name), Parent, std::move(OwnProps)), NewInstance_(NewInstance) {}

    // A new node of this class with the attributes Attributes (CreateNew, then AfterConstruction).
    TZkDataNode* Create(const std::string& Name, TZkDataNode* Owner,
                        TZkDataNodeAttributes Attributes) const;
    // A new node of this class without attributes.
    TZkDataNode* CreateNew(const std::string& Name, TZkDataNode* Owner) const;

private:
    TNewInstance NewInstance_;
};
using TZkDataNodeClass = const TZkDataNodeClassInfo*;

// The process-wide root node "Root"; nil outside the library's initialisation.
extern TZkDataNode* MainRoot;

class TZkDataPrimNode : public TInterfacedPersistent {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }
};

class TZkDataNode : public TZkDataPrimNode,
                    public virtual INotifySubject,
                    public virtual IGetObject {
public:
    static TZkDataNodeClass StaticClass();
    TZkDataNodeClass ClassType() const override { return StaticClass(); }
    TZkDataNode(const TZkDataNode&) = delete;
    TZkDataNode& operator=(const TZkDataNode&) = delete;

    // ---- Construction and destruction ----

    static TZkDataNode* Create(const std::string& Name, TZkDataNode* Owner,
                               TZkDataNodeAttributes Attributes);
    // Runs the destruction sequence and releases the node. Never throws: an exception of a
    // notify proc or an observer is dropped and the sequence goes on. A node already being
    // destroyed is left alone.
    void Free() noexcept override;

    // ---- Fields callers read and set directly ----

    int32_t Tag = 0;
    // Receives the texts of Debug; no code of the library sets it.
    TOnDebug OnDebug;

    // ---- Names and descriptions ----

    const std::string& GetName() const { return FName; }
    // Renames: dnNameChanged, onNameChanged, and a name-change info to observers when the name
    // changed (letter case counts). No check of the name.
    virtual void SetName(const std::string& Value);
    // The description, or the name when there is none.
    std::string GetDescription() const;
    // A description equal to the name (letter case counts) is not stored.
    void SetDescription(const std::string& Value);
    bool IsDescriptionStored() const { return !FDescription.empty(); }

    TZkDataNodeAttributes GetAttribute() const { return FAttribute; }
    void SetAttribute(TZkDataNodeAttributes Value) { FAttribute = Value; }
    TZkDataNodeStates GetState() const { return FState; }

    // The unit texts and the number format, set without notification.
    const std::string& GetStringFormat() const { return FStringFormat; }
    void SetStringFormat(const std::string& Value) { FStringFormat = Value; }
    void SetXUnit(const std::string& Value) { FXUnit = Value; }
    void SetYUnit(const std::string& Value) { FYUnit = Value; }
    void SetDataUnit(const std::string& Value) { FDataUnit = Value; }

    // ---- Tree ----

    TZkDataNode* GetOwner() const { return FOwner; }
    // InsertNode(Owner, -1); nil detaches.
    virtual void SetOwner(TZkDataNode* Owner);
    // Moves the node under NewOwner at Index (negative: at the end). Under its own owner it only
    // moves to Index. An Index beyond NewOwner's child count raises the list's index error, and
    // NewOwner being this node or one below it raises, both before anything changes. Under an
    // owner being destroyed the node ends without owner.
    void InsertNode(TZkDataNode* NewOwner, int32_t Index);
    // Before (After False) or behind (After True) RefNode's index in its own owner.
    void InsertNode(TZkDataNode* NewOwner, TZkDataNode* RefNode, bool After);
    // Index in the owner's child list; -1 without owner.
    int32_t GetNodeIndex() const;
    // Moves the node inside its owner's child list; nothing without owner.
    void SetNodeIndex(int32_t Index);

    virtual int32_t GetNodeCount() const;
    // The child at Index; nil outside the list.
    virtual TZkDataNode* GetNode(int32_t Index) const;
    // Replaces the child-list entry at Index (no owner change, no notification).
    virtual void SetNode(int32_t Index, TZkDataNode* Node);

    // From the last child to the first: frees the unlocked ones; detaches the locked ones unless
    // KeepLocked.
    void Clear(bool KeepLocked);
    // Whether Node is this node's owner, the owner's owner, ... (not the node itself).
    bool IsParent(const TZkDataNode* Node) const;
    // Whether Node lies below this node.
    bool IsChildNode(const TZkDataNode* Node) const;
    // Calls Proc for the children present at the start, in index order, skipping those that
    // left the node meanwhile.
    void ForEachChild(const TZkDataForEachProc& Proc, void* Data);
    void ForEachChildReverse(const TZkDataForEachProc& Proc, void* Data);

    void Lock() { ++FLockCount; }
    void Unlock() {
        if (FLockCount >= 1) --FLockCount;
    }
    bool GetLocked() const { return FLockCount > 0; }

    // The first child whose name (or GetDescription) equals Name, letter case ignored; nil.
    TZkDataNode* FindChild(std::string_view Name, bool ByDescription = false) const;
    // The first child of NodeClass or a class derived from it; nil.
    TZkDataNode* FindChild(TZkDataNodeClass NodeClass) const;
    // The node Path names, always relative to this node: names separated by "\", ".." for the
    // owner, empty pieces skipped; nil when a step fails.
    TZkDataNode* FindNode(std::string_view Path, bool ByDescription = false) const;
    // "\"-separated path from Base down to this node, each name preceded by "\"; a node below no
    // Base contributes its root only when IncludeRoot.
    std::string GetPath(const TZkDataNode* Base, bool IncludeRoot, bool ByDescription) const;
    // The path below MainRoot ("" for MainRoot); in another tree, the path from its root.
    std::string GetFullName() const;
    // MainRoot, whatever tree the node is in.
    virtual TZkDataNode* GetRootNode() const;

    // Whether this node is an alias node; Target then receives the node it stands for (nil
    // when it has none). The alias node overrides it.
    virtual bool GetAliasTarget(TZkDataNode*& Target) const;

    // ---- Cells and axes (neutral in the base class) ----

    virtual bool HasData() const { return false; }
    // The node's cell payload in the object stream; nothing in the base class.
    virtual void ReadData(TStream* Stream);
    virtual void WriteData(TStream* Stream);
    virtual bool DoWriteNodes() const { return GetNodeCount() > 0; }
    virtual int32_t GetXDim() const { return FXDim; }
    virtual int32_t GetYDim() const { return FYDim; }
    virtual void SetXDim(int32_t Value);
    virtual void SetYDim(int32_t Value);
    virtual void SetDataType(TZkDataType Value);
    virtual TZkDataType GetDataType() const { return FDataType; }
    // 1: X unit, 2: Y unit, 3: data unit, other: "".
    virtual std::string GetUnits(int32_t Index) const;
    virtual Extended GetExtended(int32_t X, int32_t Y) const;
    virtual void PutExtended(int32_t X, int32_t Y, Extended Value);
    virtual std::string GetString(int32_t X, int32_t Y, const std::string& Format) const;
    virtual void PutString(int32_t X, int32_t Y, const std::string& Format,
                           const std::string& Value);
    // PutString with an empty format. (Overriders of PutString bring this one in with using.)
    void PutString(int32_t X, int32_t Y, const std::string& Value) { PutString(X, Y, "", Value); }
    std::string GetFormattedString(int32_t X, int32_t Y) const {
        return GetString(X, Y, FStringFormat);
    }
    virtual Extended GetX(int32_t Index) const { return Index; }
    virtual void PutX(int32_t Index, Extended Value);
    virtual Extended GetY(int32_t Index) const { return Index; }
    virtual void PutY(int32_t Index, Extended Value);
    virtual bool AllocateData() { return true; }
    virtual bool DeallocateData() { return true; }
    virtual bool ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType);
    // Takes Source's dimensions (keeping the data type) and its contents, in an update bracket.
    virtual bool CopyData(TZkDataNode* Source);
    // Copies units, axis values and cells of the overlap; False when copying raised.
    virtual bool AssignData(TZkDataNode* Source);
    // The cells part of AssignData: the NX x NY cells of the overlap.
    virtual void AssignCells(TZkDataNode* Source, int32_t NX, int32_t NY);
    virtual int32_t GetImageIndex(bool Selected) const { return Selected ? 2 : 0; }
    virtual bool IsCallback() const { return false; }
    virtual bool IsEmpty() const { return GetXDim() == 0 && GetYDim() == 0; }
    virtual void FileLoaded(const std::string& FileName);

    // ---- Channel search and resampling on the axes (ascending axis values) ----
    // Axis values count as equal when SafeSameValue says so.

    // The channel at or below X by bisection, with Delta = X - its axis value: in the last
    // interval the last channel (Delta < 0); above the axis the last channel (Delta > 0); below
    // it -1 (Delta = X - GetX(0)); 0 and Delta 0 without columns.
    int32_t CalibXToChannel(Extended X, Extended& Delta) const;
    // As CalibXToChannel, then the nearer neighbour when it is strictly nearer.
    int32_t CalibXToChannelInterpol(Extended X, Extended& Delta) const;
    // The same on the Y axis, except that a node without rows gives -1.
    int32_t CalibYToChannel(Extended Y, Extended& Delta) const;
    int32_t CalibYToChannelInterpol(Extended Y, Extended& Delta) const;
    // Row Row at X-axis position X, linear between the neighbouring channels and extrapolated
    // from the first or last two outside the axis; -1 for a node without columns or rows.
    Extended ResampleXPrim(Extended X, int32_t Row) const;

    // The children as a node list of the object stream, and back (zkDataStream.cpp).
    void WriteNodes(TStream* Stream);
    void ReadNodes(TStream* Stream);

    // Hands the text to OnDebug when set.
    void Debug(const std::string& Msg);
    void Debug(std::string_view Fmt, std::initializer_list<FormatArg> Args);

    // ---- Update brackets and change notification ----

    void AddNotifyProc(const TZkDataNotifyProc& Proc);
    void AddNotifyProc(const TZkOwnerNotifyProc& Proc);
    void DelNotifyProc(const TZkDataNotifyProc& Proc);
    void DelNotifyProc(const TZkOwnerNotifyProc& Proc);
    // Data notification to this node's data notify procs, last registered first; silent while
    // updating.
    virtual void DoNotify(TZkDataNotify What);
    // Owner notification about Node: this node's owner notify procs, then up through the owners
    // until the root or an updating node.
    virtual void DoNotify(TZkDataNode* Node, TZkOwnerNotify What);

    void BeginUpdate();
    virtual void EndUpdate();
    // Closes a bracket without dnUpdate, dnUpdated and onUpdated; collected infos still go to
    // the observers, as dnSilentEndUpdate.
    void SilentEndUpdate();
    // A bracket without detailed infos; its end sends one summary info.
    void BeginNotifyUpdate();
    void EndNotifyUpdate(bool Silent);
    void EndNotifyUpdate(TZkDataAffectedParts Parts, const TZkDataCellRange& Range, bool Silent);
    void EndNotifyUpdate(const TIntf<INotifyInfo>& Info, bool Silent);
    bool Updating() const override { return FUpdateCount > 0; }
    bool NotifyUpdating() const { return FNotifyUpdateCount > 0; }
    bool IsInEndUpdate() const { return FInEndUpdate; }
    // Whether infos should be made: observers are attached and no notify bracket is open.
    bool WantNotify() const { return !NotifyUpdating() && HasObservers(); }

    void AttachObserver(const TIntf<INotifyObserver>& Observer) override;
    void DetachObserver(const TIntf<INotifyObserver>& Observer) override;
    // Files Info into the open bracket's end-update info and hands it to the observers, last
    // attached first (while updating only to those that observe while updating).
    void NotifyObservers(const TIntf<INotifyInfo>& Info) override;
    bool HasObservers() const override { return !FObservers.Empty(); }
    bool HasActiveObservers() const;

    TObject* Get_Object() override { return this; }
    void* QueryInterface(const TGUID& IID) override;

    // Copies the attributes into a data node; other destinations raise the conversion error.
    void AssignTo(TPersistent* Dest) override;

protected:
    TZkDataNode() = default;
    ~TZkDataNode() override;

    // Depth of the open update brackets.
    int32_t GetUpdateCount() const { return FUpdateCount; }
    // The constructor proper, run on a new object: subclasses extend it and call it first.
    virtual void CreateNew(const std::string& Name, TZkDataNode* Owner);
    void AfterConstruction() override;
    // The destruction sequence: subclasses release their own parts, then call it. Must not
    // throw.
    virtual void Destroy() noexcept;

    // Runs Init on a newly allocated node, then AfterConstruction; on an exception the
    // half-built node is freed and the exception passes on.
    template <class T, class Init>
    static T* Construct(T* Node, Init&& InitFn) {
        try {
            InitFn(Node);
            static_cast<TZkDataNode*>(Node)->AfterConstruction();
        } catch (...) {
            Node->Free();
            throw;
        }
        return Node;
    }

    std::string FName;
    std::string FXUnit;
    std::string FYUnit;
    std::string FDataUnit;
    std::string FStringFormat;
    std::string FDescription;
    TZkDataNodeAttributes FAttribute;
    TZkDataNodeStates FState;
    TZkDataType FDataType = dtUnknown;
    int32_t FXDim = 0;
    int32_t FYDim = 0;

private:
    friend class TZkDataNodeClassInfo;
    friend class TZkDataNodeTracer;

    // The owner a path climbs to: the owner, or, while the node is being destroyed and already
    // detached, the owner it had when its destruction began.
    TZkDataNode* PathOwner() const;
    void EndUpdateSteps(bool Silent);
    void RemoveChild(TZkDataNode* Child);

    int32_t FUpdateCount = 0;
    int32_t FNotifyUpdateCount = 0;
    int32_t FLockCount = 0;
    bool FInEndUpdate = false;
    TZkDataNode* FOwner = nullptr;
    TZkDataNode* FDestroyOwner = nullptr;
    std::vector<TZkDataNode*> FChildren;
    // Shared so that a walk keeps the list it started on alive when a proc removes the last
    // entry and the node lets the list go.
    std::shared_ptr<TMethodList> FDataNotifyProcs;
    std::shared_ptr<TMethodList> FOwnerNotifyProcs;
    TObserverList FObservers;
    std::vector<TIntf<IZkDataEndUpdateNotifyInfo>> FEndUpdateInfos;
};

// ---- Update brackets as scopes ----
// Each guard opens its bracket on construction and closes it when the scope ends, however it
// ends. Closing may notify and raise; while an exception already unwinds the scope, an error
// of the closing is dropped so that the first exception goes on.

// BeginUpdate / EndUpdate. With BaseEndUpdate, TZkDataNode's own EndUpdate closes the bracket,
// without what a derived class adds to it.
class TZkUpdateGuard {
public:
    explicit TZkUpdateGuard(TZkDataNode* Node, bool BaseEndUpdate = false);
    ~TZkUpdateGuard() noexcept(false);
    TZkUpdateGuard(const TZkUpdateGuard&) = delete;
    TZkUpdateGuard& operator=(const TZkUpdateGuard&) = delete;

private:
    TZkDataNode* Node_;
    bool BaseEndUpdate_;
    int Unwinding_;
};

// BeginNotifyUpdate / EndNotifyUpdate(false).
class TZkNotifyUpdateGuard {
public:
    explicit TZkNotifyUpdateGuard(TZkDataNode* Node);
    ~TZkNotifyUpdateGuard() noexcept(false);
    TZkNotifyUpdateGuard(const TZkNotifyUpdateGuard&) = delete;
    TZkNotifyUpdateGuard& operator=(const TZkNotifyUpdateGuard&) = delete;

private:
    TZkDataNode* Node_;
    int Unwinding_;
};

// Runs Change inside a notify-update bracket of Node.
template <class Fn>
void InNotifyBracket(TZkDataNode* Node, Fn&& Change) {
    TZkNotifyUpdateGuard Bracket(Node);
    Change();
}

// Frees a node with Free(), the only way a node goes.
struct TZkNodeFree {
    void operator()(TZkDataNode* Node) const noexcept { Node->Free(); }
};
// An owning pointer to a node (or a node of a derived class) that frees it with Free().
template <class T = TZkDataNode>
using TZkNodeOwner = std::unique_ptr<T, TZkNodeFree>;
using TZkNodePtr = TZkNodeOwner<TZkDataNode>;

// The descriptor boilerplate of a node class: Derived, built on Base through this template, is
// described as Derived::ZkClassName below Base's descriptor, is made by its default
// constructor (reachable by this template), and publishes Derived::ZkOwnProps() when it has it.
template <class Derived, class Base = TZkDataNode>
class TZkNodeClassOf : public Base {
public:
    static TZkDataNodeClass StaticClass() {
        static const TZkDataNodeClassInfo Class(Derived::ZkClassName, Base::StaticClass(),
                                                []() -> TZkDataNode* { return new Derived; }, OwnProps());
        return &Class;
    }
    TZkDataNodeClass ClassType() const override { return StaticClass(); }

private:
    static std::vector<TPropInfo> OwnProps() {
        if constexpr (requires { Derived::ZkOwnProps(); })
            return Derived::ZkOwnProps();
        else
            return {};
    }
};

// Refuses negative dimensions and ones whose XDim x YDim cells of CellSize bytes overflow 64
// bits, with the general exception "ChangeStruct: invalid dimensions %d x %d".
void CheckDimensions(int32_t XDim, int32_t YDim, int64_t CellSize);

// Frees blocks of raw memory: releases Buffer when set and, for Size > 0, allocates Size bytes
// filled with zero (Buffer nil otherwise).
void Allocate(void*& Buffer, int32_t Size);

using TZkObservingEvent = TMethod<void(TObject* Sender, const TIntf<INotifyInfo>& ANotifyInfo)>;
using TZkDataNotifyEvent = TMethod<void(TObject* Sender, TZkDataNode* TheNode, TZkDataNotify What)>;
using TZkOwnerNotifyEvent =
    TMethod<void(TObject* Sender, TZkDataNode* TheNode, TZkOwnerNotify What)>;

// Follows one node by reference and by path: across renames and moves while it lives; after its
// deletion it waits, anchored at the nearest surviving node of the path, until a node exists at
// the path again (OnReoccur) and then follows that one.
class TZkDataNodeTracer : public TInterfacedPersistent,
                          public virtual IGetObject,
                          public virtual INotifyObserver {
public:
    // With AttachAsObserver False the tracer follows its node through the node's data notify
    // procs only and is never one of its observers (the notify infos trace their senders so).
    explicit TZkDataNodeTracer(bool AttachAsObserver = true) : FAttachAsObserver(AttachAsObserver) {}
    ~TZkDataNodeTracer() override;
    TZkDataNodeTracer(const TZkDataNodeTracer&) = delete;
    TZkDataNodeTracer& operator=(const TZkDataNodeTracer&) = delete;

    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    bool ObserveWhileUpdating = false;
    TZkObservingEvent OnObserving;
    TNotifyEvent OnDataNodeDeleted;
    TNotifyEvent OnReoccur;
    TZkDataNotifyEvent OnDataNotify;
    TZkOwnerNotifyEvent OnDataOwnerNotify;

    TZkDataNode* GetDataNode() const { return FDataNode; }
    void SetDataNode(TZkDataNode* Node);
    TZkDataNode* GetOwnerNode() const { return FOwnerNode; }
    // Sets the anchor; a node being destroyed gives none.
    void SetOwnerNode(TZkDataNode* Node);
    const std::string& GetPendingPath() const { return FPendingPath; }
    const std::string& GetSearchName() const { return FSearchName; }
    bool GetSearching() const { return FSearching; }
    bool GetWantOwnerNotifies() const { return FWantOwnerNotifies; }
    // Switching on takes effect at the next SetDataNode.
    void SetWantOwnerNotifies(bool Value);

    // The followed node's full name; while searching, the anchor's full name and the pending
    // path; otherwise the pending path.
    std::string GetDataNodePath() const;
    // Follows the node at Path below MainRoot, or waits for it; "" makes the tracer idle.
    void SetDataNodePath(const std::string& Path);
    // Resolves Path from the anchor as far as it goes.
    void SetRelativePath(const std::string& Path);
    void ClearDataNodeNotifies();
    void Assign(TPersistent* Source) override;

    virtual void NotifyProc(TZkDataNode* Sender, TZkDataNotify What);
    virtual void OwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What);
    virtual void DataOwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What);

    TObject* Get_Object() override { return this; }
    bool Get_ObserveWhileUpdating() override { return ObserveWhileUpdating; }
    void Observing(const TIntf<INotifyInfo>& Info) override;
    void* QueryInterface(const TGUID& IID) override;

private:
    void SearchOnFrom(TZkDataNode* Node);
    void SearchByName();

    const bool FAttachAsObserver;
    TZkDataNode* FDataNode = nullptr;
    TZkDataNode* FOwnerNode = nullptr;
    std::string FPendingPath;
    std::string FSearchName;
    bool FSearching = false;
    bool FWantOwnerNotifies = false;
};

// Unit start-up: registers the data-node classes (the plain, numeric, string and alias nodes),
// then creates MainRoot ("Root", {dnaSystem}, locked once). Unit shut-down frees MainRoot with
// its tree and unregisters the classes.
// Start-up steps (spectro/LumoInit.cpp): the base node class registered; the root node made
// once every node class of the base units is registered.
void InitializeZkData();
void FinalizeZkData() noexcept;
void InitializeMainRoot();
void FinalizeMainRoot() noexcept;

}  // namespace lumo
