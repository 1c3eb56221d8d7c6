#pragma once
// Curve arithmetic of the data utilities: a curve is one row of a data node over the node's
// X-axis values, straight between points (ResampleXPrim). Means, integrals and products of
// curves; cutting two curves into one; smoothing, resampling on an even grid, dividing by a
// transmission curve and forcing the ends of the X axis. X values count as the same when
// SafeSameValue says so.

#include <cstdint>
#include <string>

#include "rtl/Extended.h"
#include "rtl/Set.h"
#include "base/zkData.h"

namespace lumo {

// ---- Integrals and products --------------------------------------------------------------

// The mean of row Row over the interval of width Width centred on X, clamped to the node's X
// range: the trapezoid mean when channels lie inside, the cell when the only channel inside
// sits at X, else the mean of the values at both ends; 0 for an interval clamped to nothing
// and for a nil node; NaN for a NaN X or Width.
Extended GetIntegralPart(const TZkDataNode* Node, Extended X, Extended Width, int32_t Row);
// The exact integral of the product of row 0 of A and row 0 of B (both piecewise linear) over
// their common X range; 0 without overlap, for a nil node or one without cells.
Extended WeighedIntegral(const TZkDataNode* A, const TZkDataNode* B);
// Fills row 0 of Dest with A x B at every X value of either node inside their common range, in
// an update bracket. A nil Dest becomes a new numeric node "Dest" under MainRoot. Raises
// "No overlapping range in RangeMultiply (%s * %s)!" when the ranges do not meet. Nothing for
// a nil A or B.
void RangeMultiply(const TZkDataNode* A, const TZkDataNode* B, TZkDataNode*& Dest);
// Samples Factor x max(mean of A over the step, MinValue) x B on the grid Start, Start + Step
// ... (1 + (Stop - Start) / Step points, rounded) into row 0 of Dest and returns the trapezoid
// integral. 0, Dest untouched, for a missing or empty A or B, a nil Dest, a zero step or a
// point count below 1.
Extended SimpleMultiplyAndIntegrate(const TZkDataNode* A, const TZkDataNode* B, TZkDataNode* Dest,
                                    Extended MinValue, Extended Factor, Extended Start, Extended Stop,
                                    Extended Step);
// The trapezoid integral of row 0 from the first channel at or after Start up to Stop. Start
// and Stop come back ordered and clamped to the axis, a Stop of 0 meaning the last X value.
Extended DeltaIIntegral(const TZkDataNode* Node, Extended& Start, Extended& Stop);

// ---- Cutting two curves into one ---------------------------------------------------------

enum TCutOption : uint8_t { coMatch, coMatchMultiply, coAlignCurve2, coIgnoreStep, coAssignUnits };
using TCutOptions = Set<TCutOption>;

// Curve1 from Start up to CutPosition joined to Curve2 from there up to Stop, in one row of the
// numeric node ForceNode(Owner, ResultName or "CutData"), attributes {dnaSystem}, Curve1's data
// type. Without coIgnoreStep the result has the grid Start + k x Step, each point the mean of
// its curve over the step (FillValue outside the curve); with it, the curves' own channels.
// coMatch matches the parts at the cut by an offset or (coMatchMultiply) a factor, moving
// Curve2 or (coAlignCurve2) Curve1, using the means over MatchPoints channels on either side
// of the cut, or the values at the cut when that window would leave a curve. Units come from
// Curve2, or from Curve1 with coAssignUnits. nil when a curve is nil. Raises, before anything
// is made, "Error: Cutposition (%g nm) is outside range (%g..%g nm)!" and, without
// coIgnoreStep, "Error: Step (%g nm) must be > 0!" for a step not above 1e-16 or a bound that
// is not finite.
TZkDataNode* CutData(TZkDataNode* Owner, const TZkDataNode* Curve1, const TZkDataNode* Curve2,
                     TCutOptions Options, int32_t MatchPoints, std::string ResultName,
                     Extended CutPosition, Extended Start, Extended Stop, Extended Step, int32_t Row1,
                     int32_t Row2, Extended FillValue);

// ---- Smoothing, resampling and range forcing ---------------------------------------------

// A copy of Source (structure and cells, no children) called "<name>Avg<2N + 1>" under NewOwner
// whose row Row is the moving average over N points on either side, the window shrinking at
// both ends. nil for a nil Source, N below 0 or a copy that could not be made.
TZkDataNode* SmoothAveraging(TZkDataNode* Source, TZkDataNode* NewOwner, int32_t N, int32_t Row);
// The same called "<name>SavGol_n<2N + 1>_k<Order>", row Row smoothed by a Savitzky-Golay filter
// of the polynomial order Order over 2N + 1 points (terms beyond the ends left out, not
// rescaled). Raises "SmoothSavitskyGolay: Window %d too big (must be <=50, i.e.
// LeftRightPixels parameter <=24)" before anything is made; "Bad args in savgol." for an Order
// above 6 or 2N leaves the unsmoothed copy.
TZkDataNode* SmoothSavitskyGolay(TZkDataNode* Source, TZkDataNode* NewOwner, int32_t N, int32_t Order,
                                 int32_t Row);
// Gives Dest the grid Start, Start + Step ... (the last point dropped when it lies beyond
// Source's last X value) and fills every row with Source's means over the steps. Raises, before
// any change, "ResampleNode: Source and Dest cannot be equal!", "ResampleNode: Start cannot be
// bigger than Stop!" and "ResampleNode: Step must be bigger than 0!"; a Source without columns
// raises its range error. Nothing when a node is nil.
void ResampleNode(const TZkDataNode* Source, TZkDataNode* Dest, Extended Start, Extended Stop, Extended Step);
// Divides row 0 of Node point by point by row 0 of Transmission at the point's X value; where
// the transmission is 0 (|t| <= 1e-16) the point is multiplied by 1e38 instead.
void ConvoluteTransmission(TZkDataNode* Node, const TZkDataNode* Transmission);
// Makes Node's X axis begin at Start and end at Stop, in an update bracket: an end beyond the
// bound is cut, its new end point holding row 0's value interpolated there; an end short of it
// gets two points with Value in row 0 (0.001 from the old end, then the bound). A node without
// points gets the two points Start and Stop.
void ForceRange(TZkDataNode* Node, Extended Start, Extended Stop, Extended Value);

}  // namespace lumo
