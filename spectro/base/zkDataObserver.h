/*
 * Declares one class per kind of change, each pairing stored details with the interface through
 * which observers read them. The common base keeps the sender, the notification code and a cached
 * range; derived classes add old and new values, name the affected parts and override
 * CalcAffectedCells where a change has an area. Details are fixed at construction, except that the
 * code and the range can be set later and a batch grows through AddNotify. Range calculations use
 * only stored numbers, not the sender, so they still work after the node is gone.
 */
#pragma once
// The notify infos that data nodes hand to their observers. An info is reference counted and
// follows its sender with a tracer, so it answers nil for a sender that was freed and still
// knows the sender's path.

#include <memory>
#include <string>
#include <vector>

#include "rtl/Interfaces.h"
#include "base/zkData.h"
#include "base/zkDataObserverTypes.h"

namespace lumo {

// Interfaces are inherited virtually so that an info has a single IZkDataNotifyInfo part. That
// lets the methods implemented here also serve the more specific interfaces of derived classes;
// with plain inheritance those would keep their own unimplemented copies and the classes would be
// abstract.
class TZkDataNotifyInfo : public TInterfacedObject, public virtual IZkDataNotifyInfo {
public:
    TZkDataNotifyInfo(TZkDataNode* Sender, TZkDataNotify What);
    ~TZkDataNotifyInfo() override;

    void* QueryInterface(const TGUID& IID) override;

    TIntf<INotifySubject> Get_Subject() override;
    bool Contains(const TGUID& IID) override;
    TZkDataNotify Get_What() override { return FWhat; }
    // Changes the code alone; the interfaces, parts and range of the info stay those of its class.
    void Set_What(TZkDataNotify What) override { FWhat = What; }
    TZkDataNode* Get_Sender() override;
    std::string Get_SenderFullPath() override;
    // Recalculates the range first when it is due.
    TZkDataCellRange Get_AffectedCells() override;
    // Stores Range; a class that recalculates overwrites it at the next read when one is due.
    void Set_AffectedCells(const TZkDataCellRange& Range) override { FAffectedCells = Range; }
    // No parts unless a derived class names some.
    TZkDataAffectedParts Get_AffectedParts() override { return {}; }

    // Infos alive in the process (tests check that no info is made where none is wanted).
    static int32_t InstanceCount();

protected:
    // Fills the affected range of a fresh calculation.
    virtual void CalcAffectedCells() {}

