/*
 * Works on curves kept in data nodes, where a channel index maps to an X value and each row holds
 * values: integrals, products, splicing, smoothing, resampling and forced ranges. Two helpers
 * carry much of it. MergeAxes joins two X axes for WeighedIntegral and RangeMultiply, and
 * GetIntegralPart gives the mean over a window around X for the routines that write onto a regular
 * grid. No state is kept between calls, so results depend on the nodes and arguments alone. The
 * algorithms rely on X ascending with the channel index.
 */
#include "base/zkDataCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "base/zkDataEdit.h"
#include "base/zkDataTree.h"
#include "base/zkDataUtil.h"
#include "base/zkNumNode.h"
#include "base/zkNumRep.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

// Zero in the library's sense.
constexpr Extended ZeroLimit = 1e-16L;
// The current X of a node whose channels are used up in a merge walk.
constexpr Extended PastTheEnd = 1.7E+308L;

int32_t Channel(const TZkDataNode* Node, Extended X, Extended& Delta) { return Node->CalibXToChannel(X, Delta); }

int32_t Channel(const TZkDataNode* Node, Extended X) {
    Extended Delta;
    return Node->CalibXToChannel(X, Delta);
}

// Gives -1 for a node without columns, so callers that pass the result to GetX need at least one
// column or must accept what GetX(-1) does.
int32_t LastChannel(const TZkDataNode* Node) { return Node->GetXDim() - 1; }

bool HasCells(const TZkDataNode* Node) { return Node && Node->GetXDim() > 0 && Node->GetYDim() > 0; }

// A point count for ChangeStruct; one that does not fit becomes -1, which it refuses.
int32_t PointCount(int64_t Count) {
    // The range is tested before the cast, because a count such as 3000000000 would otherwise turn
    // into some unrelated 32-bit number.
    return Count >= 0 && Count <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(Count) : -1;
}

// The merged X values of A and B inside their common range [Lo, Hi], each once, ascending
// as the axes ascend. Empty when the range is empty.
struct TMergedAxis {
    // Lo is the larger of the two first X values and Hi the smaller of the two last ones, so Lo >
    // Hi means that the curves do not overlap.
    Extended Lo = 0, Hi = 0;
    std::vector<Extended> X;
};

// The first channel at or beyond X (one past the last when X lies beyond the axis).
int32_t FirstChannelFrom(const TZkDataNode* Node, Extended X) {
    Extended Delta;
    int32_t I = Channel(Node, X, Delta);
    // A positive Delta means that X lies past the channel found, so the next one is the first at
    // or beyond X. The clamp to 0 below covers a lookup that gives a negative channel.
    if (Delta > 0) ++I;
    return std::max(I, 0);
}

// Walks both axes with one index each. Both nodes need at least one column, since GetX(0) is read
// at once. With A at 1, 2, 4 and B at 2, 3, 5 the range is 2 to 4: the shared 2 is taken from
// both, then 3 from B and 4 from A, and the final 5 is dropped by the range test.
TMergedAxis MergeAxes(const TZkDataNode* A, const TZkDataNode* B) {
    TMergedAxis M;
    M.Lo = std::max(A->GetX(0), B->GetX(0));
    M.Hi = std::min(A->GetX(LastChannel(A)), B->GetX(LastChannel(B)));
    int32_t IA = FirstChannelFrom(A, M.Lo), IB = FirstChannelFrom(B, M.Lo);
    const int32_t LastA = LastChannel(A), LastB = LastChannel(B);
    auto XOf = [](const TZkDataNode* Node, int32_t I, int32_t Last) { return I > Last ? PastTheEnd : Node->GetX(I); };
    Extended XA = XOf(A, IA, LastA), XB = XOf(B, IB, LastB);
    // The range test is done in double, so an X that differs from a limit only beyond double
    // precision still counts as inside.
    const double Lo = static_cast<double>(M.Lo), Hi = static_cast<double>(M.Hi);
    while (IA <= LastA || IB <= LastB) {
        // The node with the smaller X supplies it; a used-up node (or a NaN) never does.
        const bool TakeA = IA <= LastA && (IB > LastB || !(XB < XA));
        // On equal X both flags are true and both indexes advance, which is what keeps a shared X
        // from appearing twice. At least one flag is true on each pass, so the loop always moves
        // on.
        const bool TakeB = IB <= LastB && (IA > LastA || XB <= XA);
        const Extended X = TakeA ? XA : XB;
        if (TakeA) XA = XOf(A, ++IA, LastA);
        if (TakeB) XB = XOf(B, ++IB, LastB);
        const double D = static_cast<double>(X);
        // A NaN fails both comparisons and is left out here.
        if (Lo <= D && D <= Hi) M.X.push_back(X);
    }
    return M;
}

