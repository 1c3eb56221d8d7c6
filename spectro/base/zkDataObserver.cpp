/*
 * Builds the messages that tell observers of a data node what changed, and works out which cells
 * and axis values a change touched. A factory function makes an info for a sender; the observer
 * asks it for an interface through QueryInterface or Contains and reads the details there. The
 * affected range is calculated at the first read: Get_AffectedCells empties it, lets the class
 * fill it through CalcAffectedCells and keeps the result. The batch of an update bracket answers
 * from the infos added to it, so its range falls due again after AddNotify.
 */
#include "base/zkDataObserver.h"

#include <atomic>

#include "rtl/List.h"

namespace lumo {

namespace {
// Atomic, so that the count stays exact when infos are made and freed on different threads.
std::atomic<int32_t> LiveInfos{0};
}

// ---- TZkDataNotifyInfo ----

TZkDataNotifyInfo::TZkDataNotifyInfo(TZkDataNode* Sender, TZkDataNotify What)
    : FSenderTracer(std::make_unique<TZkDataNodeTracer>(false)), FWhat(What) {
    FSenderTracer->SetDataNode(Sender);
    // Counted last: if setting up the tracer throws, the destructor does not run and could not
    // take the count back.
    ++LiveInfos;
}

TZkDataNotifyInfo::~TZkDataNotifyInfo() { --LiveInfos; }

int32_t TZkDataNotifyInfo::InstanceCount() { return LiveInfos; }

// A class with an interface of its own tests that IID first and passes the rest to its base class,
// so an info answers for its whole chain. The cast before each return matters: the interfaces are
// separate subobjects, and the untyped pointer has to be the address of the one asked for.
void* TZkDataNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == INotifyInfo::IID) return static_cast<INotifyInfo*>(this);
    if (IID == IZkDataNotifyInfo::IID) return static_cast<IZkDataNotifyInfo*>(this);
    return TInterfacedObject::QueryInterface(IID);
}

// Goes through the virtual QueryInterface, so the interfaces of derived classes count without
// another override.
bool TZkDataNotifyInfo::Contains(const TGUID& IID) { return QueryInterface(IID) != nullptr; }

TZkDataNode* TZkDataNotifyInfo::Get_Sender() { return FSenderTracer->GetDataNode(); }

std::string TZkDataNotifyInfo::Get_SenderFullPath() { return FSenderTracer->GetDataNodePath(); }

TIntf<INotifySubject> TZkDataNotifyInfo::Get_Subject() {
    if (TZkDataNode* Sender = Get_Sender()) return TIntf<INotifySubject>(Sender);
    return nullptr;
}

TZkDataCellRange TZkDataNotifyInfo::Get_AffectedCells() {
    if (FNeedsRecalculation) {
        // The calculations only widen the range or set some of its fields, so without this reset
        // parts of an older result would remain.
        FAffectedCells = TZkDataCellRange{};
        CalcAffectedCells();
        // For the cell (3, 5) Cells is {3, 5, 3, 5}. AxisValues is still empty, with Left and Top
        // at the int32 maximum and Right and Bottom at -1, so the union is {3, 5, 3, 5} as well.
        FAffectedCells.Union = DataUnionRect(FAffectedCells.Cells, FAffectedCells.AxisValues);
        // Cleared after the calculation, so that one that throws is started afresh at the next
        // read.
        FNeedsRecalculation = false;
    }
    return FAffectedCells;
}

// ---- TZkCustomDataNotifyInfo ----

TZkCustomDataNotifyInfo::TZkCustomDataNotifyInfo(TZkDataNode* Sender, TZkDataNotify What)
    : TZkDataNotifyInfo(Sender, What) {
    // Otherwise the first read would empty the range and call a CalcAffectedCells that does
    // nothing, losing what Set_AffectedCells stored.
    FNeedsRecalculation = false;
}

// ---- Name change ----

TZkDataNameChangeNotifyInfo::TZkDataNameChangeNotifyInfo(TZkDataNode* Sender, std::string OldName,
                                                         std::string NewName)
    : TZkDataNotifyInfo(Sender, dnNameChanged),
      FOldName(std::move(OldName)),
      FNewName(std::move(NewName)) {}

void* TZkDataNameChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataNameChangeNotifyInfo::IID)
        return static_cast<IZkDataNameChangeNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

// ---- Cell changes ----

TZkDataCellChangeNotifyInfo::TZkDataCellChangeNotifyInfo(TZkDataNode* Sender, int32_t X, int32_t Y)
    : TZkDataNotifyInfo(Sender, dnUpdate), FX(X), FY(Y) {}

void* TZkDataCellChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataCellChangeNotifyInfo::IID)
        return static_cast<IZkDataCellChangeNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

void TZkDataCellChangeNotifyInfo::CalcAffectedCells() {
    // Both ends are included, so a rectangle of one cell has equal Left and Right and equal Top
    // and Bottom.
    FAffectedCells.Cells = {FX, FY, FX, FY};
    FAffectedCells.WholeNode = false;
}

