#pragma once
// The string node: XDim columns by YDim rows of texts, kept in a TStringArray the node owns, or
// reached through its creator's callbacks (a callback node has no storage). It has no axis
// values of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Method.h"
#include "base/zkData.h"

namespace lumo {

using TZkPutStr = TMethod<void(TZkDataNode* Sender, int32_t AX, int32_t AY,
                               const std::string& AFormat, const std::string& Value)>;
using TZkGetStr =
    TMethod<std::string(TZkDataNode* Sender, int32_t AX, int32_t AY, const std::string& AFormat)>;

// The text storage: YDim row lists, list Y holding the texts of cells (0, Y) .. (XDim - 1, Y).
class TStringArray {
public:
    // YDim row lists of XDim empty texts; the dimensions must not be negative.
    TStringArray(int32_t XDim, int32_t YDim);

    int32_t GetXDim() const { return FXDim; }
    int32_t GetYDim() const { return FYDim; }
    // Text X of row list Y; outside the lists the text "Error x=%d y=%d".
    std::string GetItem(int32_t X, int32_t Y) const;
    // Outside the lists nothing happens.
    void SetItem(int32_t X, int32_t Y, const std::string& Value);
    // Copies the overlap of Source's row lists into these.
    bool AssignData(const TStringArray& Source);
    // New row lists of the new size holding the overlap; new cells empty.
    bool ChangeSize(int32_t XDim, int32_t YDim);
    // Row list Y becomes Texts, whatever their number (Y must be a row).
    void SetRow(int32_t Y, std::vector<std::string> Texts);
    const std::vector<std::string>& Row(int32_t Y) const { return FRows[static_cast<size_t>(Y)]; }

private:
    int32_t FXDim;
    int32_t FYDim;
    std::vector<std::vector<std::string>> FRows;
};

class TZkStringNode : public TZkNodeClassOf<TZkStringNode> {
public:
    static constexpr const char* ZkClassName = "TZkStringNode";
    static std::vector<TPropInfo> ZkOwnProps() { return ZkCellNodeProps(false, NoDefault); }

    // An owning node of XDim x YDim empty texts (dimensions as for TZkNumNode::Create).
    static TZkStringNode* Create(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                                 int32_t YDim, TZkDataNodeAttributes Attributes);
    // A callback node; either callback may be nil.
    static TZkStringNode* CreateCB(const std::string& Name, TZkDataNode* Owner, int32_t XDim,
                                   int32_t YDim, TZkDataNodeAttributes Attributes,
                                   const TZkPutStr& PutStr, const TZkGetStr& GetStr);

    bool GetOwnsData() const { return FOwnsData; }
    // Nil for a callback node.
    const TStringArray* GetStringData() const { return FStringData.get(); }

    // The payload of the object stream: per column a list of its texts, within one list.
    // Reading places what fits into the current dimensions and drops the rest.
    bool HasData() const override { return true; }
    void ReadData(TStream* Stream) override;
    void WriteData(TStream* Stream) override;

    // Those of the text storage when there is one.
    int32_t GetXDim() const override;
    int32_t GetYDim() const override;
    // The cell text as a number (process-wide decimal separator); 0 when it is none.
    Extended GetExtended(int32_t X, int32_t Y) const override;
    // The value in the general format with 15 digits.
    void PutExtended(int32_t X, int32_t Y, Extended Value) override;
    // The get callback's text with Format ("%s" when empty); "" without get callback.
    std::string GetString(int32_t X, int32_t Y, const std::string& Format) const override;
    // Through the put callback; dnUpdate always, and a cell info to observers when the text
    // read back with Format changed (letter case counts).
    void PutString(int32_t X, int32_t Y, const std::string& Format,
                   const std::string& Value) override;
    using TZkDataNode::PutString;
    bool AllocateData() override;
    bool DeallocateData() override;
    // Resizes the storage keeping the overlap; the data type only is stored when the
    // dimensions stay.
    bool ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType DataType) override;
    bool AssignData(TZkDataNode* Source) override;
    int32_t GetImageIndex(bool Selected) const override;
    bool IsCallback() const override { return !FOwnsData; }

    // Writes entry i of Strings to cell (i, Index); with Resize the node first takes
    // max(count, 1) columns and at least Index + 1 rows. dnUpdate at the end.
    virtual void StringsToNode(int32_t Index, const std::vector<std::string>& Strings,
                               bool Resize);
    // Strings (when given) becomes the lines of ColToString(Index).
    virtual void NodeToString(int32_t Index, std::vector<std::string>* Strings);

    // The owning node's own callbacks: Format applied to the cell text and the data unit (the
    // bare cell text when they do not fit it), and the plain store.
    std::string GetStr(TZkDataNode* Sender, int32_t X, int32_t Y, const std::string& Format) const;
    void PutStr(TZkDataNode* Sender, int32_t X, int32_t Y, const std::string& Format,
                const std::string& Value);

    // The first column of row Index whose text equals S (letter case ignored); -1 when none or
    // outside the rows.
    int32_t IndexOf(const std::string& S, int32_t Index) const;
    // The texts of row Index joined by line breaks, without a line break at the end; "" outside
    // the rows.
    std::string ColToString(int32_t Index) const;
    // Row Index becomes the lines of Text: with one row the columns follow the line count; with
    // more, the columns grow to it and a shorter row is padded with empty texts.
    void StringToCol(int32_t Index, const std::string& Text);

protected:
    friend class TZkNodeClassOf<TZkStringNode>;
    TZkStringNode() = default;
    void CreateNew(const std::string& Name, TZkDataNode* Owner) override;

private:
    static TZkStringNode* Make(const std::string& Name, TZkDataNode* Owner, int32_t XDim, int32_t YDim,
                               TZkDataNodeAttributes Attributes, const TZkPutStr* PutStr, const TZkGetStr* GetStr);
    std::unique_ptr<TStringArray> FStringData;
    TZkPutStr FPutStr;
    TZkGetStr FGetStr;
    bool FOwnsData = true;
};

// Start-up step (spectro/LumoInit.cpp): registers the class with the class registry.
void InitializeZkStringNode();
void FinalizeZkStringNode() noexcept;

}  // namespace lumo
