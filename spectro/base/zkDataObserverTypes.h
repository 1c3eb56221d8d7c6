#pragma once
// What data nodes tell about their changes: the kinds of data and owner notification, the
// affected parts and cell ranges, and the interfaces of the notify infos that observers receive.

#include <cstdint>
#include <limits>
#include <string>

#include "rtl/Extended.h"
#include "rtl/Rect.h"
#include "rtl/Set.h"
#include "base/zkCoreIntf.h"

namespace lumo {

class TZkDataNode;

enum TZkDataNotify : uint8_t {
    dnInvalid,
    dnBeginUpdate,
    dnUpdated,
    dnUpdate,
    dnDelete,
    dnChangeStruct,
    dnUnitChanged,
    dnOwnerChanged,
    dnAliasChanged,
    dnNameChanged,
    dnSilentEndUpdate,
    dnDescriptionChanged,
    dnAliasChanging,
};
extern const char* const ZkDataNotifyStrings[13];

enum TZkOwnerNotify : uint8_t {
    onInvalid = 0,
    onNameChanged = 1,
    onRemoved = 2,
    onInserted = 3,
    onAliasChanged = 4,
    onUpdated = 5,
    onRemoving = 6,
    onAliasChanging = 7,
};

enum TZkDataAffectedPart : uint8_t { apName, apData, apCalib, apStruct, apOwner };
using TZkDataAffectedParts = Set<TZkDataAffectedPart>;

// Rectangles of cells and axis values: columns Left .. Right and rows Top .. Bottom, both ends
// included.

// The neutral element of DataUnionRect.
inline constexpr TRect EmptyDataRect{std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::max(), -1, -1};

// The smallest rectangle holding A and B.
constexpr TRect DataUnionRect(const TRect& A, const TRect& B) {
    return {A.Left < B.Left ? A.Left : B.Left, A.Top < B.Top ? A.Top : B.Top,
            A.Right > B.Right ? A.Right : B.Right, A.Bottom > B.Bottom ? A.Bottom : B.Bottom};
}

// The area a change touches.
struct TZkDataCellRange {
    TRect Cells = EmptyDataRect;       // affected cells
    TRect AxisValues = EmptyDataRect;  // affected X-axis (Left .. Right) and Y-axis values
    TRect Union = EmptyDataRect;       // DataUnionRect(Cells, AxisValues)
    bool WholeNode = false;            // the whole node is affected
    friend constexpr bool operator==(const TZkDataCellRange&, const TZkDataCellRange&) = default;
};

inline constexpr TZkDataCellRange MaxAffectedCells{
    {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, true};

class IZkDataNotifyInfo : public virtual INotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{9A26EA50-39A9-40B4-84A3-B291DB7EE177}");
    virtual TZkDataNotify Get_What() = 0;
    virtual void Set_What(TZkDataNotify What) = 0;
    // The node the info is about; nil once it was freed.
    virtual TZkDataNode* Get_Sender() = 0;
    // The sender's path, also after the sender was freed.
    virtual std::string Get_SenderFullPath() = 0;
    virtual TZkDataCellRange Get_AffectedCells() = 0;
    virtual void Set_AffectedCells(const TZkDataCellRange& Range) = 0;
    virtual TZkDataAffectedParts Get_AffectedParts() = 0;
};

class IZkDataNameChangeNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{35546AB4-BC50-460C-B4C9-AB0C8C63F072}");
    virtual std::string Get_OldName() = 0;
    virtual std::string Get_NewName() = 0;
};

class IZkDataCellChangeNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{B617A22C-EBF2-428A-81BB-F7D41ED12821}");
    virtual int32_t Get_X() = 0;
    virtual int32_t Get_Y() = 0;
};

class IZkDataStringCellChangeNotifyInfo : public virtual IZkDataCellChangeNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{2A6894FA-531F-4E99-A993-1B520B4D6270}");
    virtual std::string Get_OldValue() = 0;
    virtual std::string Get_NewValue() = 0;
};

class IZkDataExtendedCellChangeNotifyInfo : public virtual IZkDataCellChangeNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{E605D4CD-FE68-47DA-9DDD-778E54E61304}");
    virtual Extended Get_OldValue() = 0;
    virtual Extended Get_NewValue() = 0;
};

class IZkDataEndUpdateNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{AF708FA6-98EA-492F-A859-57565651614B}");
    virtual int32_t Get_NotifyCount() = 0;
    // The collected info at Index, nil when it is no IZkDataNotifyInfo.
    virtual TIntf<IZkDataNotifyInfo> GetNotifies(int32_t Index) = 0;
    virtual void AddNotify(const TIntf<INotifyInfo>& Info) = 0;
};

class IZkDataChangeStructNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{676C507A-F01C-4486-9F28-86C124BB3B73}");
    virtual int32_t Get_OldXDim() = 0;
    virtual int32_t Get_OldYDim() = 0;
    virtual int32_t Get_NewXDim() = 0;
    virtual int32_t Get_NewYDim() = 0;
};

enum TZkDataType : uint8_t;

class IZkDataNumChangeStructNotifyInfo : public virtual IZkDataChangeStructNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{C1DB6CB5-D529-4622-ACC2-B7B662B88C24}");
    virtual TZkDataType Get_OldDataType() = 0;
    virtual TZkDataType Get_NewDataType() = 0;
};

class IZkDataCalibChangeNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{E0DA3106-FE88-411D-BE84-4DB27625816D}");
    virtual int32_t Get_CalibIndex() = 0;
    virtual Extended Get_OldCalibValue() = 0;
    virtual Extended Get_NewCalibValue() = 0;
};

class IZkDataXCalibChangeNotifyInfo : public virtual IZkDataCalibChangeNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{98065944-5121-41C9-8295-F53373A835CA}");
};

class IZkDataYCalibChangeNotifyInfo : public virtual IZkDataCalibChangeNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{38676CA2-3EFE-4CCD-A724-BD126D481956}");
};

class IZkDataDeletingNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{FE678686-2811-423E-96F2-AFBF791EA5D0}");
};

// Declared for callers that ask for them; no info class implements them.
class IZkDataOwnerChangedNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{614EFE12-050E-4040-99C4-A2CCF79E3C00}");
};
class IZkDataUnitChangedNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{9CB69567-0AA2-44BF-8CC3-03D7792FDD17}");
};
class IZkDataAliasChangedNotifyInfo : public virtual IZkDataNotifyInfo {
public:
    static constexpr TGUID IID = TGUID::Parse("{A3E55956-B3D2-4C34-8089-8D6842EBF52E}");
};

// The infos a node sends about itself. They are made in zkDataObserver, so that the node core
// needs only these declarations of them.
TIntf<INotifyInfo> NewZkDataDeletingNotifyInfo(TZkDataNode* Sender);
TIntf<INotifyInfo> NewZkDataNameChangeNotifyInfo(TZkDataNode* Sender, const std::string& OldName,
                                                 const std::string& NewName);
TIntf<IZkDataEndUpdateNotifyInfo> NewZkDataEndUpdateNotifyInfo(TZkDataNode* Sender);
// dnUpdate with the parts and the range of cells a bulk change affected.
TIntf<INotifyInfo> NewZkDataUpdateNotifyInfo(TZkDataNode* Sender, TZkDataAffectedParts Parts,
                                             const TZkDataCellRange& Range);

}  // namespace lumo
