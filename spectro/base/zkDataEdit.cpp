/*
 * Edits, copies and compares the cell grids of data nodes, and scans them for extreme values.
 * Except in the fast numeric insert, cells pass through TCells, which settles once from the node's
 * data type whether they travel as numbers or as texts. Insertion enlarges the node first and then
 * shifts cells from the far end, while deletion shifts first and shrinks last, so no cell is
 * overwritten or cut off before it has been read. The edits run inside an update bracket, and the
 * inserting routines check the dimensions again after resizing, since a node may keep its
 * structure.
 */
#include "base/zkDataEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "base/zkDataTree.h"
#include "base/zkNumNode.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

constexpr Extended MaxExtended = std::numeric_limits<Extended>::max();

// One cell's content: a number for numeric data types, a text otherwise.
struct TCell {
    Extended Number = 0;
    std::string Text;
};

// The cells of a node through the interface its data type asks for.
class TCells {
public:
    // The data type is read here and not again, so a TCells must not outlive a change of its
    // node's data type. The node is borrowed, not owned.
    explicit TCells(TZkDataNode* Node)
        : Node_(Node), Numeric_(NumTypes.Contains(Node->GetDataType())) {}

    bool Numeric() const { return Numeric_; }
    TCell Get(int32_t X, int32_t Y) const {
        TCell Cell;
        if (Numeric_)
            Cell.Number = Node_->GetExtended(X, Y);
        else
            Cell.Text = Node_->GetString(X, Y, "");
        return Cell;
    }
    void Put(int32_t X, int32_t Y, const TCell& Cell) const {
        if (Numeric_)
            Node_->PutExtended(X, Y, Cell.Number);
        else
            Node_->PutString(X, Y, "", Cell.Text);
    }
    // The cell is copied out before it is written, and the source keeps its content; callers must
    // choose an order in which no source is overwritten too early.
    void Move(int32_t FromX, int32_t FromY, int32_t ToX, int32_t ToY) const {
        Put(ToX, ToY, Get(FromX, FromY));
    }

private:
    TZkDataNode* Node_;
    bool Numeric_;
};


}  // namespace

// ---- Extreme values ----

void GetMaximum(const TZkDataNode* Node, Extended& X, Extended& Max, int32_t& Channel) {
    // These results stand for a nil or empty node; callers can tell that case by Channel -1,
    // because Max 1 is also a possible cell value.
    Channel = -1;
    X = 0;
    Max = 1;
    if (!Node || Node->GetXDim() == 0 || Node->GetYDim() == 0) return;
    Channel = 0;
    // Starting at the lowest finite value lets negative cells win. If no cell exceeds it, Channel
    // stays 0 and X is still a valid axis value.
    Max = -MaxExtended;
    for (int32_t Col = 0; Col < Node->GetXDim(); ++Col)
        for (int32_t Row = 0; Row < Node->GetYDim(); ++Row) {
            const Extended Value = Node->GetExtended(Col, Row);
            // The strict comparison keeps the first of equal cells: with 5 in columns 2 and 7,
            // Channel stays 2.
            if (!std::isnan(Value) && Value > Max) {
                Max = Value;
                Channel = Col;
            }
        }
    X = Node->GetX(Channel);
}

Extended GetMaximum(const TZkDataNode* Node) {
    Extended X;
    Extended Max;
    int32_t Channel;
    GetMaximum(Node, X, Max, Channel);
    return Max;
}

void GetMinMax(const TZkDataNode* Node, const TRect& Rect, Extended& Min, Extended& Max) {
    // The bounds start crossed, so the first accepted cell replaces both; Min > Max afterwards
    // means that no cell counted.
    Min = MaxExtended;
    Max = -MaxExtended;
    if (!Node) return;
    for (int32_t Col = Rect.Left; Col <= Rect.Right; ++Col)
        for (int32_t Row = Rect.Top; Row <= Rect.Bottom; ++Row) {
            const Extended Value = Node->GetExtended(Col, Row);
            // The test is made on the double, so a finite Extended beyond double range is skipped
            // as well.
            if (!std::isfinite(static_cast<double>(Value))) continue;
            Min = std::min(Min, Value);
            Max = std::max(Max, Value);
        }
}