    // Up to date only while FNeedsRecalculation is False, so outside code has to read it through
    // Get_AffectedCells.
    TZkDataCellRange FAffectedCells;
    // Starts True so that the first read calculates. A derived class that changes what its range
    // depends on has to set it again, as the batch does in AddNotify.
    bool FNeedsRecalculation = true;

private:
    // The info owns the tracer, not the node it follows.
    std::unique_ptr<TZkDataNodeTracer> FSenderTracer;
    TZkDataNotify FWhat;
};

// An info whose range and parts its creator sets.
class TZkCustomDataNotifyInfo : public TZkDataNotifyInfo {
public:
    // Turns recalculation off, so Set_AffectedCells has a lasting effect here.
    TZkCustomDataNotifyInfo(TZkDataNode* Sender, TZkDataNotify What);
    TZkDataAffectedParts Get_AffectedParts() override { return FAffectedParts; }
    void SetAffectedParts(TZkDataAffectedParts Parts) { FAffectedParts = Parts; }

private:
    TZkDataAffectedParts FAffectedParts;
};

// Leaves CalcAffectedCells alone: a new name touches no cells, so the range reads as empty and
// apName alone tells what changed.
class TZkDataNameChangeNotifyInfo : public TZkDataNotifyInfo,
                                    public virtual IZkDataNameChangeNotifyInfo {
public:
    TZkDataNameChangeNotifyInfo(TZkDataNode* Sender, std::string OldName, std::string NewName);
    void* QueryInterface(const TGUID& IID) override;
    std::string Get_OldName() override { return FOldName; }
    std::string Get_NewName() override { return FNewName; }
    TZkDataAffectedParts Get_AffectedParts() override { return {apName}; }

private:
    std::string FOldName;
    std::string FNewName;
};

// Usable by itself when the values do not matter; the derived classes add the old and new value.
// It shares the code dnUpdate with axis-value changes, and apData against apCalib tells the two
// apart.
class TZkDataCellChangeNotifyInfo : public TZkDataNotifyInfo,
                                    public virtual IZkDataCellChangeNotifyInfo {
public:
    TZkDataCellChangeNotifyInfo(TZkDataNode* Sender, int32_t X, int32_t Y);
    void* QueryInterface(const TGUID& IID) override;
    int32_t Get_X() override { return FX; }
    int32_t Get_Y() override { return FY; }
    TZkDataAffectedParts Get_AffectedParts() override { return {apData}; }

protected:
    void CalcAffectedCells() override;

private:
    // Column and row of the cell, stored without a check against the node's dimensions.
    int32_t FX;
    int32_t FY;
};

// Texts and numbers need separate classes, because their interfaces declare Get_OldValue and
// Get_NewValue with different return types, which one class could not both override.
class TZkDataStringCellChangeNotifyInfo : public TZkDataCellChangeNotifyInfo,
                                          public virtual IZkDataStringCellChangeNotifyInfo {
public:
    TZkDataStringCellChangeNotifyInfo(TZkDataNode* Sender, int32_t X, int32_t Y,
                                      std::string OldValue, std::string NewValue);
    void* QueryInterface(const TGUID& IID) override;
    std::string Get_OldValue() override { return FOldValue; }
    std::string Get_NewValue() override { return FNewValue; }

private:
    std::string FOldValue;
    std::string FNewValue;
};

class TZkDataExtendedCellChangeNotifyInfo : public TZkDataCellChangeNotifyInfo,
                                            public virtual IZkDataExtendedCellChangeNotifyInfo {
public:
    TZkDataExtendedCellChangeNotifyInfo(TZkDataNode* Sender, int32_t X, int32_t Y,
                                        Extended OldValue, Extended NewValue);
    void* QueryInterface(const TGUID& IID) override;
    Extended Get_OldValue() override { return FOldValue; }
    Extended Get_NewValue() override { return FNewValue; }

private:
    Extended FOldValue;
    Extended FNewValue;
};

// The batch of one update bracket: the infos raised while it was open.
class TZkDataEndUpdateNotifyInfo : public TZkDataNotifyInfo,
                                   public virtual IZkDataEndUpdateNotifyInfo {
public:
    explicit TZkDataEndUpdateNotifyInfo(TZkDataNode* Sender);
    void* QueryInterface(const TGUID& IID) override;
    // Also True when a collected info contains IID.
    bool Contains(const TGUID& IID) override;
    // The union over the collected infos; an info that is no IZkDataNotifyInfo adds nothing.
    TZkDataAffectedParts Get_AffectedParts() override;
    int32_t Get_NotifyCount() override { return static_cast<int32_t>(FNotifies.size()); }
    TIntf<IZkDataNotifyInfo> GetNotifies(int32_t Index) override;
    void AddNotify(const TIntf<INotifyInfo>& Info) override;

protected:
    void CalcAffectedCells() override;

private:
    // Holds references, so the infos live at least as long as the batch. The order is that of
    // AddNotify, and CalcAffectedCells relies on it when it walks from the newest back.
    std::vector<TIntf<INotifyInfo>> FNotifies;
};

class TZkDataChangeStructNotifyInfo : public TZkDataNotifyInfo,
                                      public virtual IZkDataChangeStructNotifyInfo {
public:
    TZkDataChangeStructNotifyInfo(TZkDataNode* Sender, int32_t OldXDim, int32_t OldYDim,
                                  int32_t NewXDim, int32_t NewYDim);
    void* QueryInterface(const TGUID& IID) override;
    int32_t Get_OldXDim() override { return FOldXDim; }
    int32_t Get_OldYDim() override { return FOldYDim; }
    int32_t Get_NewXDim() override { return FNewXDim; }
    int32_t Get_NewYDim() override { return FNewYDim; }
    TZkDataAffectedParts Get_AffectedParts() override { return {apStruct}; }

protected:
    // Sets the flag only and leaves the rectangles empty, so a reader has to test WholeNode before
    // using Cells or Union.
    void CalcAffectedCells() override { FAffectedCells.WholeNode = true; }

private:
    int32_t FOldXDim, FOldYDim, FNewXDim, FNewYDim;
};

// A change of data type counts as a structure change: it inherits apStruct and the whole-node
// range, even when old and new dimensions are equal.
class TZkDataNumChangeStructNotifyInfo : public TZkDataChangeStructNotifyInfo,
                                         public virtual IZkDataNumChangeStructNotifyInfo {
public:
    TZkDataNumChangeStructNotifyInfo(TZkDataNode* Sender, int32_t OldXDim, int32_t OldYDim,
                                     int32_t NewXDim, int32_t NewYDim, TZkDataType OldDataType,
                                     TZkDataType NewDataType);
    void* QueryInterface(const TGUID& IID) override;
    TZkDataType Get_OldDataType() override { return FOldDataType; }
    TZkDataType Get_NewDataType() override { return FNewDataType; }

private:
    TZkDataType FOldDataType;
    TZkDataType FNewDataType;
};

// A change of one axis value (X-axis or Y-axis: the two classes below).
class TZkDataCalibChangeNotifyInfo : public TZkDataNotifyInfo,
                                     public virtual IZkDataCalibChangeNotifyInfo {
public:
    TZkDataCalibChangeNotifyInfo(TZkDataNode* Sender, int32_t CalibIndex, Extended OldValue,
                                 Extended NewValue);
    // This class has no range calculation of its own; the X-axis and Y-axis classes supply it,
    // since the index alone does not say which axis it belongs to.
    void* QueryInterface(const TGUID& IID) override;
    int32_t Get_CalibIndex() override { return FCalibIndex; }
    Extended Get_OldCalibValue() override { return FOldValue; }
    Extended Get_NewCalibValue() override { return FNewValue; }
    TZkDataAffectedParts Get_AffectedParts() override { return {apCalib}; }

private:
    // Position along the X-axis or the Y-axis, depending on the derived class.
    int32_t FCalibIndex;
    Extended FOldValue;
    Extended FNewValue;
};

// Differs from the Y-axis class just in the interface it answers to and in the side of AxisValues
// it fills.
class TZkDataXCalibChangeNotifyInfo : public TZkDataCalibChangeNotifyInfo,
                                      public virtual IZkDataXCalibChangeNotifyInfo {
public:
    using TZkDataCalibChangeNotifyInfo::TZkDataCalibChangeNotifyInfo;
    void* QueryInterface(const TGUID& IID) override;

protected:
    void CalcAffectedCells() override;
};

class TZkDataYCalibChangeNotifyInfo : public TZkDataCalibChangeNotifyInfo,
                                      public virtual IZkDataYCalibChangeNotifyInfo {
public:
    using TZkDataCalibChangeNotifyInfo::TZkDataCalibChangeNotifyInfo;
    void* QueryInterface(const TGUID& IID) override;

protected:
    void CalcAffectedCells() override;
};

// Reports no parts and an empty range, so an observer has to recognise a deletion by dnDelete or
// by the interface, not by what is affected.
class TZkDataDeletingNotifyInfo : public TZkDataNotifyInfo,
                                  public virtual IZkDataDeletingNotifyInfo {
public:
    explicit TZkDataDeletingNotifyInfo(TZkDataNode* Sender);
    void* QueryInterface(const TGUID& IID) override;
};

}  // namespace lumo