// Match factor Dividend / Divisor as a magnitude; false when the divisor is zero or the
// quotient is not finite.
bool MatchFactor(Extended Dividend, Extended Divisor, Extended& Factor) {
    // Factor is not written on either failure exit, so the caller's starting value survives.
    if (Divisor == 0) return false;
    const Extended Q = std::fabs(Dividend / Divisor);
    if (!std::isfinite(Q)) return false;
    Factor = Q;
    return true;
}

void AssignUnits(TZkDataNode* Dest, const TZkDataNode* Source) {
    Dest->SetDataUnit(Source->GetUnits(3));
    Dest->SetXUnit(Source->GetUnits(1));
    Dest->SetYUnit(Source->GetUnits(2));
}

}  // namespace

// ---- Integrals and products ----------------------------------------------------------------

Extended GetIntegralPart(const TZkDataNode* Node, Extended X, Extended Width, int32_t Row) {
    // Returns the mean of the row over the window of the given Width centred on X, not the area.
    // With values 0, 10, 20, 30 at X 0 to 3, X = 1.5 and Width = 2, the window is 0.5 to 2.5. If
    // the edges resample to 5 and 25, the trapezoids are 3.75, 15 and 11.25; their sum 30 over a
    // width of 2 gives 15.
    if (!Node) return 0;
    const double First = static_cast<double>(Node->GetX(0));
    const double Last = static_cast<double>(Node->GetX(LastChannel(Node)));
    Extended A = X - Width / 2;
    Extended B = A + Width;
    // Must come before the clamps: NaN compares false with both limits, so std::clamp would hand
    // it on to the channel lookup.
    if (std::isnan(A) || std::isnan(B)) return std::numeric_limits<Extended>::quiet_NaN();
    // std::clamp requires First <= Last, so this is one of the places that need an ascending axis.
    A = std::clamp(static_cast<double>(A), First, Last);
    B = std::clamp(static_cast<double>(B), First, Last);
    // A window wholly outside the axis has both edges clamped to the same end and gives 0, as does
    // a node with a single column.
    if (SafeSameValue(A, B)) return 0;

    int32_t I = Channel(Node, A);  // then the first channel at or after A
    if (A > Node->GetX(I)) ++I;
    int32_t J = Channel(Node, B);  // then the last channel at or before B
    if (B < Node->GetX(J)) --J;

    if (J > I) {
        Extended S = (Node->ResampleXPrim(A, Row) + Node->GetExtended(I, Row)) / 2 * (Node->GetX(I) - A);
        S += (Node->GetExtended(J, Row) + Node->ResampleXPrim(B, Row)) / 2 * (B - Node->GetX(J));
        for (int32_t K = I; K < J; ++K)
            S += (Node->GetExtended(K, Row) + Node->GetExtended(K + 1, Row)) / 2 * (Node->GetX(K + 1) - Node->GetX(K));
        // Divides by the clipped width, so near the ends of the axis the mean covers only the part
        // where the curve has data.
        return S / (B - A);
    }
    // When the only channel in the window sits at X itself, its value is returned unsmoothed. This
    // is the usual case when Width equals the channel spacing and X falls on a channel.
    if (I == J && SafeSameValue(Node->GetX(I), X)) return Node->GetExtended(I, Row);
    // Reached with no channel inside the window, or with a single one off centre: the mean of the
    // two edge values stands in for the integral.
    return (Node->ResampleXPrim(A, Row) + Node->ResampleXPrim(B, Row)) / 2;
}