void GetMinMax(const TZkDataNode* Node, Extended& Min, Extended& Max) {
    if (!Node) {
        GetMinMax(nullptr, TRect{}, Min, Max);
        return;
    }
    // For a node without columns or rows Right or Bottom is -1, the loops do not run and the
    // crossed bounds come back.
    GetMinMax(Node, TRect{0, 0, Node->GetXDim() - 1, Node->GetYDim() - 1}, Min, Max);
}

// ---- Inserting rows and columns ----

namespace {

// Grows Node by the counts, moves columns from Col right and rows from Row down, and fills the
// new cells with Fill(X, Y); Move(FromX, FromY, ToX, ToY) moves one cell.
template <class MoveFn, class FillFn>
void InsertRowsAndColsBy(TZkDataNode* Node, uint16_t Col, uint16_t ColCount, uint16_t Row,
                         uint16_t RowCount, MoveFn&& Move, FillFn&& Fill) {
    const int32_t OldX = Node->GetXDim();
    const int32_t OldY = Node->GetYDim();
    // Col equal to OldX, or Row equal to OldY, is allowed and appends at the end.
    if (Col > OldX || Row > OldY || (ColCount == 0 && RowCount == 0)) return;
    // The return inside the lambda leaves the lambda alone, so the bracket is still closed.
    InNotifyBracket(Node, [&] {
        const int32_t NewX = OldX + ColCount;
        const int32_t NewY = OldY + RowCount;
        Node->ChangeStruct(NewX, NewY, Node->GetDataType());
        // A node that keeps its structure (an alias) would only have its cells shifted.
        if (Node->GetXDim() != NewX || Node->GetYDim() != NewY) return;
        // Runs from the last column down, because source and target ranges can overlap. With OldX
        // 3, Col 1 and ColCount 2, column 2 goes to 4 and column 1 to 3; columns 1 and 2 are then
        // free to fill.
        for (int32_t C = OldX - 1; C >= Col; --C) {
            Node->PutX(C + ColCount, Node->GetX(C));
            for (int32_t Y = 0; Y < NewY; ++Y) Move(C, Y, C + ColCount, Y);
        }
        for (int32_t C = Col; C < Col + ColCount; ++C) {
            Node->PutX(C, 0);
            for (int32_t Y = 0; Y < NewY; ++Y) Fill(C, Y);
        }
        // Rows move after the columns and across the new width, so the cells filled in the new
        // columns move along. From Row down each cell is written by this pass or by the fill after
        // it, which settles the cells where new rows and new columns cross.
        for (int32_t R = OldY - 1; R >= Row; --R) {
            Node->PutY(R + RowCount, Node->GetY(R));
            for (int32_t X = 0; X < NewX; ++X) Move(X, R, X, R + RowCount);
        }
        for (int32_t R = Row; R < Row + RowCount; ++R) {
            Node->PutY(R, 0);
            for (int32_t X = 0; X < NewX; ++X) Fill(X, R);
        }
    });
}

}  // namespace

void InsertRowsAndCols(TZkDataNode* Node, uint16_t Col, uint16_t ColCount, uint16_t Row,
                       uint16_t RowCount, Extended FillValue, const std::string& FillText) {
    if (!Node) return;
    // Safe to build before the resize, because ChangeStruct is given the node's present data type.
    const TCells Cells(Node);
    const TCell Fill{FillValue, FillText};
    InsertRowsAndColsBy(
        Node, Col, ColCount, Row, RowCount,
        [&](int32_t FromX, int32_t FromY, int32_t ToX, int32_t ToY) {
            Cells.Move(FromX, FromY, ToX, ToY);
        },
        [&](int32_t X, int32_t Y) { Cells.Put(X, Y, Fill); });
}

