// Row and column editing: inserting, deleting and moving points, inserting rows and columns,
// extreme values, comparing nodes and copying one row.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkDataEdit.h"
#include "base/zkNumNode.h"
#include "base/zkStringNode.h"

namespace lumo {
namespace {

using test::NodePtr;

constexpr Extended NaN = std::numeric_limits<Extended>::quiet_NaN();
constexpr Extended Inf = std::numeric_limits<Extended>::infinity();
// GetMinMax returns MaxExt as Min and -MaxExt as Max when no cell counts, so Min > Max marks a
// grid without a usable number.
constexpr Extended MaxExt = std::numeric_limits<Extended>::max();

// A numeric node of Rows rows whose cell (x, y) is Cells[y][x] and whose X values are 100 + x.
NodePtr Num(const std::vector<std::vector<Extended>>& Cells, TZkDataType Type = dtExtended) {
    // The width comes from the first row alone, so each further row needs at least as many cells:
    // Cells[Y][X] is read unchecked. An empty list gives a 0 x 0 node.
    const auto XDim = static_cast<int32_t>(Cells.empty() ? 0 : Cells[0].size());
    const auto YDim = static_cast<int32_t>(Cells.size());
    NodePtr Node(TZkNumNode::Create("N", nullptr, XDim, YDim, Type, {}));
    for (int32_t Y = 0; Y < YDim; ++Y) {
        // Y values start at 10 and X values at 100, so in the expected texts an inserted axis
        // entry, which is 0, stands out from one that was only shifted.
        Node->PutY(Y, 10 + Y);
        for (int32_t X = 0; X < XDim; ++X) Node->PutExtended(X, Y, Cells[Y][X]);
    }
    for (int32_t X = 0; X < XDim; ++X) Node->PutX(X, 100 + X);
    return Node;
}

NodePtr Texts(const std::vector<std::string>& Row) {
    NodePtr Node(TZkStringNode::Create("S", nullptr, static_cast<int32_t>(Row.size()), 1, {}));
    for (size_t X = 0; X < Row.size(); ++X) Node->PutString(static_cast<int32_t>(X), 0, Row[X]);
    return Node;
}

// Row Y as texts joined by blanks, and the axis values.
std::string RowText(const TZkDataNode* Node, int32_t Y = 0) {
    // Works for numeric and string nodes alike because each cell is read through GetString; the
    // cells 1, 9, 9 give "1 9 9". A node without columns gives an empty text.
    std::string Text;
    for (int32_t X = 0; X < Node->GetXDim(); ++X)
        Text += (X ? " " : "") + Node->GetString(X, Y, "");
    return Text;
}
std::string XText(const TZkDataNode* Node) {
    // The cast to int cuts off fractions, so this text suits whole axis values only: 102.000001
    // would show as 102.
    std::string Text;
    for (int32_t X = 0; X < Node->GetXDim(); ++X)
        Text += (X ? " " : "") + std::to_string(int(Node->GetX(X)));
    return Text;
}
std::string YText(const TZkDataNode* Node) {
    std::string Text;
    for (int32_t Y = 0; Y < Node->GetYDim(); ++Y)
        Text += (Y ? " " : "") + std::to_string(int(Node->GetY(Y)));
    return Text;
}

class DataEdit : public test::WithLibrary {};

TEST_F(DataEdit, Maxima) {
    struct Case {
        const char* What;
        std::vector<std::vector<Extended>> Cells;
        int32_t Channel;
        Extended X;
        Extended Max;
    };
    // A tie goes to the first maximum: in 1 7 3 7 it is channel 1 with X 101, and the 7 in row 1
    // does not replace it. A row of NaN still reports channel 0 with -MaxExt, while an empty grid
    // reports channel -1, X 0 and a maximum of 1.
    const Case Cases[] = {
        {"first of equal maxima", {{1, 7, 3, 7}, {2, 0, 7, 1}}, 1, 101, 7},
        {"NaN passed over", {{NaN, 2, NaN}}, 1, 101, 2},
        {"all NaN", {{NaN, NaN}}, 0, 100, -MaxExt},
        {"empty", {}, -1, 0, 1},
    };
    for (const Case& C : Cases) {
        NodePtr Node = Num(C.Cells);
        Extended X, Max;
        int32_t Channel;
        GetMaximum(Node.get(), X, Max, Channel);
        EXPECT_EQ(Channel, C.Channel) << C.What;
        EXPECT_EQ(X, C.X) << C.What;
        EXPECT_EQ(Max, C.Max) << C.What;
        // The one-argument form must agree with the full one in each case, including the 1 for an
        // empty grid, which is also its answer for a null node.
        EXPECT_EQ(GetMaximum(Node.get()), C.Max) << C.What;
    }
    EXPECT_EQ(GetMaximum(nullptr), 1);

    Extended Min, Max;
    // Only 3 and -2 may count here. NaN and both infinities are passed over, and so is 1e4000L,
    // which is beyond the range of a double; otherwise Max would not be 3.
    NodePtr Mixed = Num({{3, NaN, -Inf}, {Inf, -2, 1e4000L}});
    GetMinMax(Mixed.get(), Min, Max);
    EXPECT_EQ(Min, -2);
    EXPECT_EQ(Max, 3);
    // The rectangle's corners are inclusive: left 0 to right 0 is one column, top 0 to bottom 1 is
    // two rows. It holds 3 and Inf, so 3 is both minimum and maximum.
    GetMinMax(Mixed.get(), TRect{0, 0, 0, 1}, Min, Max);  // column 0 only
    EXPECT_EQ(Min, 3);
    EXPECT_EQ(Max, 3);
    NodePtr Nothing = Num({{NaN, Inf}});
    GetMinMax(Nothing.get(), Min, Max);
    EXPECT_EQ(Min, MaxExt);
    EXPECT_EQ(Max, -MaxExt);
    GetMinMax(nullptr, Min, Max);
    EXPECT_EQ(Min, MaxExt);
}

TEST_F(DataEdit, InsertsRowsAndColumns) {
    // Both functions must produce the same grid for a numeric node. The arguments are column 1,
    // two columns, row 1, one row and the fill value 9, which turns 3 x 2 into 5 x 3.
    for (bool Fast : {false, true}) {
        NodePtr Node = Num({{1, 2, 3}, {4, 5, 6}});
        if (Fast)
            FastNumInsertRowsAndCols(Node.get(), 1, 2, 1, 1, 9);
        else
            InsertRowsAndCols(Node.get(), 1, 2, 1, 1, 9, "unused");
        ASSERT_EQ(Node->GetXDim(), 5) << Fast;
        ASSERT_EQ(Node->GetYDim(), 3) << Fast;
        EXPECT_EQ(RowText(Node.get(), 0), "1 9 9 2 3") << Fast;
        // The new row is filled over its whole width, also where it crosses the new columns.
        EXPECT_EQ(RowText(Node.get(), 1), "9 9 9 9 9") << Fast;
        EXPECT_EQ(RowText(Node.get(), 2), "4 9 9 5 6") << Fast;
        // Old axis values travel with their points, and the inserted places get 0 rather than the
        // fill value 9.
        EXPECT_EQ(XText(Node.get()), "100 0 0 101 102") << Fast;
        EXPECT_EQ(YText(Node.get()), "10 0 11") << Fast;
    }
    NodePtr End = Num({{1, 2}});
    // An index equal to the width, here 2, is still valid and appends. The row count of 0 leaves
    // the rows alone.
    InsertRowsAndCols(End.get(), 2, 1, 0, 0, 7, "");
    EXPECT_EQ(RowText(End.get()), "1 2 7");

    NodePtr Text = Texts({"a", "b"});
    // A string node takes the text argument as fill and ignores the number 7.
    InsertRowsAndCols(Text.get(), 0, 1, 0, 0, 7, "new");
    EXPECT_EQ(RowText(Text.get()), "new a b");
    FastNumInsertRowsAndCols(Text.get(), 0, 1, 0, 0, 7);  // no numeric node: nothing
    EXPECT_EQ(Text->GetXDim(), 3);

    // Nothing at all, not even a notification, for counts of 0 or a place past the grid.
    NodePtr Same = Num({{1, 2}});
    test::Log Heard;
    test::Recorder Rec{&Heard, "N"};
    Rec.Listen(Same.get());
    InsertRowsAndCols(Same.get(), 0, 0, 0, 0, 0, "");
    // With a width of 2 the last valid place is 2, the append position, so 3 is refused.
    InsertRowsAndCols(Same.get(), 3, 1, 0, 0, 0, "");
    InsertDataRows(Same.get(), 3, 1);
    EXPECT_TRUE(Heard.empty());
    // Rec and Heard are declared after Same and so are destroyed before it. Both procs must come
    // off first, or freeing the node would call a recorder that no longer exists.
    Same->DelNotifyProc(Rec.DataProc());
    Same->DelNotifyProc(Rec.OwnerProc());
}

TEST_F(DataEdit, InsertsAndDeletesPoints) {
    NodePtr Node = Num({{1, 2, 3}, {4, 5, 6}});
    // Points are inserted into every row at once, filled with 0, and their X values are 0 too.
    InsertDataRows(Node.get(), 0, 2);
    EXPECT_EQ(RowText(Node.get(), 0), "0 0 1 2 3");
    EXPECT_EQ(RowText(Node.get(), 1), "0 0 4 5 6");
    EXPECT_EQ(XText(Node.get()), "0 0 100 101 102");

    // Index 1 and count 2 take the second 0 and the 1 out of "0 0 1 2 3", leaving "0 2 3".
    DeleteDataRows(Node.get(), 1, 2);
    EXPECT_EQ(RowText(Node.get(), 0), "0 2 3");
    EXPECT_EQ(XText(Node.get()), "0 101 102");
    // The count is cut to what follows the index: of three points, those at 1 and 2 go and one
    // stays.
    DeleteDataRows(Node.get(), 1, 50);  // as many as there are
    EXPECT_EQ(RowText(Node.get(), 1), "0");
    // With one point left, index 1 is already past the end; it and a negative index change
    // nothing.
    DeleteDataRows(Node.get(), 1, 1);
    DeleteDataRows(Node.get(), -1, 1);
    EXPECT_EQ(Node->GetXDim(), 1);

    NodePtr Text = Texts({"a", "b"});
    InsertDataRows(Text.get(), 1, 1);
    // In a string node the new cell reads "0", not an empty text.
    EXPECT_EQ(RowText(Text.get()), "a 0 b");
}

TEST_F(DataEdit, MovesBlocksOfPoints) {
    struct Case {
        int32_t Index, Rows, MoveBy;
        const char* Order;
    };
    // With ten points, both the block and its target must fit. Moving 5 6 7 by -2 puts the block
    // at index 3 and slides 3 4 behind it. A target of -1 ({1, 2, -2}) or an end of 8 + 3 = 11
    // ({5, 3, 3}) raises, marked by a null Order. An index of 10 lies past the last point and is
    // ignored without an exception.
    const Case Cases[] = {
        {5, 3, -2, "0 1 2 5 6 7 3 4 8 9"},
        {5, 3, 2, "0 1 2 3 4 8 9 5 6 7"},
        {0, 1, 9, "1 2 3 4 5 6 7 8 9 0"},
        {9, 1, -9, "9 0 1 2 3 4 5 6 7 8"},
        {5, 3, 0, "0 1 2 3 4 5 6 7 8 9"},
        {10, 1, -1, "0 1 2 3 4 5 6 7 8 9"},
        {1, 2, -2, nullptr},
        {5, 3, 3, nullptr},
        {8, 3, -1, nullptr},  // the block itself leaves the grid
    };
    for (const Case& C : Cases) {
        std::vector<Extended> Row;
        // Each cell holds its own starting index, so a result row reads directly as the new order.
        for (int I = 0; I < 10; ++I) Row.push_back(I);
        NodePtr Node = Num({Row, Row});
        if (!C.Order) {
            try {
                MoveDataRows(Node.get(), C.Index, C.Rows, C.MoveBy);
                // Reached only when the call did not throw, so a missing exception cannot pass
                // unnoticed.
                ADD_FAILURE() << C.Index << " " << C.MoveBy;
            } catch (const Exception& E) {
                EXPECT_EQ(std::string(E.what()),
                          "MoveDataRows: invalid MoveBy with Index=" + std::to_string(C.Index) +
                              ", Rows=" + std::to_string(C.Rows) +
                              " and MoveBy=" + std::to_string(C.MoveBy));
            }
            // A refused move must leave the data untouched, not half moved.
            EXPECT_EQ(RowText(Node.get()), "0 1 2 3 4 5 6 7 8 9");
            continue;
        }
        MoveDataRows(Node.get(), C.Index, C.Rows, C.MoveBy);
        EXPECT_EQ(RowText(Node.get(), 0), C.Order) << C.Index << " " << C.MoveBy;
        EXPECT_EQ(RowText(Node.get(), 1), C.Order) << C.Index << " " << C.MoveBy;
        EXPECT_EQ(Node->GetX(0), 100);  // X values stay
    }
    NodePtr Text = Texts({"a", "b", "c"});
    MoveDataRows(Text.get(), 2, 1, -2);
    EXPECT_EQ(RowText(Text.get()), "c a b");
}

TEST_F(DataEdit, ComparesData) {
    NodePtr A = Num({{1.23456, 2, 3}, {4, 5, 6}});
    // The first cells differ by 0.00003 and still count as equal, so the comparison has a
    // tolerance and is not bit by bit.
    NodePtr Close = Num({{1.23459, 2, 3}, {4, 5, 6}});
    EXPECT_TRUE(IsDataEqual(A.get(), Close.get()));
    // One cell of the last row is changed in each column in turn, so a comparison that skipped the
    // last row or an edge column would fail here.
    for (int32_t X = 0; X < 3; ++X) {
        NodePtr Other = Num({{1.23456, 2, 3}, {4, 5, 6}});
        Other->PutExtended(X, 1, 99);
        EXPECT_FALSE(IsDataEqual(A.get(), Other.get())) << X;
    }
    NodePtr Axis = Num({{1.23456, 2, 3}, {4, 5, 6}});
    // Axis values belong to the comparison: 103 against 102 makes the nodes differ, while a
    // difference of 0.000001 is within tolerance.
    Axis->PutX(2, 103);
    EXPECT_FALSE(IsDataEqual(A.get(), Axis.get()));
    Axis->PutX(2, 102.000001L);
    EXPECT_TRUE(IsDataEqual(A.get(), Axis.get()));
    // The same numbers stored under another data type do not count as equal.
    NodePtr Typed = Num({{1.23456, 2, 3}, {4, 5, 6}}, dtDouble);
    EXPECT_FALSE(IsDataEqual(A.get(), Typed.get()));
    // Texts are compared without regard to case.
    EXPECT_TRUE(IsDataEqual(Texts({"Ab"}).get(), Texts({"aB"}).get()));
    EXPECT_FALSE(IsDataEqual(A.get(), nullptr));
}

TEST_F(DataEdit, CopiesOneRow) {
    NodePtr Source = Num({{1, 2, 3}, {4, 5, 6}});
    Source->SetXUnit("nm");
    Source->SetDataUnit("W");
    Source->SetStringFormat("%.1f");
    NodePtr Owner(TZkDataNode::Create("Owner", nullptr, {}));
    // The empty name makes the copy take the name of its source, "N".
    TZkDataNode* Copy = CopyDataNodeCol(Source.get(), 1, Owner.get(), "");
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Copy->GetName(), "N");
    EXPECT_EQ(Copy->ClassType(), TZkNumNode::StaticClass());
    EXPECT_EQ(Copy->GetYDim(), 1);
    EXPECT_EQ(RowText(Copy), "4 5 6");
    EXPECT_EQ(XText(Copy), "100 101 102");
    // Row 1 of the source becomes row 0 of the copy and brings its own Y value, 10 + 1 = 11.
    EXPECT_EQ(Copy->GetY(0), 11);
    EXPECT_EQ(Copy->GetUnits(1), "nm");
    EXPECT_EQ(Copy->GetUnits(3), "W");
    EXPECT_EQ(Copy->GetStringFormat(), "%.1f");

    // Source and target are one node here, so row 1 must survive the shrinking of the grid to a
    // single row.
    CopyDataNodeCol(Source.get(), Source.get(), 1);  // onto itself
    EXPECT_EQ(Source->GetYDim(), 1);
    EXPECT_EQ(RowText(Source.get()), "4 5 6");
    // The temporary source node lives until the end of the full expression, long enough for the
    // copy to be made and read.
    EXPECT_EQ(CopyDataNodeCol(Texts({"a", "b"}).get(), 0, Owner.get(), "T")->GetString(1, 0, ""), "b");
}

}  // namespace
}  // namespace lumo