// Integral of the product of row 0 of both curves over their common range. It returns 0 when a
// node has no cells or when fewer than two merged points remain.
Extended WeighedIntegral(const TZkDataNode* A, const TZkDataNode* B) {
    if (!HasCells(A) || !HasCells(B)) return 0;
    const TMergedAxis M = MergeAxes(A, B);
    if (M.X.size() < 2) return 0;
    Extended Sum = 0;
    Extended X0 = M.X[0], A0 = A->ResampleXPrim(X0, 0), B0 = B->ResampleXPrim(X0, 0);
    for (size_t I = 1; I < M.X.size(); ++I) {
        const Extended X1 = M.X[I], A1 = A->ResampleXPrim(X1, 0), B1 = B->ResampleXPrim(X1, 0);
        // This is six times the exact integral of a product of two straight lines over the
        // segment; the division by 6 follows after the loop. If both curves rise from 0 to 1 over
        // a width of 1, the bracket is 2 and the result 1/3, where a trapezoid over the products
        // would give 1/2.
        Sum += (X1 - X0) * (2 * A0 * B0 + A1 * B0 + A0 * B1 + 2 * A1 * B1);
        X0 = X1, A0 = A1, B0 = B1;
    }
    return Sum / 6;
}

// Writes the product of row 0 of both curves onto their merged axis. A null Dest is replaced by a
// new node under MainRoot, which the caller receives through the reference.
void RangeMultiply(const TZkDataNode* A, const TZkDataNode* B, TZkDataNode*& Dest) {
    if (!A || !B) return;
    // The sum of both column counts is an upper bound for the merged axis; the surplus is cut off
    // at the end by SetXDim(K).
    const int32_t XDim = PointCount(int64_t{A->GetXDim()} + B->GetXDim());
    if (!Dest)
        Dest = TZkNumNode::Create("Dest", MainRoot, XDim, A->GetYDim(), A->GetDataType(), {});
    else
        Dest->ChangeStruct(XDim, A->GetYDim(), A->GetDataType());
    InNotifyBracket(Dest, [&] {
        // The column counts are tested first because the GetX calls after them, and MergeAxes
        // later, need a first and a last channel.
        const bool Overlap = A->GetXDim() > 0 && B->GetXDim() > 0 &&
                             std::max(A->GetX(0), B->GetX(0)) <= std::min(A->GetX(LastChannel(A)), B->GetX(LastChannel(B)));
        if (!Overlap)
            throw Exception(Format("No overlapping range in RangeMultiply (%s * %s)!", {A->GetName(), B->GetName()}));
        int32_t K = 0;
        // The loop binds to a member of the returned temporary, which keeps the whole temporary
        // alive until the loop ends. Going through a function that returns a reference to the
        // vector would not extend its life in the same way.
        for (const Extended X : MergeAxes(A, B).X) {
            Dest->PutX(K, X);
            Dest->PutExtended(K, 0, A->ResampleXPrim(X, 0) * B->ResampleXPrim(X, 0));
            ++K;
        }
        Dest->SetXDim(K);
    });
}