void FastNumInsertRowsAndCols(TZkDataNode* Node, uint16_t Col, uint16_t ColCount, uint16_t Row,
                              uint16_t RowCount, Extended FillValue) {
    // The cast also yields null for a nil node, so one test covers nil, other classes and, with
    // IsCallback, nodes that compute their cells.
    auto* Num = dynamic_cast<TZkNumNode*>(Node);
    if (!Num || Num->IsCallback()) return;
    InsertRowsAndColsBy(
        Num, Col, ColCount, Row, RowCount,
        [Num](int32_t FromX, int32_t FromY, int32_t ToX, int32_t ToY) {
            Num->FastPut(ToX, ToY, Num->FastGet(FromX, FromY));
        },
        [Num, FillValue](int32_t X, int32_t Y) { Num->FastPut(X, Y, FillValue); });
}

// ---- Points ----

void InsertDataRows(TZkDataNode* Node, uint16_t Index, uint16_t Count) {
    if (!Node || Index > Node->GetXDim() || Count == 0) return;
    TZkUpdateGuard Bracket(Node);
    const int32_t OldX = Node->GetXDim();
    Node->SetXDim(OldX + Count);
    // If the node did not take the new size, the shift below would write past its last point.
    if (Node->GetXDim() != OldX + Count) return;
    const TCells Cells(Node);
    const int32_t Rows = Node->GetYDim();
    // Backward for the same reason as in InsertRowsAndColsBy: a forward pass would overwrite
    // points still to be moved.
    for (int32_t P = OldX - 1; P >= Index; --P) {
        Node->PutX(P + Count, Node->GetX(P));
        for (int32_t Y = 0; Y < Rows; ++Y) Cells.Move(P, Y, P + Count, Y);
    }
    const TCell Zero{0, "0"};
    for (int32_t P = Index; P < Index + Count; ++P) {
        Node->PutX(P, 0);
        for (int32_t Y = 0; Y < Rows; ++Y) Cells.Put(P, Y, Zero);
    }
}

void DeleteDataRows(TZkDataNode* Node, int32_t Index, int32_t Count) {
    if (!Node || Index < 0 || Index >= Node->GetXDim() || Count <= 0) return;
    const int32_t XDim = Node->GetXDim();
    // Clamping keeps Index + Count within XDim, which also rules out an overflow for a huge Count.
    Count = std::min(Count, XDim - Index);
    TZkUpdateGuard Bracket(Node);
    const TCells Cells(Node);
    const int32_t Rows = Node->GetYDim();
    // Forward order suits a move toward the start. With XDim 6, Index 1 and Count 2, points 3, 4
    // and 5 go to 1, 2 and 3, and the last two points are then cut off.
    for (int32_t P = Index + Count; P < XDim; ++P) {
        Node->PutX(P - Count, Node->GetX(P));
        for (int32_t Y = 0; Y < Rows; ++Y) Cells.Move(P, Y, P - Count, Y);
    }
    Node->SetXDim(XDim - Count);
}

void MoveDataRows(TZkDataNode* Node, int32_t Index, int32_t Rows, int32_t MoveBy) {
    if (!Node || Index < 0 || Index >= Node->GetXDim() || Rows <= 0 || MoveBy == 0) return;
    // Computed in 64 bits because the magnitude of the smallest int32_t does not fit 32 bits, and
    // Index + Rows could overflow as well.
    const int64_t M = std::llabs(int64_t{MoveBy});
    const int64_t End = int64_t{Index} + Rows;  // one past the block
    const bool Fits = MoveBy < 0 ? Index >= M && End <= Node->GetXDim()
                                 : End + M <= Node->GetXDim();
    if (!Fits)
        throw Exception(Format("MoveDataRows: invalid MoveBy with Index=%d, Rows=%d and MoveBy=%d",
                               {Index, Rows, MoveBy}));
    const int32_t Shift = static_cast<int32_t>(M);
    InNotifyBracket(Node, [&] {
        const TCells Cells(Node);
        // Holds the points the block passes over, one row at a time. The range test above bounds
        // Shift by the node's XDim.
        std::vector<TCell> Saved(static_cast<size_t>(Shift));
        for (int32_t Y = 0; Y < Node->GetYDim(); ++Y) {
            if (MoveBy < 0) {
                // With Index 4, Rows 3 and MoveBy -2, points 2 and 3 are saved, points 4 to 6 move
                // to 2 to 4, and the saved ones land at 5 and 6.
                for (int32_t K = 0; K < Shift; ++K) Saved[K] = Cells.Get(Index - Shift + K, Y);
                for (int32_t K = 0; K < Rows; ++K) Cells.Move(Index + K, Y, Index - Shift + K, Y);
                for (int32_t K = 0; K < Shift; ++K) Cells.Put(Index + Rows - Shift + K, Y, Saved[K]);
            } else {
                for (int32_t K = 0; K < Shift; ++K) Saved[K] = Cells.Get(Index + Rows + K, Y);
                // Moving toward the end starts with the block's last point, since the block may
                // overlap its own target.
                for (int32_t K = Rows - 1; K >= 0; --K) Cells.Move(Index + K, Y, Index + K + Shift, Y);
                for (int32_t K = 0; K < Shift; ++K) Cells.Put(Index + K, Y, Saved[K]);
            }
        }
    });
}

