/*
 * Implements the tree node that the data classes build on: ownership, lookup by path, change
 * notification and cell access through virtual readers and writers. Changes travel along two ways,
 * lists of method pointers and attached observers, and owner notifications also climb from owner
 * to owner. Begin and end of an update must pair up, because an open bracket mutes the procs and
 * collects the observers' infos until it closes. The tracer lives on these notifications: it
 * follows a node and, when the node is gone, waits at an ancestor for its path to exist again.
 */
#include "base/zkData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

#include "rtl/Exceptions.h"
#include "rtl/List.h"
#include "rtl/Text.h"
#include "base/zkDataFormat.h"
#include "base/zkSysUtils.h"

namespace lumo {

const int32_t SzData[10] = {0, 1, 2, 4, 4, 4, 8, 10, 0, 8};
// The names stand in the order of TZkDataType, because FindDataType casts the position of a name
// straight to the type.
const char* const DataTypeNames[10] = {"Unknown", "Byte",     "Word",     "Integer", "Longint",
                                       "Single",  "Double",   "Extended", "String",  "DateTime"};

TZkDataNode* MainRoot = nullptr;

TZkDataType FindDataType(std::string_view Name) {
    // Only the first nine names take part: "DateTime" is not found.
    for (int I = 0; I < 9; ++I)
        if (SameText(Name, DataTypeNames[I])) return static_cast<TZkDataType>(I);
    return dtUnknown;
}

void CheckDimensions(int32_t XDim, int32_t YDim, int64_t CellSize) {
    // The product is formed just to detect overflow and is then dropped. Zero dimensions pass;
    // negative ones raise.
    int64_t Bytes;
    if (XDim < 0 || YDim < 0 || __builtin_mul_overflow(int64_t{XDim}, int64_t{YDim}, &Bytes) ||
        __builtin_mul_overflow(Bytes, CellSize, &Bytes))
        throw Exception(Format("ChangeStruct: invalid dimensions %d x %d", {XDim, YDim}));
}

// The old contents are not kept. Buffer is set to nil before the new allocation, so a failure
// leaves no pointer to freed memory. A Size of zero or less ends with nil, otherwise the new bytes
// are zero.
void Allocate(void*& Buffer, int32_t Size) {
    std::free(Buffer);
    Buffer = nullptr;
    if (Size > 0) {
        Buffer = std::calloc(static_cast<size_t>(Size), 1);
        if (!Buffer) throw std::bad_alloc();
    }
}

namespace {

// Nil counts as not being destroyed, so a caller that needs a node must test for nil as well.
bool IsDestroying(const TZkDataNode* Node) {
    return Node && Node->GetState().Contains(dnsDestroying);
}

// Runs F, dropping any exception: the destruction sequence must go on.
template <class F>
void Guarded(F&& Fn) noexcept {
    try {
        Fn();
    } catch (...) {
    }
}

// Calls the procs of List (the node's member, re-read before every call) from the last entry to
// the first. Entries removed meanwhile are skipped; when the list itself goes, the walk stops.
// With Guard an exception of one proc is dropped and the walk goes on.
template <class Proc, class... Args>
void CallProcs(const std::shared_ptr<TMethodList>& List, bool Guard, Args... A) {
    // This second reference keeps the list alive when a proc removes the last entry and DelProc
    // resets the node's member.
    const std::shared_ptr<TMethodList> Walked = List;
    if (!Walked) return;
    // Going backwards lets a proc remove itself: with a, b, c the call of c may delete c and the
    // walk goes on at b. A proc that merely adds another one puts it behind the current position,
    // so the new one has to wait for the next notification.
    for (int32_t I = Walked->Count() - 1; I >= 0; --I) {
        if (List != Walked) break;
        if (I >= Walked->Count()) continue;
        // P is a copy, because the entry may be deleted while the call is running.
        const Proc P = Walked->template Item<typename Proc::Signature>(I);
        if (Guard)
            Guarded([&] { P(A...); });
        else
            P(A...);
    }
}

template <class Proc>
void AddProc(std::shared_ptr<TMethodList>& List, const Proc& P) {
    if (!List) List = std::make_shared<TMethodList>();
    List->Add(P);
}

template <class Proc>
void DelProc(std::shared_ptr<TMethodList>& List, const Proc& P) {
    if (!List) return;
    List->Remove(P);
    // An emptied list is dropped, which a running CallProcs notices as a changed member and stops.
    if (List->Count() == 0) List.reset();
}

}  // namespace

// ---- Class references ----

TZkDataNode* TZkDataNodeClassInfo::Create(const std::string& Name, TZkDataNode* Owner,
                                          TZkDataNodeAttributes Attributes) const {
    return TZkDataNode::Construct(NewInstance_(), [&](TZkDataNode* Node) {
        // The attributes come first, because CreateNew inserts the node into the tree and
        // listeners of onInserted should already see them.
        Node->FAttribute = Attributes;
        Node->CreateNew(Name, Owner);
    });
}

TZkDataNode* TZkDataNodeClassInfo::CreateNew(const std::string& Name, TZkDataNode* Owner) const {
    return TZkDataNode::Construct(NewInstance_(),
                                  [&](TZkDataNode* Node) { Node->CreateNew(Name, Owner); });
}

const TClass* TZkDataPrimNode::StaticClass() {
    static const TClass Class("TZkDataPrimNode", TInterfacedPersistent::StaticClass());
    return &Class;
}

// ---- Published properties ----

const TTypeInfo* TypeInfoTZkDataType() {
    static const TTypeInfo Type =
        EnumTypeInfo("TZkDataType", {"dtUnknown", "dtByte", "dtWord", "dtInteger", "dtLongint",
                                     "dtSingle", "dtDouble", "dtExtended", "dtString",
                                     "dtDateTime"});
    return &Type;
}

const TTypeInfo* TypeInfoTZkDataNodeAttributes() {
    static const TTypeInfo Member =
        EnumTypeInfo("TZkDataNodeAttribute",
                     {"dnaSystem", "dnaReadOnly", "dnaHidden", "dnaLoaded", "dnaDoNotSave",
                      "dnaDoNotRename", "dnaSaved", "dnaTagged"});
    static const TTypeInfo Type = SetTypeInfo("TZkDataNodeAttributes", &Member);
    return &Type;
}

const TTypeInfo* TypeInfoTZkDataNodeStates() {
    static const TTypeInfo Member = EnumTypeInfo(
        "TZkDataNodeState",
        {"dnsCreating", "dnsDestroying", "dnsReading", "dnsWriting", "dnsAliasChanging"});
    static const TTypeInfo Type = SetTypeInfo("TZkDataNodeStates", &Member);
    return &Type;
}

namespace {

TPropInfo AttributeProp() {
    return OrdProp<TZkDataNode>("Attribute", TypeInfoTZkDataNodeAttributes(),
                                &TZkDataNode::GetAttribute, &TZkDataNode::SetAttribute)
        .NotStored();
}

template <int32_t Index>
TPropInfo UnitProp(const char* Name, void (TZkDataNode::*Setter)(const std::string&)) {
    // Index is the number GetUnits takes: 1 for X, 2 for Y, 3 for the data. Reading through the
    // virtual GetUnits lets a forwarding node, such as the alias node, show its target's unit.
    return StrProp<TZkDataNode>(
        Name, [](const TZkDataNode& Node) { return Node.GetUnits(Index); }, Setter);
}

}  // namespace

// DataTypeDefault counts only when WithDataType is True; otherwise the DataType property is left
// out altogether.
std::vector<TPropInfo> ZkCellNodeProps(bool WithDataType, int32_t DataTypeDefault) {
    std::vector<TPropInfo> Props;
    Props.push_back(OrdProp<TZkDataNode>("XDim", TypeInfoInteger(), &TZkDataNode::GetXDim,
                                         &TZkDataNode::SetXDim));
    Props.push_back(OrdProp<TZkDataNode>("YDim", TypeInfoInteger(), &TZkDataNode::GetYDim,
                                         &TZkDataNode::SetYDim));
    Props.push_back(AttributeProp());
    if (WithDataType)
        Props.push_back(OrdProp<TZkDataNode>("DataType", TypeInfoTZkDataType(),
                                             &TZkDataNode::GetDataType,
                                             &TZkDataNode::SetDataType, DataTypeDefault));
    Props.push_back(UnitProp<1>("XUnit", &TZkDataNode::SetXUnit));
    Props.push_back(UnitProp<2>("YUnit", &TZkDataNode::SetYUnit));
    Props.push_back(UnitProp<3>("DataUnit", &TZkDataNode::SetDataUnit));
    Props.push_back(StrProp<TZkDataNode>("StringFormat", &TZkDataNode::GetStringFormat,
                                         &TZkDataNode::SetStringFormat));
    return Props;
}

TZkDataNodeClass TZkDataNode::StaticClass() {
    static const TZkDataNodeClassInfo Class(
        "TZkDataNode", TZkDataPrimNode::StaticClass(),
        []() -> TZkDataNode* { return new TZkDataNode(); },
        {StrProp<TZkDataNode>("Name", &TZkDataNode::GetName, &TZkDataNode::SetName),
         StrProp<TZkDataNode>("Description", &TZkDataNode::GetDescription,
                              &TZkDataNode::SetDescription)
             .StoredIf(&TZkDataNode::IsDescriptionStored),
         AttributeProp(),
         OrdProp<TZkDataNode>("State", TypeInfoTZkDataNodeStates(), &TZkDataNode::GetState)
             .NotStored()});
    return &Class;
}

// ---- Construction and destruction ----

TZkDataNode* TZkDataNode::Create(const std::string& Name, TZkDataNode* Owner,
                                 TZkDataNodeAttributes Attributes) {
    return StaticClass()->Create(Name, Owner, Attributes);
}

void TZkDataNode::CreateNew(const std::string& Name, TZkDataNode* Owner) {
    FState.Include(dnsCreating);
    // The name is set directly, without a name notification, and before SetOwner: the insertion
    // sends onInserted, and a tracer waiting for this node compares its name at that moment.
    FName = Name;
    SetOwner(Owner);
}

void TZkDataNode::AfterConstruction() {
    AllocateData();
    FState.Exclude(dnsCreating);
}

// A second Free from a callback during destruction returns at once. Destroy runs as a virtual call
// on the complete object, before the C++ destructors take the derived parts away.
void TZkDataNode::Free() noexcept {
    if (FState.Contains(dnsDestroying)) return;
    Destroy();
    delete this;
}

void TZkDataNode::Destroy() noexcept {
    FState.Include(dnsDestroying);
    // SetOwner(nullptr) below clears FOwner. PathOwner falls back on this copy, so paths can still
    // be built through a node that is being destroyed, which tracers of its children depend on.
    FDestroyOwner = FOwner;
    if (MainRoot == this) MainRoot = nullptr;
    // Open brackets are abandoned with what they collected.
    FUpdateCount = 0;
    FEndUpdateInfos.clear();
    Guarded([&] {
        if (WantNotify()) NotifyObservers(NewZkDataDeletingNotifyInfo(this));
    });
    // Listeners hear of the deletion before the teardown, while owner, cells and children are
    // still in place.
    Guarded([&] { DoNotify(dnDelete); });
    Guarded([&] { SetOwner(nullptr); });
    // The lists go after SetOwner, which still reports the removal through them, and before Clear,
    // so the removal of the children is no longer reported here.
    FDataNotifyProcs.reset();
    FOwnerNotifyProcs.reset();
    Guarded([&] { DeallocateData(); });
    // With False, locked children are detached and stay alive; the others are freed.
    Guarded([&] { Clear(false); });
    // Children that a callback slipped in meanwhile end without owner.
    for (TZkDataNode* Child : FChildren)
        if (Child && Child->FOwner == this) Child->FOwner = nullptr;
    FChildren.clear();
}

TZkDataNode::~TZkDataNode() = default;

void* TZkDataNode::QueryInterface(const TGUID& IID) {
    if (IID == INotifySubject::IID) return static_cast<INotifySubject*>(this);
    if (IID == IGetObject::IID) return static_cast<IGetObject*>(this);
    return TZkDataPrimNode::QueryInterface(IID);
}

void TZkDataNode::AssignTo(TPersistent* Dest) {
    // A node takes over the attributes and nothing else: its name, place in the tree and cells
    // stay as they are.
    if (auto* Node = dynamic_cast<TZkDataNode*>(Dest))
        Node->FAttribute = FAttribute;
    else
        TZkDataPrimNode::AssignTo(Dest);
}

// ---- Names ----

void TZkDataNode::SetName(const std::string& Value) {
    // The procs are told even when the name stays the same; observers hear only of a real change
    // and get both names. The onNameChanged notification climbs through the owners, where a
    // waiting tracer may recognize the name.
    const std::string OldName = FName;
    FName = Value;
    DoNotify(dnNameChanged);
    DoNotify(this, onNameChanged);
    if (WantNotify() && OldName != FName)
        NotifyObservers(NewZkDataNameChangeNotifyInfo(this, OldName, FName));
}

std::string TZkDataNode::GetDescription() const {
    return FDescription.empty() ? FName : FDescription;
}

void TZkDataNode::SetDescription(const std::string& Value) {
    const std::string Old = FDescription;
    // A description equal to the name is stored as empty and therefore follows later renames: a
    // node "Scan" described as "Scan" and renamed to "Run" is then described as "Run".
    FDescription = Value == FName ? std::string() : Value;
    if (FDescription != Old) DoNotify(dnDescriptionChanged);
}

// ---- Tree ----

void TZkDataNode::SetOwner(TZkDataNode* Owner) { InsertNode(Owner, -1); }

void TZkDataNode::RemoveChild(TZkDataNode* Child) {
    auto It = std::find(FChildren.begin(), FChildren.end(), Child);
    if (It != FChildren.end()) FChildren.erase(It);
}

// Moves this node with its sub-tree. A negative Index appends, a nil NewOwner detaches, and the
// present owner as NewOwner means at most a change of position.
void TZkDataNode::InsertNode(TZkDataNode* NewOwner, int32_t Index) {
    if (NewOwner == FOwner) {
        if (Index >= 0) SetNodeIndex(Index);
        return;
    }
    // This check and the next one come before the first change, so a refused move leaves the tree
    // as it was. A NewOwner below this node would close a loop that walks along the owners could
    // not leave.
    if (NewOwner && (NewOwner == this || IsChildNode(NewOwner)))
        throw Exception(Format("Cannot move node \"%s\" below itself", {FName}));
    if (NewOwner && !IsDestroying(NewOwner) && Index > NewOwner->GetNodeCount()) TList::Error(Index);

    if (TZkDataNode* OldOwner = FOwner) {
        // FOwner stays set until onRemoved is out, because owner notifications climb along it and
        // the old owners would otherwise miss it. At onRemoving the node is still in the old child
        // list, at onRemoved no longer.
        DoNotify(this, onRemoving);
        OldOwner->RemoveChild(this);
        DoNotify(this, onRemoved);
    }
    FOwner = NewOwner;
    if (NewOwner) {
        if (!IsDestroying(NewOwner)) {
            // A proc above may have changed the new owner's children since Index was checked.
            auto& Siblings = NewOwner->FChildren;
            const auto Count = static_cast<int32_t>(Siblings.size());
            Siblings.insert(Siblings.begin() + (Index < 0 || Index > Count ? Count : Index), this);
            DoNotify(this, onInserted);
        } else {
            // An owner being destroyed takes in no children, so the node ends up without one.
            FOwner = nullptr;
        }
    }
    DoNotify(dnOwnerChanged);
}

void TZkDataNode::InsertNode(TZkDataNode* NewOwner, TZkDataNode* RefNode, bool After) {
    // Without RefNode the node goes to the end of NewOwner's children; without NewOwner it is
    // detached.
    if (!NewOwner || !RefNode) {
        InsertNode(NewOwner, -1);
        return;
    }
    const int32_t I = RefNode->GetNodeIndex();
    if (!After)
        InsertNode(NewOwner, I);
    else if (NewOwner->GetNodeCount() > I)
        InsertNode(NewOwner, I + 1);
    else
        InsertNode(NewOwner, -1);
}

int32_t TZkDataNode::GetNodeIndex() const {
    if (!FOwner) return -1;
    const auto& Siblings = FOwner->FChildren;
    auto It = std::find(Siblings.begin(), Siblings.end(), this);
    return It == Siblings.end() ? -1 : static_cast<int32_t>(It - Siblings.begin());
}

// Index is the final position, counted with the node taken out: with a, b, c, moving a to 2 gives
// b, c, a. The highest valid Index is thus the count minus one. No notification is sent.
void TZkDataNode::SetNodeIndex(int32_t Index) {
    if (!FOwner) return;
    auto& Siblings = FOwner->FChildren;
    const int32_t Current = GetNodeIndex();
    if (Current == Index) return;
    if (Index < 0 || Index >= static_cast<int32_t>(Siblings.size())) TList::Error(Index);
    Siblings.erase(Siblings.begin() + Current);
    Siblings.insert(Siblings.begin() + Index, this);
}

int32_t TZkDataNode::GetNodeCount() const { return static_cast<int32_t>(FChildren.size()); }

TZkDataNode* TZkDataNode::GetNode(int32_t Index) const {
    if (Index < 0 || Index >= static_cast<int32_t>(FChildren.size())) return nullptr;
    return FChildren[static_cast<size_t>(Index)];
}

// Overwrites the entry alone: neither node's FOwner changes and nobody is notified. Nil may be
// stored, which is why Clear and FindChild skip empty entries.
void TZkDataNode::SetNode(int32_t Index, TZkDataNode* Node) {
    if (Index < 0 || Index >= static_cast<int32_t>(FChildren.size())) TList::Error(Index);
    FChildren[static_cast<size_t>(Index)] = Node;
}

void TZkDataNode::Clear(bool KeepLocked) {
    // Freeing or detaching a child takes it out of FChildren, so the walk runs backwards. The
    // bound is tested again because callbacks may remove further children on the way.
    for (auto I = static_cast<int32_t>(FChildren.size()) - 1; I >= 0; --I) {
        if (I >= static_cast<int32_t>(FChildren.size())) continue;
        TZkDataNode* Child = FChildren[static_cast<size_t>(I)];
        if (!Child) continue;
        if (!Child->GetLocked())
            Child->Free();
        else if (!KeepLocked)
            Child->SetOwner(nullptr);
    }
}

// Tells whether Node is an ancestor of this node, at whatever height. A node does not count as its
// own parent, so InsertNode tests for that case separately.
bool TZkDataNode::IsParent(const TZkDataNode* Node) const {
    for (const TZkDataNode* P = FOwner; P; P = P->FOwner)
        if (P == Node) return true;
    return false;
}

bool TZkDataNode::IsChildNode(const TZkDataNode* Node) const {
    return Node && Node->IsParent(this);
}

void TZkDataNode::ForEachChild(const TZkDataForEachProc& Proc, void* Data) {
    // The copy lets Proc free, move or add children: one that has left meanwhile is skipped, one
    // added during the walk is not visited.
    const std::vector<TZkDataNode*> Snapshot = FChildren;
    for (TZkDataNode* Child : Snapshot)
        if (std::find(FChildren.begin(), FChildren.end(), Child) != FChildren.end())
            Proc(Child, Data);
}

void TZkDataNode::ForEachChildReverse(const TZkDataForEachProc& Proc, void* Data) {
    const std::vector<TZkDataNode*> Snapshot = FChildren;
    for (auto It = Snapshot.rbegin(); It != Snapshot.rend(); ++It)
        if (std::find(FChildren.begin(), FChildren.end(), *It) != FChildren.end())
            Proc(*It, Data);
}

TZkDataNode* TZkDataNode::FindChild(std::string_view Name, bool ByDescription) const {
    for (TZkDataNode* Child : FChildren) {
        if (!Child) continue;
        if (ByDescription ? SameText(Child->GetDescription(), Name) : SameText(Child->FName, Name))
            return Child;
    }
    return nullptr;
}

TZkDataNode* TZkDataNode::FindChild(TZkDataNodeClass NodeClass) const {
    for (TZkDataNode* Child : FChildren)
        if (Child && Child->InheritsFrom(NodeClass)) return Child;
    return nullptr;
}

// Empty pieces are skipped, so a leading or doubled backslash does no harm and an empty Path gives
// the node itself. From a node A the path ..\B leads to its sibling B; stepping above a node
// without owner gives nil.
TZkDataNode* TZkDataNode::FindNode(std::string_view Path, bool ByDescription) const {
    const TZkDataNode* Node = this;
    size_t Start = 0;
    while (Node) {
        const size_t End = std::min(Path.find('\\', Start), Path.size());
        const std::string_view Piece = Path.substr(Start, End - Start);
        if (Piece == "..")
            Node = Node->FOwner;
        else if (!Piece.empty())
            Node = Node->FindChild(Piece, ByDescription);
        if (End >= Path.size()) break;
        Start = End + 1;
    }
    return const_cast<TZkDataNode*>(Node);
}

TZkDataNode* TZkDataNode::PathOwner() const {
    if (FOwner) return FOwner;
    return FState.Contains(dnsDestroying) ? FDestroyOwner : nullptr;
}

std::string TZkDataNode::GetPath(const TZkDataNode* Base, bool IncludeRoot,
                                 bool ByDescription) const {
    // Collects the names upwards and joins them in reverse. For B below A below Root the result is
    // \A\B with Base = Root, and \Root\A\B with Base = nil and IncludeRoot. A Base that is not an
    // ancestor does not stop the climb, which then ends at the topmost node.
    std::vector<std::string> Parts;
    for (const TZkDataNode* Node = this; Node != Base;) {
        const TZkDataNode* Owner = Node->PathOwner();
        if (Owner || IncludeRoot)
            Parts.push_back(ByDescription ? Node->GetDescription() : Node->FName);
        if (!Owner) break;
        Node = Owner;
    }
    std::string Path;
    for (auto It = Parts.rbegin(); It != Parts.rend(); ++It) Path += "\\" + *It;
    return Path;
}

// MainRoot itself has an empty full name. In a tree that does not hang below MainRoot the name
// starts with that tree's own topmost node.
std::string TZkDataNode::GetFullName() const {
    std::string Path = GetPath(MainRoot, true, false);
    if (!Path.empty() && Path[0] == '\\') Path.erase(0, 1);
    return Path;
}

TZkDataNode* TZkDataNode::GetRootNode() const { return MainRoot; }

bool TZkDataNode::GetAliasTarget(TZkDataNode*& Target) const {
    Target = nullptr;
    return false;
}

// ---- Cells ----

void TZkDataNode::SetXDim(int32_t Value) { ChangeStruct(Value, GetYDim(), FDataType); }
void TZkDataNode::SetYDim(int32_t Value) { ChangeStruct(GetXDim(), Value, FDataType); }
void TZkDataNode::SetDataType(TZkDataType Value) { ChangeStruct(GetXDim(), GetYDim(), Value); }

std::string TZkDataNode::GetUnits(int32_t Index) const {
    switch (Index) {
        case 1: return FXUnit;
        case 2: return FYUnit;
        case 3: return FDataUnit;
        default: return {};
    }
}

void TZkDataNode::ReadData(TStream*) {}
void TZkDataNode::WriteData(TStream*) {}

// The base node has no cells: reading gives 0, writing does nothing, and ChangeStruct below
// answers False.
Extended TZkDataNode::GetExtended(int32_t, int32_t) const { return 0; }
void TZkDataNode::PutExtended(int32_t, int32_t, Extended) {}

std::string TZkDataNode::GetString(int32_t X, int32_t Y, const std::string& Format) const {
    return FormatAsExtended(GetExtended(X, Y), GetUnits(3), Format);
}

void TZkDataNode::PutString(int32_t X, int32_t Y, const std::string&, const std::string& Value) {
    Extended Number;
    // Text that StrFloat cannot read as a number leaves the cell unchanged.
    if (StrFloat(Value, Number)) PutExtended(X, Y, Number);
}

void TZkDataNode::PutX(int32_t, Extended) {}
void TZkDataNode::PutY(int32_t, Extended) {}

bool TZkDataNode::ChangeStruct(int32_t, int32_t, TZkDataType) { return false; }

bool TZkDataNode::CopyData(TZkDataNode* Source) {
    if (!Source) return false;
    TZkUpdateGuard Bracket(this);
    // Takes Source's dimensions but keeps this node's own data type, so the cells are converted
    // while they are copied. If the structure stays as it is, AssignData still copies the part
    // both nodes share.
    ChangeStruct(Source->GetXDim(), Source->GetYDim(), GetDataType());
    return AssignData(Source);
}

bool TZkDataNode::AssignData(TZkDataNode* Source) {
    if (!Source) return false;
    TZkNotifyUpdateGuard Bracket(this);
    // Only the overlap is copied: a 100 x 5 node filled from an 80 x 10 one gets 80 x 5 cells, and
    // the rest keeps its values.
    const int32_t NX = std::min(GetXDim(), Source->GetXDim());
    const int32_t NY = std::min(GetYDim(), Source->GetYDim());
    FXUnit = Source->GetUnits(1);
    FYUnit = Source->GetUnits(2);
    FDataUnit = Source->GetUnits(3);
    try {
        for (int32_t I = 0; I < NX; ++I) PutX(I, Source->GetX(I));
        for (int32_t J = 0; J < NY; ++J) PutY(J, Source->GetY(J));
        AssignCells(Source, NX, NY);
    } catch (...) {
        // Whatever was copied before the exception stays; the bracket still closes and reports the
        // change.
        return false;
    }
    return true;
}

void TZkDataNode::AssignCells(TZkDataNode* Source, int32_t NX, int32_t NY) {
    // If either type is outside NumTypes, the cells travel as text with an empty format instead of
    // as Extended.
    const bool Numeric = NumTypes.Contains(FDataType) && NumTypes.Contains(Source->GetDataType());
    for (int32_t Y = 0; Y < NY; ++Y)
        for (int32_t X = 0; X < NX; ++X) {
            if (Numeric)
                PutExtended(X, Y, Source->GetExtended(X, Y));
            else
                PutString(X, Y, "", Source->GetString(X, Y, ""));
        }
}

// ---- Channel search and resampling ----

namespace {

// Bisection over the axis values At(0) .. At(Dim - 1). Every step either returns or narrows
// Low .. High, so it ends also for NaN values, which compare as neither above nor equal.
template <class AxisValue>
int32_t SearchChannel(Extended V, Extended& Delta, int32_t Dim, int32_t Start, AxisValue At) {
    // The axis must ascend. With 10, 20, 30, 40 a V of 25 gives channel 1 and Delta 5, so the
    // result is the channel below V; a V of 5 gives -1 and Delta -5, measured from channel 0.
    // Start is the answer for an empty axis.
    int32_t Result = Start;
    Delta = 0;
    int32_t Low = 0;
    int32_t High = Dim - 1;
    while (Low <= High) {
        const int32_t Mid = Low + (High - Low) / 2;
        const Extended AtMid = At(Mid);
        Result = Mid;
        Delta = V - AtMid;
        if (SafeSameValue(V, AtMid)) return Mid;
        if (Delta > 0) {
            if (Low == Mid) {
                // Past the second-last channel the last one is nearer to the caller's point.
                if (Mid == Dim - 2) {
                    Result = Mid + 1;
                    Delta = V - At(Mid + 1);
                }
                break;
            }
            Low = Mid;
        } else {
            // With a single channel Low, High and Mid are all 0, so a V below it gives 0 and not
            // -1.
            if (High == Mid) break;
            High = Mid;
            if (Low + High == 0) {
                Result = -1;
                Delta = V - At(0);
                break;
            }
        }
    }
    return Result;
}

// Moves Channel to the neighbour that is strictly nearer to V.
template <class AxisValue>
int32_t NearestChannel(Extended V, Extended& Delta, int32_t Dim, int32_t Channel, AxisValue At) {
    // On the axis 10, 20, 30, 40 a V of 27 arrives as channel 1 with Delta 7 and leaves as channel
    // 2 with Delta -3. The other branch serves the last channel: 32 arrives as channel 3 with
    // Delta -8 and leaves as channel 2 with Delta 2. A tie keeps the channel, and so does -1.
    if (Delta > 0 && Channel < Dim - 1 && std::fabs(V - At(Channel + 1)) < std::fabs(Delta))
        ++Channel;
    else if (Delta <= 0 && Channel > 0 && std::fabs(V - At(Channel - 1)) < std::fabs(Delta))
        --Channel;
    else
        return Channel;
    Delta = V - At(Channel);
    return Channel;
}

}  // namespace

int32_t TZkDataNode::CalibXToChannel(Extended X, Extended& Delta) const {
    return SearchChannel(X, Delta, GetXDim(), 0, [this](int32_t I) { return GetX(I); });
}

int32_t TZkDataNode::CalibXToChannelInterpol(Extended X, Extended& Delta) const {
    const int32_t Channel = CalibXToChannel(X, Delta);
    return NearestChannel(X, Delta, GetXDim(), Channel, [this](int32_t I) { return GetX(I); });
}

int32_t TZkDataNode::CalibYToChannel(Extended Y, Extended& Delta) const {
    // An axis without channels gives -1 here, while the X search gives 0.
    return SearchChannel(Y, Delta, GetYDim(), -1, [this](int32_t I) { return GetY(I); });
}

int32_t TZkDataNode::CalibYToChannelInterpol(Extended Y, Extended& Delta) const {
    const int32_t Channel = CalibYToChannel(Y, Delta);
    return NearestChannel(Y, Delta, GetYDim(), Channel, [this](int32_t I) { return GetY(I); });
}

// Interpolates linearly between two neighbouring channels of Row. With axis 10, 20, 30, 40 and
// cells 1, 2, 4, 8 an X of 25 gives 2 + 5 / 10 * 2 = 3. A node without cells gives -1, a single
// channel its own value.
Extended TZkDataNode::ResampleXPrim(Extended X, int32_t Row) const {
    const int32_t XDim = GetXDim();
    if (XDim == 0 || GetYDim() == 0) return -1;
    if (XDim == 1) return GetExtended(0, Row);
    Extended Delta;
    const int32_t I = CalibXToChannel(X, Delta);
    int32_t First;
    if (I > 0 && I < XDim - 1) {
        if (SafeSameValue(X, GetX(I))) return GetExtended(I, Row);
        First = I;
    } else {
        // Outside the axis the line of the first or last interval is extended: in the example
        // above 45 gives 4 + 15 / 10 * 4 = 10. The search also reports the last channel for points
        // inside the last interval, and the same pair serves them.
        First = I <= 0 ? 0 : XDim - 2;
    }
    const Extended X1 = GetX(First);
    const Extended X2 = GetX(First + 1);
    const Extended Y1 = GetExtended(First, Row);
    // Two channels at the same position would mean a division by zero.
    if (SafeSameValue(X1, X2)) return Y1;
    return Y1 + (X - X1) / (X2 - X1) * (GetExtended(First + 1, Row) - Y1);
}

void TZkDataNode::FileLoaded(const std::string& FileName) {
    for (int32_t I = 0; I < GetNodeCount(); ++I)
        if (TZkDataNode* Child = GetNode(I)) Child->FileLoaded(FileName);
}

void TZkDataNode::Debug(const std::string& Msg) {
    if (OnDebug) OnDebug(this, Msg);
}

void TZkDataNode::Debug(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
    // The text is formatted only when a handler is set.
    if (OnDebug) OnDebug(this, Format(Fmt, Args));
}

// ---- Notify procs ----

void TZkDataNode::AddNotifyProc(const TZkDataNotifyProc& Proc) { AddProc(FDataNotifyProcs, Proc); }
void TZkDataNode::AddNotifyProc(const TZkOwnerNotifyProc& Proc) { AddProc(FOwnerNotifyProcs, Proc); }
void TZkDataNode::DelNotifyProc(const TZkDataNotifyProc& Proc) { DelProc(FDataNotifyProcs, Proc); }
void TZkDataNode::DelNotifyProc(const TZkOwnerNotifyProc& Proc) { DelProc(FOwnerNotifyProcs, Proc); }

void TZkDataNode::DoNotify(TZkDataNotify What) {
    // A notification during an update is dropped, not queued; EndUpdate makes up for it with its
    // own. Exceptions of the procs reach the caller except while the node is being destroyed.
    if (Updating()) return;
    CallProcs<TZkDataNotifyProc>(FDataNotifyProcs, FState.Contains(dnsDestroying), this, What);
}

void TZkDataNode::DoNotify(TZkDataNode* Node, TZkOwnerNotify What) {
    if (Updating()) return;
    CallProcs<TZkOwnerNotifyProc>(FOwnerNotifyProcs, IsDestroying(Node), Node, What);
    // Node stays the original sender on the way up. An owner that is itself updating ends the
    // climb, so the owners above it hear nothing.
    if (FOwner) FOwner->DoNotify(Node, What);
}

// ---- Update brackets ----

void TZkDataNode::BeginUpdate() {
    // The info pushed here collects what NotifyObservers is given while the bracket is open, and
    // EndUpdateSteps pops it again.
    if (!NotifyUpdating())
        FEndUpdateInfos.push_back(NewZkDataEndUpdateNotifyInfo(this));
    ++FUpdateCount;
    DoNotify(dnBeginUpdate);
}

void TZkDataNode::EndUpdateSteps(bool Silent) {
    --FUpdateCount;
    if (NotifyUpdating() || FEndUpdateInfos.empty()) return;
    // The info is popped before it is sent, so a nested bracket files its result with the
    // enclosing one and the outermost hands the whole to the observers. A bracket that collected
    // nothing sends nothing.
    TIntf<IZkDataEndUpdateNotifyInfo> Info = std::move(FEndUpdateInfos.back());
    FEndUpdateInfos.pop_back();
    if (Info->Get_NotifyCount() > 0) {
        Info->Set_What(Silent ? dnSilentEndUpdate : dnUpdated);
        NotifyObservers(Info);
    }
}

void TZkDataNode::EndUpdate() {
    FInEndUpdate = true;
    try {
        // Observers are served first, then the node's own procs, then those of the owners. A child
        // inserted during the bracket could not announce itself through this node, so a tracer
        // waiting here looks again on dnUpdate.
        EndUpdateSteps(false);
        DoNotify(dnUpdate);
        DoNotify(dnUpdated);
        DoNotify(this, onUpdated);
    } catch (...) {
        FInEndUpdate = false;
        throw;
    }
    FInEndUpdate = false;
}

// No proc is called; observers still get the collected infos, marked dnSilentEndUpdate.
void TZkDataNode::SilentEndUpdate() { EndUpdateSteps(true); }

void TZkDataNode::BeginNotifyUpdate() {
    // The count goes up before BeginUpdate and down after the matching end, so both find it in the
    // same state and agree on whether a collecting info belongs to this bracket.
    ++FNotifyUpdateCount;
    BeginUpdate();
}

void TZkDataNode::EndNotifyUpdate(bool Silent) {
    // Without details the info names all three parts and the full cell range.
    EndNotifyUpdate(TZkDataAffectedParts{apName, apData, apCalib}, MaxAffectedCells, Silent);
}

void TZkDataNode::EndNotifyUpdate(TZkDataAffectedParts Parts, const TZkDataCellRange& Range,
                                  bool Silent) {
    EndNotifyUpdate(NewZkDataUpdateNotifyInfo(this, Parts, Range), Silent);
}

void TZkDataNode::EndNotifyUpdate(const TIntf<INotifyInfo>& Info, bool Silent) {
    auto Finish = [&] {
        --FNotifyUpdateCount;
        if (WantNotify() && Info) NotifyObservers(Info);
    };
    try {
        if (Silent)
            SilentEndUpdate();
        else
            EndUpdate();
    } catch (...) {
        // The count must come down here too, or the node would stay in its notify bracket after a
        // proc has raised.
        Finish();
        throw;
    }
    Finish();
}

// ---- Update guards ----

TZkUpdateGuard::TZkUpdateGuard(TZkDataNode* Node, bool BaseEndUpdate)
    : Node_(Node), BaseEndUpdate_(BaseEndUpdate), Unwinding_(std::uncaught_exceptions()) {
    Node_->BeginUpdate();
}

// An unchanged exception count means the scope ended normally and an error of the closing may pass
// to the caller. If the guard dies during unwinding, a second exception would end the program, so
// it is dropped. Destructors do not throw by default, hence noexcept(false).
TZkUpdateGuard::~TZkUpdateGuard() noexcept(false) {
    auto Close = [this] {
        // The qualified call bypasses overrides, such as the one of the alias node that rebuilds
        // its mirror children first.
        if (BaseEndUpdate_)
            Node_->TZkDataNode::EndUpdate();
        else
            Node_->EndUpdate();
    };
    if (std::uncaught_exceptions() == Unwinding_) {
        Close();
        return;
    }
    try {
        Close();
    } catch (...) {
    }
}

TZkNotifyUpdateGuard::TZkNotifyUpdateGuard(TZkDataNode* Node)
    : Node_(Node), Unwinding_(std::uncaught_exceptions()) {
    Node_->BeginNotifyUpdate();
}

TZkNotifyUpdateGuard::~TZkNotifyUpdateGuard() noexcept(false) {
    // The same rule as in TZkUpdateGuard decides whether an exception may leave.
    if (std::uncaught_exceptions() == Unwinding_) {
        Node_->EndNotifyUpdate(false);
        return;
    }
    try {
        Node_->EndNotifyUpdate(false);
    } catch (...) {
    }
}

// ---- Observers ----

void TZkDataNode::AttachObserver(const TIntf<INotifyObserver>& Observer) { FObservers.Attach(Observer); }

void TZkDataNode::DetachObserver(const TIntf<INotifyObserver>& Observer) { FObservers.Detach(Observer); }

void TZkDataNode::NotifyObservers(const TIntf<INotifyInfo>& Info) {
    // During an update the info is filed with the innermost open bracket; observers that want
    // infos while updating also get it at once.
    if (Updating() && !FEndUpdateInfos.empty()) FEndUpdateInfos.back()->AddNotify(Info);
    const bool Guard = FState.Contains(dnsDestroying);
    for (auto I = static_cast<int32_t>(FObservers.Size()) - 1; I >= 0; --I) {
        if (I >= static_cast<int32_t>(FObservers.Size())) continue;
        // A copy and not a reference into the list, because the observer may detach itself while
        // it is being served.
        const TIntf<INotifyObserver> Observer = FObservers[static_cast<size_t>(I)];
        auto Deliver = [&] {
            if (!Updating() || Observer->Get_ObserveWhileUpdating()) Observer->Observing(Info);
        };
        if (Guard)
            Guarded(Deliver);
        else
            Deliver();
    }
}

bool TZkDataNode::HasActiveObservers() const {
    // Applies the same test as the delivery in NotifyObservers.
    for (size_t I = 0; I < FObservers.Size(); ++I)
        if (!Updating() || FObservers[I]->Get_ObserveWhileUpdating()) return true;
    return false;
}

// ---- TZkDataNodeTracer ----

const TClass* TZkDataNodeTracer::StaticClass() {
    static const TClass Class("TZkDataNodeTracer", TInterfacedPersistent::StaticClass());
    return &Class;
}

TZkDataNodeTracer::~TZkDataNodeTracer() {
    // The nodes hold method pointers to this tracer, so both registrations must go before it does.
    SetOwnerNode(nullptr);
    SetDataNode(nullptr);
}

void* TZkDataNodeTracer::QueryInterface(const TGUID& IID) {
    if (IID == IGetObject::IID) return static_cast<IGetObject*>(this);
    if (IID == INotifyObserver::IID) return static_cast<INotifyObserver*>(this);
    return TInterfacedPersistent::QueryInterface(IID);
}

void TZkDataNodeTracer::Observing(const TIntf<INotifyInfo>& Info) {
    if (OnObserving) OnObserving(this, Info);
}

// Must undo exactly what SetDataNode registered, under the same flags.
void TZkDataNodeTracer::ClearDataNodeNotifies() {
    if (!FDataNode) return;
    FDataNode->DelNotifyProc(Method<&TZkDataNodeTracer::NotifyProc>(this));
    if (FWantOwnerNotifies)
        FDataNode->DelNotifyProc(Method<&TZkDataNodeTracer::DataOwnerNotifyProc>(this));
    if (FAttachAsObserver) FDataNode->DetachObserver(TIntf<INotifyObserver>(this));
}

void TZkDataNodeTracer::SetDataNode(TZkDataNode* Node) {
    ClearDataNodeNotifies();
    FDataNode = Node;
    FSearching = false;
    FPendingPath.clear();
    FSearchName.clear();
    if (Node) {
        Node->AddNotifyProc(Method<&TZkDataNodeTracer::NotifyProc>(this));
        if (FWantOwnerNotifies)
            Node->AddNotifyProc(Method<&TZkDataNodeTracer::DataOwnerNotifyProc>(this));
        if (FAttachAsObserver) Node->AttachObserver(TIntf<INotifyObserver>(this));
    }
    // A tracer that has its node needs no place to wait, so the owner node is given up. Code that
    // wants to wait must therefore call SetOwnerNode after SetDataNode.
    SetOwnerNode(nullptr);
}

void TZkDataNodeTracer::SetOwnerNode(TZkDataNode* Node) {
    if (FOwnerNode) {
        FOwnerNode->DelNotifyProc(Method<&TZkDataNodeTracer::NotifyProc>(this));
        FOwnerNode->DelNotifyProc(Method<&TZkDataNodeTracer::OwnerNotifyProc>(this));
    }
    // A node being destroyed is not accepted as a place to wait. On an accepted one NotifyProc
    // hears of its updates and deletion, OwnerNotifyProc of insertions and renames below it.
    FOwnerNode = IsDestroying(Node) ? nullptr : Node;
    if (FOwnerNode) {
        FOwnerNode->AddNotifyProc(Method<&TZkDataNodeTracer::NotifyProc>(this));
        FOwnerNode->AddNotifyProc(Method<&TZkDataNodeTracer::OwnerNotifyProc>(this));
    }
}

void TZkDataNodeTracer::SetWantOwnerNotifies(bool Value) {
    // The proc has to go here, because ClearDataNodeNotifies no longer looks for it once the flag
    // is False.
    if (FWantOwnerNotifies && !Value && FDataNode)
        FDataNode->DelNotifyProc(Method<&TZkDataNodeTracer::DataOwnerNotifyProc>(this));
    FWantOwnerNotifies = Value;
}

std::string TZkDataNodeTracer::GetDataNodePath() const {
    if (FDataNode) return FDataNode->GetFullName();
    if (FSearching && FOwnerNode) {
        // Below MainRoot, whose full name is empty, the path starts with the pending names.
        const std::string Anchor = FOwnerNode->GetFullName();
        // A tracer waiting at A for B\C thus reports A\B\C.
        return Anchor.empty() ? FPendingPath : Anchor + "\\" + FPendingPath;
    }
    return FPendingPath;
}

void TZkDataNodeTracer::SetDataNodePath(const std::string& Path) {
    if (Path.empty()) {
        SetOwnerNode(nullptr);
        FSearching = false;
        SetDataNode(nullptr);
        FPendingPath.clear();
    } else {
        SetDataNode(nullptr);
        SetOwnerNode(MainRoot);
        SetRelativePath(Path);
    }
}

// Walks down from FOwnerNode as far as the path exists, taking each name found off FPendingPath.
// For A\B\C from MainRoot with B missing, the tracer ends up waiting at A with B\C pending and B
// as FSearchName.
void TZkDataNodeTracer::SetRelativePath(const std::string& Path) {
    FPendingPath = Path;
    if (Path.empty()) return;
    if (FPendingPath[0] == '\\') FPendingPath.erase(0, 1);
    bool Found = true;
    do {
        FSearchName = FPendingPath.substr(0, FPendingPath.find('\\'));
        if (!FOwnerNode) {
            Found = false;
            break;
        }
        TZkDataNode* Next = FSearchName == ".." ? FOwnerNode->GetOwner()
                                                : FOwnerNode->FindChild(FSearchName, false);
        if (!Next || IsDestroying(Next)) {
            Found = false;
            break;
        }
        // The extra character is the backslash, which the last name does not have.
        FPendingPath.erase(0, std::min(FPendingPath.size(), FSearchName.size() + 1));
        SetOwnerNode(Next);
    } while (!FPendingPath.empty());
    if (Found) {
        SetDataNode(FOwnerNode);
        if (OnReoccur) OnReoccur(this);
    }
    if (!FDataNode) FSearching = true;
}

void TZkDataNodeTracer::NotifyProc(TZkDataNode* Sender, TZkDataNotify What) {
    if (Sender && Sender == FDataNode) {
        if (OnDataNotify) OnDataNotify(this, Sender, What);
        // The handler may have given the tracer another node; then this deletion no longer
        // concerns it.
        if (What != dnDelete || Sender != FDataNode) return;
        // Anchor at the nearest owner that survives; owners dying with the node join the path.
        if (TZkDataNode* Owner = Sender->PathOwner()) {
            FSearching = true;
            FPendingPath = Sender->GetName();
            FSearchName = FPendingPath;
            // When B in A\B\C is freed and takes C with it, C reports its deletion while B is
            // being destroyed too. The pending path grows from C to B\C and the tracer waits at A.
            while (IsDestroying(Owner) && Owner->PathOwner()) {
                FPendingPath = Owner->GetName() + "\\" + FPendingPath;
                FSearchName = Owner->GetName();
                Owner = Owner->PathOwner();
            }
            SetOwnerNode(Owner);
        }
        // SetDataNode(nullptr) would not do here, as it would also forget the path and the owner
        // node just set.
        ClearDataNodeNotifies();
        FDataNode = nullptr;
        if (OnDataNodeDeleted) OnDataNodeDeleted(this);
    } else if (Sender && Sender == FOwnerNode) {
        if (What == dnUpdate || What == dnAliasChanged) {
            // Insertions during the owner's update were muted, so the search starts again from the
            // owner.
            if (FSearching) SetRelativePath(FPendingPath);
        } else if (What == dnDelete) {
            // The tracer moves one level up: waiting at B for C, it now waits at B's owner for
            // B\C.
            FPendingPath = Sender->GetName() + "\\" + FPendingPath;
            FSearchName = Sender->GetName();
            SetOwnerNode(Sender->GetOwner());
        }
    }
}

void TZkDataNodeTracer::OwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What) {
    if (!Node || IsDestroying(Node) || What == onInvalid) return;
    switch (What) {
        case onNameChanged:
        case onInserted:
            if (!FSearching) return;
            // Notifications climb from deeper levels as well, so an equal name does not suffice:
            // Node must be a direct child of the owner node.
            if (Node->GetName() == FSearchName && Node->GetOwner() == FOwnerNode)
                SearchOnFrom(Node);
            else if (Node == FOwnerNode && FSearchName == ".." && FOwnerNode->GetOwner())
                SetRelativePath(FPendingPath);
            break;
        case onAliasChanged:
        case onUpdated:
            if (FSearching) SearchByName();
            break;
        default:
            break;
    }
}

