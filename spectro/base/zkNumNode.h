#pragma once
// The numeric node: XDim columns by YDim rows of numbers of one data type, an X-axis value per
// column and a Y-axis value per row. An owning node keeps them in blocks of its own; a callback
// node owns no memory and sends every cell read and write to its creator's callbacks.

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/Extended.h"
#include "rtl/Method.h"
#include "base/zkData.h"

namespace lumo {

// Cell callbacks. A get callback asked with AY = -1 answers the X-axis value of column AX, with
// AX = -1 the Y-axis value of row AY.
using TZkPutNum = TMethod<void(TZkDataNode* Sender, int32_t AX, int32_t AY, Extended Value)>;
using TZkGetNum = TMethod<Extended(TZkDataNode* Sender, int32_t AX, int32_t AY)>;
using TZkGetXY = TMethod<Extended(TZkDataNode* Sender, int32_t AXY)>;

class TZkNumNode : public TZkNodeClassOf<TZkNumNode> {
public:
    static constexpr const char* ZkClassName = "TZkNumNode";
    static std::vector<TPropInfo> ZkOwnProps() { return ZkCellNodeProps(true, dtUnknown); }

    // An owning node; dtUnknown becomes dtExtended. Dimensions that are negative or too large
    // to address raise "ChangeStruct: invalid dimensions %d x %d".
    static TZkNumNode* Create(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                              int32_t YDim, TZkDataType DataType,
                              TZkDataNodeAttributes Attributes);
    // A callback node; without PutNum it is read-only, without GetNum it reads 0.
    static TZkNumNode* CreateCB(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                                int32_t YDim, TZkDataType DataType,
                                TZkDataNodeAttributes Attributes, const TZkPutNum& PutNum,
                                const TZkGetNum& GetNum);

    bool GetOwnsData() const { return FOwnsData; }

    // The cell payload of the object stream: the X values, the Y values and the cell block in
    // lists, without dimensions or data type (the node's own are used when reading).
    bool HasData() const override { return true; }
    void ReadData(TStream* Stream) override;
    void WriteData(TStream* Stream) override;

    Extended GetExtended(int32_t X, int32_t Y) const override;
    // Through the put callback; dnUpdate always, and a cell info to observers when the stored
    // value changed (the old value is read only when someone observes).
    void PutExtended(int32_t X, int32_t Y, Extended Value) override;
    Extended GetX(int32_t Index) const override;
    // Stores into the X block when there is one; an index outside the columns does nothing.
    void PutX(int32_t Index, Extended Value) override;
    Extended GetY(int32_t Index) const override;
    void PutY(int32_t Index, Extended Value) override;
    bool AllocateData() override;
    bool DeallocateData() override;
    // Keeps the cells and axis values of the overlap, converted to the new type; new ones are 0.
    // The new blocks are made before anything changes.
    bool ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) override;
    void AssignCells(TZkDataNode* Source, int32_t NX, int32_t NY) override;
    int32_t GetImageIndex(bool) const override { return 4; }
    bool IsCallback() const override { return !FOwnsData; }

    // The owning node's own callbacks, range-checked. Before the blocks are made (owners hear of
    // a new node before its construction ends) cells and axis values read 0 and take nothing.
    Extended Get(TZkDataNode* Sender, int32_t X, int32_t Y) const;
    void Put(TZkDataNode* Sender, int32_t X, int32_t Y, Extended Value);
    Extended GetXPrim(TZkDataNode* Sender, int32_t Index) const;

    // Cell access for bulk copies: no range test against the dimensions, no callbacks, no
    // notification; the caller keeps X and Y inside the dimensions.
    Extended FastGet(int32_t X, int32_t Y) const;
    void FastPut(int32_t X, int32_t Y, const Extended& Value);
    // The same for an X value: stored into the X block, nothing else.
    void FastPutX(int32_t Index, const Extended& Value);
    // Every cell of an owning dtExtended node becomes Value; observers get one info.
    void FillChar(Extended Value);

protected:
    friend class TZkNodeClassOf<TZkNumNode>;
    TZkNumNode() = default;
    void CreateNew(const std::string& Name, TZkDataNode* Owner) override;

private:
    static TZkNumNode* Make(const std::string& Name, TZkDataNode* Owner, int32_t XDim, int32_t YDim,
                            TZkDataType DataType, TZkDataNodeAttributes Attributes, const TZkPutNum* PutNum,
                            const TZkGetNum* GetNum);
    struct TBlocks {
        std::vector<uint8_t> Cells;
        std::vector<uint8_t> XValues;
        std::vector<uint8_t> YValues;
    };
    static TBlocks MakeBlocks(int32_t XDim, int32_t YDim, TZkDataType DataType);
    // Where cell (X, Y) lies in the cell block; nil when the block does not reach it.
    const uint8_t* Element(int32_t X, int32_t Y) const;

    bool FOwnsData = true;
    TBlocks FBlocks;
    TZkPutNum FPutNum;
    TZkGetNum FGetNum;
    TZkGetXY FGetX;
};

// One element of a cell block as an 80-bit float, and back with the conversion of its type:
// integers rounded ties-to-even with their low bits kept (NaN, infinities and values outside
// int64 give 0), floats to the nearest value (infinity beyond the range), dtDateTime as a
// double. dtUnknown and dtString have no element.
Extended ReadNumElement(const uint8_t* Element, TZkDataType DataType);
void WriteNumElement(uint8_t* Element, TZkDataType DataType, Extended Value);

// Start-up step (spectro/LumoInit.cpp): registers the class with the class registry.
void InitializeZkNumNode();
void FinalizeZkNumNode() noexcept;

}  // namespace lumo