TZkDataStringCellChangeNotifyInfo::TZkDataStringCellChangeNotifyInfo(TZkDataNode* Sender, int32_t X,
                                                                     int32_t Y, std::string OldValue,
                                                                     std::string NewValue)
    : TZkDataCellChangeNotifyInfo(Sender, X, Y),
      FOldValue(std::move(OldValue)),
      FNewValue(std::move(NewValue)) {}

// Falls back to the cell change class, so an observer that needs just X and Y can ask for
// IZkDataCellChangeNotifyInfo and ignore the value type.
void* TZkDataStringCellChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataStringCellChangeNotifyInfo::IID)
        return static_cast<IZkDataStringCellChangeNotifyInfo*>(this);
    return TZkDataCellChangeNotifyInfo::QueryInterface(IID);
}

TZkDataExtendedCellChangeNotifyInfo::TZkDataExtendedCellChangeNotifyInfo(TZkDataNode* Sender,
                                                                         int32_t X, int32_t Y,
                                                                         Extended OldValue,
                                                                         Extended NewValue)
    : TZkDataCellChangeNotifyInfo(Sender, X, Y), FOldValue(OldValue), FNewValue(NewValue) {}

void* TZkDataExtendedCellChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataExtendedCellChangeNotifyInfo::IID)
        return static_cast<IZkDataExtendedCellChangeNotifyInfo*>(this);
    return TZkDataCellChangeNotifyInfo::QueryInterface(IID);
}

// ---- End of an update bracket ----

TZkDataEndUpdateNotifyInfo::TZkDataEndUpdateNotifyInfo(TZkDataNode* Sender)
    : TZkDataNotifyInfo(Sender, dnUpdated) {}

void* TZkDataEndUpdateNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataEndUpdateNotifyInfo::IID)
        return static_cast<IZkDataEndUpdateNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

// Asks the collected infos through their own Contains, so nested batches are searched too.
// QueryInterface does not look into them: after True here the interface may still have to be
// fetched from an info of GetNotifies.
bool TZkDataEndUpdateNotifyInfo::Contains(const TGUID& IID) {
    if (TZkDataNotifyInfo::Contains(IID)) return true;
    for (const TIntf<INotifyInfo>& Info : FNotifies)
        if (Info && Info->Contains(IID)) return true;
    return false;
}

TZkDataAffectedParts TZkDataEndUpdateNotifyInfo::Get_AffectedParts() {
    TZkDataAffectedParts Parts;
    // Gathered anew at each call, so AddNotify has nothing to invalidate here. A name change and a
    // cell change in one bracket give apName and apData.
    for (const TIntf<INotifyInfo>& Info : FNotifies)
        if (TIntf<IZkDataNotifyInfo> Data = Supports<IZkDataNotifyInfo>(Info))
            Parts = Parts + Data->Get_AffectedParts();
    return Parts;
}

TIntf<IZkDataNotifyInfo> TZkDataEndUpdateNotifyInfo::GetNotifies(int32_t Index) {
    // Checked first because the vector access below does no range check of its own.
    if (Index < 0 || Index >= Get_NotifyCount()) TList::Error(Index);
    return Supports<IZkDataNotifyInfo>(FNotifies[static_cast<size_t>(Index)]);
}

void TZkDataEndUpdateNotifyInfo::AddNotify(const TIntf<INotifyInfo>& Info) {
    FNotifies.push_back(Info);
    // The range kept from an earlier read does not cover the new info.
    FNeedsRecalculation = true;
}

void TZkDataEndUpdateNotifyInfo::CalcAffectedCells() {
    // Runs from the newest info to the oldest and stops at the first that affects the whole node.
    // With cell (1, 1), a structure change and cell (2, 3) added in this order, the result is
    // WholeNode with Cells {2, 3, 2, 3}; cell (1, 1) is not visited.
    for (auto It = FNotifies.rbegin(); It != FNotifies.rend(); ++It) {
        const TIntf<IZkDataNotifyInfo> Data = Supports<IZkDataNotifyInfo>(*It);
        if (!Data) continue;
        const TZkDataCellRange Range = Data->Get_AffectedCells();
        // Plain assignment is enough: the loop ends at the first True, so no later pass can set it
        // back.
        FAffectedCells.WholeNode = Range.WholeNode;
        if (Range.WholeNode) break;
        FAffectedCells.Cells = DataUnionRect(FAffectedCells.Cells, Range.Cells);
        FAffectedCells.AxisValues = DataUnionRect(FAffectedCells.AxisValues, Range.AxisValues);
    }
}

// ---- Structure changes ----

TZkDataChangeStructNotifyInfo::TZkDataChangeStructNotifyInfo(TZkDataNode* Sender, int32_t OldXDim,
                                                             int32_t OldYDim, int32_t NewXDim,
                                                             int32_t NewYDim)
    : TZkDataNotifyInfo(Sender, dnChangeStruct),
      FOldXDim(OldXDim),
      FOldYDim(OldYDim),
      FNewXDim(NewXDim),
      FNewYDim(NewYDim) {}

void* TZkDataChangeStructNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataChangeStructNotifyInfo::IID)
        return static_cast<IZkDataChangeStructNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

TZkDataNumChangeStructNotifyInfo::TZkDataNumChangeStructNotifyInfo(
    TZkDataNode* Sender, int32_t OldXDim, int32_t OldYDim, int32_t NewXDim, int32_t NewYDim,
    TZkDataType OldDataType, TZkDataType NewDataType)
    : TZkDataChangeStructNotifyInfo(Sender, OldXDim, OldYDim, NewXDim, NewYDim),
      FOldDataType(OldDataType),
      FNewDataType(NewDataType) {}

void* TZkDataNumChangeStructNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataNumChangeStructNotifyInfo::IID)
        return static_cast<IZkDataNumChangeStructNotifyInfo*>(this);
    return TZkDataChangeStructNotifyInfo::QueryInterface(IID);
}

// ---- Axis-value changes ----

TZkDataCalibChangeNotifyInfo::TZkDataCalibChangeNotifyInfo(TZkDataNode* Sender, int32_t CalibIndex,
                                                           Extended OldValue, Extended NewValue)
    : TZkDataNotifyInfo(Sender, dnUpdate),
      FCalibIndex(CalibIndex),
      FOldValue(OldValue),
      FNewValue(NewValue) {}

void* TZkDataCalibChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataCalibChangeNotifyInfo::IID)
        return static_cast<IZkDataCalibChangeNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

void* TZkDataXCalibChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataXCalibChangeNotifyInfo::IID)
        return static_cast<IZkDataXCalibChangeNotifyInfo*>(this);
    return TZkDataCalibChangeNotifyInfo::QueryInterface(IID);
}

void TZkDataXCalibChangeNotifyInfo::CalcAffectedCells() {
    // Top and Bottom stay empty, so no Y-axis value is marked. Index 4 sets Left and Right to 4;
    // joined in a batch with a Y-axis change at 7, AxisValues becomes {4, 7, 4, 7}.
    FAffectedCells.AxisValues.Left = FAffectedCells.AxisValues.Right = Get_CalibIndex();
}

void* TZkDataYCalibChangeNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataYCalibChangeNotifyInfo::IID)
        return static_cast<IZkDataYCalibChangeNotifyInfo*>(this);
    return TZkDataCalibChangeNotifyInfo::QueryInterface(IID);
}

void TZkDataYCalibChangeNotifyInfo::CalcAffectedCells() {
    // Left and Right stay empty here, the mirror of the X-axis case.
    FAffectedCells.AxisValues.Top = FAffectedCells.AxisValues.Bottom = Get_CalibIndex();
}

// ---- Deletion ----

TZkDataDeletingNotifyInfo::TZkDataDeletingNotifyInfo(TZkDataNode* Sender)
    : TZkDataNotifyInfo(Sender, dnDelete) {}

void* TZkDataDeletingNotifyInfo::QueryInterface(const TGUID& IID) {
    if (IID == IZkDataDeletingNotifyInfo::IID) return static_cast<IZkDataDeletingNotifyInfo*>(this);
    return TZkDataNotifyInfo::QueryInterface(IID);
}

TIntf<INotifyInfo> NewZkDataDeletingNotifyInfo(TZkDataNode* Sender) {
    return TIntf<INotifyInfo>(new TZkDataDeletingNotifyInfo(Sender));
}

TIntf<INotifyInfo> NewZkDataNameChangeNotifyInfo(TZkDataNode* Sender, const std::string& OldName,
                                                 const std::string& NewName) {
    return TIntf<INotifyInfo>(new TZkDataNameChangeNotifyInfo(Sender, OldName, NewName));
}

TIntf<IZkDataEndUpdateNotifyInfo> NewZkDataEndUpdateNotifyInfo(TZkDataNode* Sender) {
    return TIntf<IZkDataEndUpdateNotifyInfo>(new TZkDataEndUpdateNotifyInfo(Sender));
}

TIntf<INotifyInfo> NewZkDataUpdateNotifyInfo(TZkDataNode* Sender, TZkDataAffectedParts Parts,
                                             const TZkDataCellRange& Range) {
    // Held by its concrete type because SetAffectedParts belongs to no interface. This reference
    // keeps the info alive until the returned one has been taken.
    TIntf<TZkCustomDataNotifyInfo> Info(new TZkCustomDataNotifyInfo(Sender, dnUpdate));
    // Read back exactly as passed, since this class does not recalculate; the caller therefore has
    // to fill in Range.Union too.
    Info->Set_AffectedCells(Range);
    Info->SetAffectedParts(Parts);
    return TIntf<INotifyInfo>(Info.get());
}

}  // namespace lumo
