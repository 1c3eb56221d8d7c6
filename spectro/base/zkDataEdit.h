#pragma once
// Row and column editing of a data node's cell grid from outside: inserting, deleting and moving
// points, inserting rows and columns, copying one row into a node of its own, comparing nodes
// and finding extreme values. A point is one X position (one column, across all rows).
//
// The routines go through the node's virtual cell interface, so they serve numeric and string
// nodes alike: numeric data types through the 80-bit float cells, dtString and dtUnknown through
// the texts with an empty format. Arguments outside the limits given change nothing; a cell
// outside the grid raises the node's range error, and an open update bracket is still closed.

#include <cstdint>
#include <string>

#include "rtl/Extended.h"
#include "rtl/Rect.h"
#include "base/zkData.h"

namespace lumo {

// The largest cell that is not NaN (the first of equal ones), scanned column by column; Channel
// is its column and X that column's axis value. All NaN: Channel 0 and Max the most negative
// Extended. A nil node or one without cells: Channel -1, X 0, Max 1.
void GetMaximum(const TZkDataNode* Node, Extended& X, Extended& Max, int32_t& Channel);
Extended GetMaximum(const TZkDataNode* Node);
// The smallest and largest cells of Rect (first and last column in Left and Right, first and last
// row in Top and Bottom) that are neither NaN nor infinite as doubles. Without such cells (or a
// node) Min is the largest Extended and Max its negative.
void GetMinMax(const TZkDataNode* Node, const TRect& Rect, Extended& Min, Extended& Max);
void GetMinMax(const TZkDataNode* Node, Extended& Min, Extended& Max);

// Inserts ColCount columns before column Col and RowCount rows before row Row, with axis values
// 0 and FillValue (numeric) or FillText (texts) in the new cells. Nothing for Col > XDim,
// Row > YDim, both counts 0, or a node whose structure does not change.
void InsertRowsAndCols(TZkDataNode* Node, uint16_t Col, uint16_t ColCount, uint16_t Row,
                       uint16_t RowCount, Extended FillValue, const std::string& FillText);
// InsertRowsAndCols for a numeric node with cells of its own, moving cells without notification
// or range test; nothing for other nodes.
void FastNumInsertRowsAndCols(TZkDataNode* Node, uint16_t Col, uint16_t ColCount, uint16_t Row,
                              uint16_t RowCount, Extended FillValue);

// Inserts Count points before point Index, with X 0 and cells 0 (texts "0"). Nothing for
// Index > XDim or Count 0.
void InsertDataRows(TZkDataNode* Node, uint16_t Index, uint16_t Count);
// Deletes the Count points from Index on (at most those up to the last). Nothing for an Index
// outside the points or Count <= 0.
void DeleteDataRows(TZkDataNode* Node, int32_t Index, int32_t Count);
// Moves the cells of the Rows points from Index by MoveBy points (negative toward the start);
// the points passed over take the place the block leaves, and the X values stay. Nothing for an
// Index outside the points, Rows <= 0 or MoveBy 0; a block that would leave the grid raises
// "MoveDataRows: invalid MoveBy with Index=%d, Rows=%d and MoveBy=%d" before anything moves.
void MoveDataRows(TZkDataNode* Node, int32_t Index, int32_t Rows, int32_t MoveBy);

// Equal data types and dimensions, cells equal as texts with an empty format (letter case
// ignored; numbers to 4 significant digits) and axis values the same by SafeSameValue.
bool IsDataEqual(const TZkDataNode* A, const TZkDataNode* B);

// Dest becomes one row: row Index of Source with its Y value, the X values, units, format and
// data type. Dest may be Source.
void CopyDataNodeCol(const TZkDataNode* Source, TZkDataNode* Dest, int32_t Index);
// Into the child NewName (Source's name when empty) of NewOwner, made with Source's class when
// there is none; returns it.
TZkDataNode* CopyDataNodeCol(const TZkDataNode* Source, int32_t Index, TZkDataNode* NewOwner,
                             const std::string& NewName);

}  // namespace lumo