void TZkDataNodeTracer::DataOwnerNotifyProc(TZkDataNode* Node, TZkOwnerNotify What) {
    if (OnDataOwnerNotify) OnDataOwnerNotify(this, Node, What);
}

void TZkDataNodeTracer::SearchOnFrom(TZkDataNode* Node) {
    // Equal strings mean that this was the last name of the path and Node is the one looked for.
    if (FSearchName == FPendingPath) {
        SetDataNode(Node);
        if (OnReoccur) OnReoccur(this);
        return;
    }
    const std::string Rest = FPendingPath.substr(std::min(FPendingPath.size(), FSearchName.size() + 1));
    SetOwnerNode(Node);
    SetRelativePath(Rest);
    // If SetRelativePath has found the node, SetDataNode has emptied FSearchName and this call
    // returns at once.
    SearchByName();
}

void TZkDataNodeTracer::SearchByName() {
    if (FSearchName.empty() || !FOwnerNode) return;
    // FindNode also understands "..", which FindChild would take for a name.
    TZkDataNode* Node = FOwnerNode->FindNode(FSearchName, false);
    if (Node && !IsDestroying(Node)) SearchOnFrom(Node);
}

void TZkDataNodeTracer::Assign(TPersistent* Source) {
    if (auto* Tracer = dynamic_cast<TZkDataNodeTracer*>(Source)) {
        SetDataNode(nullptr);
        // A settled Tracer passes on its node and has an empty pending path, so the last call
        // changes nothing. From a waiting one this tracer takes owner node and path and searches
        // for itself. Handlers and flags are not copied.
        SetDataNode(Tracer->FDataNode);
        SetOwnerNode(Tracer->FOwnerNode);
        SetRelativePath(Tracer->FPendingPath);
    } else {
        TInterfacedPersistent::Assign(Source);
    }
}

// ---- Unit start-up ----

void InitializeZkData() { RegisterClass(TZkDataNode::StaticClass()); }

void FinalizeZkData() noexcept { UnRegisterClass(TZkDataNode::StaticClass()); }

void InitializeMainRoot() {
    MainRoot = TZkDataNode::Create("Root", nullptr, {dnaSystem});
    MainRoot->Lock();
}

void FinalizeMainRoot() noexcept {
    // The lock taken at start-up does not hold Free back, as only Clear asks for it. The nodes
    // below are freed along with the root, except locked children, which are detached.
    if (MainRoot) MainRoot->Free();
    MainRoot = nullptr;
}

}  // namespace lumo