Extended SimpleMultiplyAndIntegrate(const TZkDataNode* A, const TZkDataNode* B, TZkDataNode* Dest,
                                    Extended MinValue, Extended Factor, Extended Start, Extended Stop,
                                    Extended Step) {
    // The negated comparison also rejects a NaN Step. A negative Step is accepted and gives a
    // positive count when Stop lies below Start.
    if (!A || !B || A->IsEmpty() || B->IsEmpty() || !Dest || !(std::fabs(Step) > ZeroLimit)) return 0;
    // Rounding absorbs small errors in the quotient: 400 to 700 in steps of 10 gives 31 points
    // even if the division yields slightly less than 30.
    const int64_t Count = Round(1 + (Stop - Start) / Step);  // NaN gives the indefinite value
    if (Count <= 0) return 0;
    const int32_t Points = PointCount(Count);

    Extended Sum = 0;
    InNotifyBracket(Dest, [&] {
        Dest->ChangeStruct(Points, std::max(Dest->GetYDim(), 1), A->GetDataType());
        for (int32_t I = 0; I < Points; ++I) {
            const Extended X = Start + Step * I;
            Dest->PutX(I, X);
            // A is averaged over one step around X, so neighbouring windows join without gaps, and
            // the mean is then raised to at least MinValue. B is only sampled at X.
            const Extended Mean = std::max(GetIntegralPart(A, X, Step, 0), MinValue);
            const Extended V = Factor * Mean * B->ResampleXPrim(X, 0);
            Dest->PutExtended(I, 0, V);
            // Trapezoid rule on an even grid: the first and last points count half, and the common
            // Step is multiplied in once at the return.
            Sum += (I == 0 || I == Points - 1) ? V / 2 : V;
        }
    });
    return Sum * Step;
}

// Trapezoid integral of row 0. Start and Stop are in-out: the caller gets back the ordered and
// clipped limits, and a Stop of 0 stands for the end of the axis.
Extended DeltaIIntegral(const TZkDataNode* Node, Extended& Start, Extended& Stop) {
    if (!Node || Node->GetXDim() == 0) return 0;
    const int32_t Last = LastChannel(Node);
    if (Stop == 0) Stop = Node->GetX(Last);  // before ordering, or a Stop of 0 would become Start
    Normalize(Start, Stop);
    if (Start < Node->GetX(0)) Start = Node->GetX(0);
    // The inner max handles a Start beyond the axis: with data up to 700, Start 800 and Stop 900,
    // Stop becomes 800, equals Start, and the result is 0.
    Stop = std::min(Stop, std::max(Start, Node->GetX(Last)));
    if (Start == Stop) return 0;
    if (std::isnan(Start) || std::isnan(Stop)) return std::numeric_limits<Extended>::quiet_NaN();

    // The lookup gives only a starting guess; the loop below moves it up to the first channel at
    // or after Start, so the sum begins on a whole channel.
    int32_t I1 = std::max(Channel(Node, Start), 0);
    while (Node->GetX(I1) < Start && I1 + 1 < Node->GetXDim()) ++I1;
    int32_t I2 = std::max(Channel(Node, Stop), 0);
    while (I2 > 0 && Node->GetX(I2) > Stop) --I2;

    Extended Sum = 0;
    for (int32_t K = I1; K <= I2 && K < Last; ++K) {  // the last channel alone adds nothing
        const Extended X0 = Node->GetX(K), Y0 = Node->GetExtended(K, 0);
        Extended X1 = Node->GetX(K + 1), Y1 = Node->GetExtended(K + 1, 0);
        if (X1 > Stop) {  // the segment ends at Stop
            // Linear interpolation at Stop. From (10, 4) to (12, 8) with Stop = 11, Y1 becomes 6
            // and the segment adds 5. The SafeSameValue test avoids dividing by a segment of zero
            // width.
            Y1 = SafeSameValue(X0, X1) ? 0 : Y0 + (Stop - X0) / (X1 - X0) * (Y1 - Y0);
            X1 = Stop;
        }
        Sum += (Y0 + Y1) / 2 * (X1 - X0);
    }
    return Sum;
}

// ---- Cutting two curves into one -------------------------------------------------------------