// ---- Comparing and copying ----

bool IsDataEqual(const TZkDataNode* A, const TZkDataNode* B) {
    // Two nil nodes do not count as equal either.
    if (!A || !B) return false;
    if (A->GetDataType() != B->GetDataType() || A->GetXDim() != B->GetXDim() ||
        A->GetYDim() != B->GetYDim())
        return false;
    for (int32_t Y = 0; Y < A->GetYDim(); ++Y)
        for (int32_t X = 0; X < A->GetXDim(); ++X)
            if (!SameText(A->GetString(X, Y, ""), B->GetString(X, Y, ""))) return false;
    for (int32_t X = 0; X < A->GetXDim(); ++X)
        if (!SafeSameValue(A->GetX(X), B->GetX(X))) return false;
    for (int32_t Y = 0; Y < A->GetYDim(); ++Y)
        if (!SafeSameValue(A->GetY(Y), B->GetY(Y))) return false;
    return true;
}

void CopyDataNodeCol(const TZkDataNode* Source, TZkDataNode* Dest, int32_t Index) {
    if (!Source || !Dest) return;
    // Everything is read before Dest changes, so Dest may be Source.
    const int32_t XDim = Source->GetXDim();
    const TZkDataType DataType = Source->GetDataType();
    const bool Numeric = NumTypes.Contains(DataType);
    const Extended YValue = Source->GetY(Index);
    std::vector<Extended> XValues;
    std::vector<TCell> Row;
    for (int32_t X = 0; X < XDim; ++X) {
        XValues.push_back(Source->GetX(X));
        TCell Cell;
        if (Numeric)
            Cell.Number = Source->GetExtended(X, Index);
        else
            Cell.Text = Source->GetString(X, Index, "");
        Row.push_back(std::move(Cell));
    }
    // GetUnits counts from 1: X unit, Y unit, data unit. An error raised by any read up to here
    // leaves Dest as it was.
    const std::string Units[3] = {Source->GetUnits(1), Source->GetUnits(2), Source->GetUnits(3)};
    const std::string StringFormat = Source->GetStringFormat();
    InNotifyBracket(Dest, [&] {
        // The structure is set first, so that the axis values and cells below have a place of the
        // right data type.
        Dest->ChangeStruct(XDim, 1, DataType);
        Dest->SetDataUnit(Units[2]);
        Dest->SetXUnit(Units[0]);
        Dest->SetYUnit(Units[1]);
        Dest->SetStringFormat(StringFormat);
        Dest->PutY(0, YValue);
        for (int32_t X = 0; X < XDim; ++X) {
            Dest->PutX(X, XValues[X]);
            if (Numeric)
                Dest->PutExtended(X, 0, Row[X].Number);
            else
                Dest->PutString(X, 0, "", Row[X].Text);
        }
    });
}

TZkDataNode* CopyDataNodeCol(const TZkDataNode* Source, int32_t Index, TZkDataNode* NewOwner,
                             const std::string& NewName) {
    if (!Source) return nullptr;
    // An existing child of that name is reused, and its former content is replaced by the copy.
    TZkDataNode* Dest = ForceNode(NewOwner, NewName.empty() ? Source->GetName() : NewName,
                                  Source->ClassType(), false);
    CopyDataNodeCol(Source, Dest, Index);
    return Dest;
}

}  // namespace lumo