TZkDataNode* CutData(TZkDataNode* Owner, const TZkDataNode* Curve1, const TZkDataNode* Curve2,
                     TCutOptions Options, int32_t MatchPoints, std::string ResultName,
                     Extended CutPosition, Extended Start, Extended Stop, Extended Step, int32_t Row1,
                     int32_t Row2, Extended FillValue) {
    if (ResultName.empty()) ResultName = "CutData";
    if (!Curve1 || !Curve2) return nullptr;
    // Compared in double, so a CutPosition that matches a limit except for extended-precision
    // rounding is accepted.
    if (static_cast<double>(CutPosition) < static_cast<double>(Start) ||
        static_cast<double>(CutPosition) > static_cast<double>(Stop))
        throw Exception(Format("Error: Cutposition (%g nm) is outside range (%g..%g nm)!", {CutPosition, Start, Stop}));

    // Chooses between two ways to build the axis: the curves' own channels, or an even grid from
    // Start in steps of Step. Step is ignored in the first case.
    const bool OwnChannels = Options.Contains(coIgnoreStep);
    const int32_t M1 = Curve1->GetXDim(), M2 = Curve2->GetXDim();
    int64_t Count;
    int32_t A1 = 0, B1 = -1, A2 = 0, B2 = -1;  // channel ranges of the two parts (own channels)
    if (!OwnChannels) {
        // A zero step would never end the grid, a tiny or negative one gives no usable count.
        if (!(Step > ZeroLimit) || !std::isfinite(Start) || !std::isfinite(Stop) || !std::isfinite(CutPosition) ||
            !std::isfinite(Step))
            throw Exception(Format("Error: Step (%g nm) must be > 0!", {Step}));
        // Truncation keeps the grid from passing Stop: 0 to 10 in steps of 3 gives four points, 0,
        // 3, 6 and 9.
        Count = Trunc((Stop - Start) / Step) + 1;
    } else {
        A1 = std::max(Channel(Curve1, Start), 0);
        B1 = std::min(Channel(Curve1, CutPosition), M1 - 1);
        B2 = std::min(Channel(Curve2, Stop), M2 - 1);
        // Takes one more channel when Stop lies past the one found, so the second part reaches
        // Stop where Curve2 has data, and its last X may exceed Stop.
        if (B2 >= 0 && Stop > Curve2->GetX(B2) && B2 < M2 - 1) ++B2;
        A2 = std::max(Channel(Curve2, CutPosition), 0);
        if (B1 >= 0 && M2 > 0) {  // the second part starts strictly beyond the last X of the first
            while (A2 < M2 - 1 && Curve2->GetX(A2) <= Curve1->GetX(B1)) ++A2;
            if (Curve2->GetX(A2) <= Curve1->GetX(B1)) A2 = M2;  // nothing of Curve2 lies beyond
        }
        // Each part is clamped by itself, so an empty range such as A1 = 5, B1 = 3 counts as 0 and
        // does not reduce the other part. The copy loops below skip such a range in the same way.
        Count = std::max(B1 - A1 + 1, 0) + std::max(B2 - A2 + 1, 0);
    }
    const int32_t Points = PointCount(Count);

    // The range and step checks stand before this line, so bad arguments raise before the result
    // node is touched.
    TZkDataNode* Result = ForceNode(Owner, ResultName, TZkNumNode::StaticClass());
    if (!Result) throw Exception("Error creating ResultNode in CutData!");
    InNotifyBracket(Result, [&] {
        Result->SetAttribute({dnaSystem});
        Result->ChangeStruct(Points, 1, Curve1->GetDataType());

        // These neutral values leave both curves unchanged. Matching alters at most one of the
        // four, and each stored value is V * F + Offset.
        Extended F1 = 1, F2 = 1, Offset1 = 0, Offset2 = 0;
        AssignUnits(Result, Curve2);

        if (Options.Contains(coMatch)) {
            const int32_t C1 = Channel(Curve1, CutPosition), C2 = Channel(Curve2, CutPosition);
            // MatchPoints is the half width of the averaging window: 2 averages five channels of
            // each curve around the cut. With N = 0 one resampled value per curve is used instead.
            // The 64-bit sums in the check below keep a huge MatchPoints from overflowing.
            int32_t N = std::max(MatchPoints, 0);
            // The window must stay inside both curves.
            if (int64_t{C1} - N < 0 || int64_t{C1} + N > M1 - 1 || int64_t{C2} - N < 0 || int64_t{C2} + N > M2 - 1)
                N = 0;
            Extended V1 = 0, V2 = 0;
            if (N > 0) {
                for (int32_t K = -N; K <= N; ++K) {
                    V1 += Curve1->GetExtended(C1 + K, Row1);
                    V2 += Curve2->GetExtended(C2 + K, Row2);
                }
                V1 /= 2 * N + 1;
                V2 /= 2 * N + 1;
            } else {
                V1 = Curve1->ResampleXPrim(CutPosition, Row1);
                V2 = Curve2->ResampleXPrim(CutPosition, Row2);
            }
            // Curve2 is fitted to Curve1 unless coAlignCurve2 reverses that. With V1 = 10 and V2 =
            // 8, multiplying gives F2 = 1.25 and adding gives Offset2 = 2; reversed, they are F1 =
            // 0.8 and Offset1 = -2.
            if (Options.Contains(coMatchMultiply)) {
                const bool Scaled = Options.Contains(coAlignCurve2) ? MatchFactor(V2, V1, F1) : MatchFactor(V1, V2, F2);
                if (!Scaled) F1 = F2 = 1;
            } else if (Options.Contains(coAlignCurve2)) {
                Offset1 = V2 - V1;
            } else {
                Offset2 = V1 - V2;
            }
        }

        int32_t K = 0;
        if (!OwnChannels) {
            for (; K < Points; ++K) {
                // X is computed from the index rather than summed up, so rounding errors do not
                // build up along the grid.
                const Extended X = Start + K * Step;
                Result->PutX(K, X);
                // A grid point exactly at the cut belongs to Curve1. FillValue goes through the
                // factor and offset like a measured value.
                if (X <= CutPosition) {
                    const Extended V = X < Curve1->GetX(0) ? FillValue : GetIntegralPart(Curve1, X, Step, Row1);
                    Result->PutExtended(K, 0, V * F1 + Offset1);
                } else {
                    const Extended V = X > Curve2->GetX(M2 - 1) ? FillValue : GetIntegralPart(Curve2, X, Step, Row2);
                    Result->PutExtended(K, 0, V * F2 + Offset2);
                }
            }
        } else {
            for (int32_t I = A1; I <= B1; ++I, ++K) {
                Result->PutX(K, Curve1->GetX(I));
                Result->PutExtended(K, 0, Curve1->GetExtended(I, Row1) * F1 + Offset1);
            }
            // K carries on from the first loop, so the second part follows directly. A2 was chosen
            // beyond the last X of the first part, which keeps the joined axis ascending.
            for (int32_t I = A2; I <= B2; ++I, ++K) {
                Result->PutX(K, Curve2->GetX(I));
                Result->PutExtended(K, 0, Curve2->GetExtended(I, Row2) * F2 + Offset2);
            }
        }
        // Must come after the earlier assignment from Curve2, whose units it replaces.
        if (Options.Contains(coAssignUnits)) AssignUnits(Result, Curve1);
    });
    return Result;
}

// ---- Smoothing, resampling and range forcing -------------------------------------------------

TZkDataNode* SmoothAveraging(TZkDataNode* Source, TZkDataNode* NewOwner, int32_t N, int32_t Row) {
    // Moving average over 2N + 1 points, using a running sum so the cost does not grow with N.
    // Values are read from Source and written to the copy, because the sum later subtracts
    // original values.
    if (!Source || N < 0) return nullptr;
    const int64_t Window = 2 * int64_t{N} + 1;
    TZkDataNode* Node = CopyDataNode(Source, {cdnCopyData}, NewOwner, Format("%sAvg%d", {Source->GetName(), Window}));
    if (!Node) return nullptr;
    InNotifyBracket(Node, [&] {
        const int32_t M = Source->GetXDim();
        Extended Sum = 0;
        int64_t Count = 0;
        for (int32_t I = 0; I < M; ++I) {
            Sum += Source->GetExtended(I, Row);
            if (Count == Window)
                Sum -= Source->GetExtended(static_cast<int32_t>(I - Window), Row);
            else
                ++Count;
            // The point N places back is written once its right half has been read. With N = 1 and
            // values 3, 6, 9, 12 this loop writes 4.5, 6 and 9; the tail loop then drops the 6 and
            // writes 21 / 2 = 10.5.
            if (I >= N) Node->PutExtended(I - N, Row, Sum / Count);
        }
        // The last N points: the window shrinks at the end instead of being padded.
        for (int64_t I = int64_t{M} - N; I < M; ++I) {
            if (I < 0 || Count <= 0) continue;
            if (I - N - 1 >= 0) {
                Sum -= Source->GetExtended(static_cast<int32_t>(I - N - 1), Row);
                --Count;
            }
            Node->PutExtended(static_cast<int32_t>(I), Row, Sum / Count);
        }
    });
    return Node;
}

TZkDataNode* SmoothSavitskyGolay(TZkDataNode* Source, TZkDataNode* NewOwner, int32_t N, int32_t Order, int32_t Row) {
    if (!Source || N < 0) return nullptr;
    const int64_t Window = 2 * int64_t{N} + 1;
    // The coefficients are held in a VEC1, so its upper index limits the window.
    if (Window > VEC1::High())
        throw Exception(Format("SmoothSavitskyGolay: Window %d too big (must be <=%d, i.e. LeftRightPixels parameter <=%d)",
                               {Window, VEC1::High(), (VEC1::High() - 1) / 2}));
    TZkDataNode* Node =
        CopyDataNode(Source, {cdnCopyData}, NewOwner, Format("%sSavGol_n%d_k%d", {Source->GetName(), Window, Order}));
    if (!Node) return nullptr;
    InNotifyBracket(Node, [&] {
        VEC1 C;
        SavGol(&C, static_cast<int32_t>(Window), N, N, 0, Order, false);
        const int32_t M = Source->GetXDim();
        for (int32_t I = 0; I < M; ++I) {
            Extended Sum = 0;
            bool Any = false;
            // Near the ends the missing terms are left out, without rescaling.
            for (int32_t K = std::max(-N, -I); K <= N && I + K < M; ++K) {
                // C is indexed from 1 with the centre at N + 1: for N = 2, K = -2, 0, 2 reads
                // C[1], C[3], C[5].
                Sum += C[K + N + 1] * Source->GetExtended(I + K, Row);
                Any = true;
            }
            if (Any) Node->PutExtended(I, Row, Sum);
        }
    });
    return Node;
}

void ResampleNode(const TZkDataNode* Source, TZkDataNode* Dest, Extended Start, Extended Stop, Extended Step) {
    if (!Source || !Dest) return;
    if (Source == Dest) throw Exception("ResampleNode: Source and Dest cannot be equal!");
    // Written as a negation so that a NaN limit raises as well; the Step test below works the same
    // way.
    if (!(Stop >= Start)) throw Exception("ResampleNode: Start cannot be bigger than Stop!");
    if (!(Step > ZeroLimit) || !std::isfinite(Step)) throw Exception("ResampleNode: Step must be bigger than 0!");
    const Extended Last = Source->GetX(LastChannel(Source));  // a Source without columns raises here

    const int64_t N = Ceil((Stop - Start) / Step);
    int64_t Count = N + 1;
    // Ceil may place the last point past Stop, and it is dropped only if it also passes the end of
    // Source. For 0 to 10 in steps of 3, the point at 12 stays when Source reaches 20 and goes
    // when Source ends at 10.
    if (Start + N * Step > Last) --Count;
    const int32_t Points = PointCount(Count);

    const int32_t Rows = Source->GetYDim();
    Dest->ChangeStruct(Points, Rows, Source->GetDataType());
    for (int32_t I = 0; I < Points; ++I) {
        const Extended X = Start + I * Step;
        Dest->PutX(I, X);
        // Each value is a mean over one Step, so a finely sampled Source is averaged rather than
        // picked at single points.
        for (int32_t Y = 0; Y < Rows; ++Y) Dest->PutExtended(I, Y, GetIntegralPart(Source, X, Step, Y));
    }
}

// Divides row 0 by the transmission at the same X, in place, so a second call divides again.
void ConvoluteTransmission(TZkDataNode* Node, const TZkDataNode* Transmission) {
    if (!Node || !Transmission) return;
    for (int32_t I = 0; I < Node->GetXDim(); ++I) {
        const Extended T = Transmission->ResampleXPrim(Node->GetX(I), 0);
        const Extended V = Node->GetExtended(I, 0);
        // A transmission near zero would make the quotient infinite or NaN; the fixed factor gives
        // a very large value instead and leaves a V of 0 at 0.
        Node->PutExtended(I, 0, std::fabs(T) <= ZeroLimit ? V * 1e38L : V / T);
    }
}

// Makes the axis begin at Start and end at Stop, in place. Surplus data is trimmed with a
// resampled edge point, while a missing stretch is filled with Value. Only row 0 receives values.
void ForceRange(TZkDataNode* Node, Extended Start, Extended Stop, Extended Value) {
    if (!Node) return;
    InNotifyBracket(Node, [&] {
        const bool HasRows = Node->GetYDim() > 0;
        auto SetPoint = [&](int32_t I, Extended X, Extended V) {
            Node->PutX(I, X);
            if (HasRows) Node->PutExtended(I, 0, V);
        };
        if (Node->GetXDim() == 0) {
            Node->SetXDim(2);
            SetPoint(0, Start, Value);
            SetPoint(1, Stop, Value);
            return;
        }

        const Extended First = Node->GetX(0);
        if (!SafeSameValue(First, Start)) {
            if (First <= Start) {  // starts too early: the last point at or before Start moves onto it
                int32_t I = std::max(Channel(Node, Start), 0);
                if (Start < Node->GetX(I) && I > 0) --I;
                // The value is resampled before SetPoint moves the X, so it still comes from the
                // old axis. With X at 1, 2, 3, 4 and Start = 2.5, the point at 2 moves to 2.5 and
                // the one before it is deleted, leaving 2.5, 3, 4.
                SetPoint(I, Start, Node->ResampleXPrim(Start, 0));
                if (I > 0) DeleteDataRows(Node, 0, I);
            } else {  // starts too late
                InsertDataRows(Node, 0, 2);
                SetPoint(0, Start, Value);
                // Placed just before the first data point, so the filler stays flat at Value and
                // then jumps, instead of sloping from Start to the data.
                SetPoint(1, First - 0.001L, Value);
            }
        }

        // Read only now, because the work on the start may have inserted or deleted points.
        const int32_t L = LastChannel(Node);
        const Extended Last = Node->GetX(L);
        if (!SafeSameValue(Last, Stop)) {
            if (Stop <= Last) {  // ends too late: the first point at or after Stop moves onto it
                int32_t I = std::max(Channel(Node, Stop), 0);
                if (Node->GetX(I) < Stop && I < L) ++I;
                SetPoint(I, Stop, Node->ResampleXPrim(Stop, 0));
                if (I < L) Node->SetXDim(I + 1);
            } else {  // ends too early
                // L + 1 points exist, so this adds two: one just after the old end, to keep the
                // filler flat, and one at Stop.
                Node->SetXDim(L + 3);
                SetPoint(L + 1, Last + 0.001L, Value);
                SetPoint(L + 2, Stop, Value);
            }
        }
    });
}

}  // namespace lumo
