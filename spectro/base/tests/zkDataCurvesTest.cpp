// Curve arithmetic: means and integrals, products, cutting two curves into one, resampling.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkDataCurves.h"
#include "base/zkNumNode.h"
#include "testing/MessageOf.h"
#include "testing/Numbers.h"

namespace lumo {
namespace zk_data_curves_test {
namespace {

using station::test::kNaN;
using station::test::kInf;

using NodePtr = TZkNodePtr;

// A curve of one row (or Rows rows, row r holding Value(x) * (r + 1)) over the X values
// First, First + Step ... Last.
NodePtr Curve(Extended First, Extended Last, Extended Step, const std::function<Extended(Extended)>& Value,
              int32_t Rows = 1, const std::string& Name = "Curve") {
    const auto Count = static_cast<int32_t>(std::llround(static_cast<double>((Last - First) / Step))) + 1;
    NodePtr N(TZkNumNode::Create(Name, nullptr, Count, Rows, dtExtended, {}));
    for (int32_t I = 0; I < Count; ++I) {
        const Extended X = First + I * Step;
        N->PutX(I, X);
        for (int32_t R = 0; R < Rows; ++R) N->PutExtended(I, R, Value(X) * (R + 1));
    }
    return N;
}

NodePtr Points(const std::vector<std::pair<Extended, Extended>>& XY, const std::string& Name = "Curve") {
    NodePtr N(TZkNumNode::Create(Name, nullptr, static_cast<int32_t>(XY.size()), 1, dtExtended, {}));
    for (size_t I = 0; I < XY.size(); ++I) {
        N->PutX(static_cast<int32_t>(I), XY[I].first);
        N->PutExtended(static_cast<int32_t>(I), 0, XY[I].second);
    }
    return N;
}

Extended Constant(Extended) { return 1; }

std::vector<double> XValues(const TZkDataNode* N) {
    std::vector<double> V;
    for (int32_t I = 0; I < N->GetXDim(); ++I) V.push_back(static_cast<double>(N->GetX(I)));
    return V;
}

std::vector<double> Row0(const TZkDataNode* N) {
    std::vector<double> V;
    for (int32_t I = 0; I < N->GetXDim(); ++I) V.push_back(static_cast<double>(N->GetExtended(I, 0)));
    return V;
}

using station::test::MessageOf;

class Curves : public test::WithLibrary {};

TEST_F(Curves, GetIntegralPart) {
    NodePtr N = Points({{400, 1}, {500, 2}, {600, 3}});
    struct Case {
        Extended X, Width, Expected;
    };
    const Case Cases[] = {
        {450, 100, 1.5},   // the trapezoid mean over 400 .. 500
        {500, 100, 2},     // only channel 1 inside, and it sits at X
        {350, 100, 0},     // clamped to 400 .. 400
        {520, 10, 2.2},    // no channel inside: the mean of the values at 515 and 525
        {500, 10, 2},      // narrower than the spacing, on a channel
        {500, 200, 2},     // 400 .. 600
        {575, 50, 2.75},   // one channel at the end, not at X
        {700, 100, 0},     // beyond the axis
    };
    for (const Case& C : Cases)
        EXPECT_NEAR(static_cast<double>(GetIntegralPart(N.get(), C.X, C.Width, 0)), static_cast<double>(C.Expected),
                    1e-12)
            << static_cast<double>(C.X) << " " << static_cast<double>(C.Width);
    EXPECT_EQ(GetIntegralPart(nullptr, 500, 100, 0), 0);
    EXPECT_TRUE(std::isnan(GetIntegralPart(N.get(), kNaN, 100, 0)));
    EXPECT_THROW(GetIntegralPart(N.get(), 450, 100, 1), Exception);  // no such row
}

TEST_F(Curves, WeighedIntegral) {
    EXPECT_NEAR(static_cast<double>(WeighedIntegral(Curve(400, 700, 100, Constant).get(),
                                                    Curve(500, 800, 100, Constant).get())),
                200, 1e-12);
    EXPECT_EQ(WeighedIntegral(Curve(400, 500, 100, Constant).get(), Curve(600, 700, 100, Constant).get()), 0);
    // Exact for piecewise-linear curves on differing grids: the integral of x/100 * 2 over 0 .. 100.
    EXPECT_NEAR(static_cast<double>(WeighedIntegral(Curve(0, 100, 25, [](Extended X) { return X / 100; }).get(),
                                                    Curve(-50, 150, 100, [](Extended) { return 2; }).get())),
                100, 1e-12);
    // x * x over 0 .. 1, both curves straight lines given by their ends: 1/3.
    EXPECT_NEAR(static_cast<double>(WeighedIntegral(Points({{0, 0}, {1, 1}}).get(), Points({{0, 0}, {1, 1}}).get())),
                1 / 3., 1e-15);
    EXPECT_EQ(WeighedIntegral(nullptr, Curve(0, 1, 1, Constant).get()), 0);
}

TEST_F(Curves, RangeMultiply) {
    NodePtr A = Curve(400, 700, 100, [](Extended X) { return X / 100 - 3; }, 1, "A");   // 1 2 3 4
    NodePtr B = Curve(500, 800, 100, [](Extended X) { return X / 10 - 40; }, 1, "B");   // 10 20 30 40
    TZkDataNode* Dest = nullptr;
    RangeMultiply(A.get(), B.get(), Dest);
    ASSERT_NE(Dest, nullptr);
    EXPECT_EQ(Dest->GetOwner(), MainRoot);
    EXPECT_EQ(Dest->GetName(), "Dest");
    EXPECT_EQ(XValues(Dest), (std::vector<double>{500, 600, 700}));
    EXPECT_EQ(Row0(Dest), (std::vector<double>{20, 60, 120}));

    // Interleaved grids: every X of either node inside the common range.
    NodePtr C = Curve(450, 650, 100, Constant, 1, "C");
    RangeMultiply(A.get(), C.get(), Dest);
    EXPECT_EQ(XValues(Dest), (std::vector<double>{450, 500, 550, 600, 650}));
    EXPECT_EQ(Row0(Dest), (std::vector<double>{1.5, 2, 2.5, 3, 3.5}));

    NodePtr Far = Curve(900, 1000, 100, Constant, 1, "Far");
    EXPECT_EQ(MessageOf([&] { RangeMultiply(A.get(), Far.get(), Dest); }),
              "No overlapping range in RangeMultiply (A * Far)!");
    EXPECT_EQ(Dest->GetXDim(), 6);  // the new dimensions stay
    EXPECT_FALSE(Dest->NotifyUpdating());
}

TEST_F(Curves, SimpleMultiplyAndIntegrate) {
    NodePtr A = Curve(400, 700, 100, Constant);
    NodePtr B = Curve(400, 700, 100, [](Extended) { return 2; });
    NodePtr Dest(TZkNumNode::Create("Dest", nullptr, 0, 0, dtExtended, {}));
    // Four grid points weighed 1/2, 1, 1, 1/2: 3 x 2 x 3 x 100.
    EXPECT_NEAR(static_cast<double>(SimpleMultiplyAndIntegrate(A.get(), B.get(), Dest.get(), 0, 3, 400, 700, 100)),
                1800, 1e-9);
    EXPECT_EQ(XValues(Dest.get()), (std::vector<double>{400, 500, 600, 700}));
    EXPECT_EQ(Row0(Dest.get()), (std::vector<double>{6, 6, 6, 6}));
    // MinValue above every value of A: Factor x MinValue x the integral of B.
    EXPECT_NEAR(static_cast<double>(SimpleMultiplyAndIntegrate(A.get(), B.get(), Dest.get(), 5, 3, 400, 700, 100)),
                3 * 5 * 600, 1e-9);

    // Nothing to do: 0 and Dest untouched.
    NodePtr Empty(TZkNumNode::Create("Empty", nullptr, 0, 0, dtExtended, {}));
    EXPECT_EQ(SimpleMultiplyAndIntegrate(A.get(), B.get(), Dest.get(), 0, 1, 400, 700, 0), 0);
    EXPECT_EQ(SimpleMultiplyAndIntegrate(A.get(), B.get(), Dest.get(), 0, 1, 700, 400, 100), 0);  // -2 points
    EXPECT_EQ(SimpleMultiplyAndIntegrate(A.get(), Empty.get(), Dest.get(), 0, 1, 400, 700, 100), 0);
    EXPECT_EQ(SimpleMultiplyAndIntegrate(A.get(), B.get(), nullptr, 0, 1, 400, 700, 100), 0);
    EXPECT_EQ(SimpleMultiplyAndIntegrate(A.get(), B.get(), Dest.get(), 0, 1, 400, kNaN, 100), 0);
    EXPECT_EQ(Dest->GetXDim(), 4);
}

TEST_F(Curves, DeltaIIntegral) {
    NodePtr N = Points({{400, 1}, {500, 2}, {600, 3}});
    struct Case {
        Extended Start, Stop, Expected, StartAfter, StopAfter;
    };
    const Case Cases[] = {
        {400, 0, 400, 400, 600},      // Stop 0: up to the last point
        {600, 400, 400, 400, 600},    // swapped
        {300, 900, 400, 400, 600},    // clamped to the axis
        {450, 550, 112.5, 450, 550},  // from the first channel at or after Start, cut at Stop
        {500, 500, 0, 500, 500},
        {0, 500, 150, 400, 500},      // Stop given, Start 0 clamped to the axis
    };
    for (const Case& C : Cases) {
        Extended Start = C.Start, Stop = C.Stop;
        EXPECT_NEAR(static_cast<double>(DeltaIIntegral(N.get(), Start, Stop)), static_cast<double>(C.Expected), 1e-12)
            << static_cast<double>(C.Start) << " " << static_cast<double>(C.Stop);
        EXPECT_EQ(Start, C.StartAfter);
        EXPECT_EQ(Stop, C.StopAfter);
    }
    Extended Start = 1, Stop = 2;
    EXPECT_EQ(DeltaIIntegral(nullptr, Start, Stop), 0);
}

// ---- CutData ----

class Cut : public Curves {
protected:
    void SetUp() override {
        Curves::SetUp();
        Owner = TZkDataNode::Create("Owner", MainRoot, {});
    }
    TZkDataNode* Owner = nullptr;
};

TEST_F(Cut, RefusesBeforeMakingAnything) {
    NodePtr C = Curve(350, 800, 10, Constant);
    struct Case {
        Extended CutPosition, Start, Stop, Step;
        TCutOptions Options;
        const char* Message;
    };
    const Case Cases[] = {
        {379.5, 380, 780, 5, {}, "Error: Cutposition (379.5 nm) is outside range (380..780 nm)!"},
        {780.5, 380, 780, 5, {coIgnoreStep}, "Error: Cutposition (780.5 nm) is outside range (380..780 nm)!"},
        {500, 380, 780, 0, {}, "Error: Step (0 nm) must be > 0!"},
        {500, 380, 780, -5, {}, "Error: Step (-5 nm) must be > 0!"},
        {500, 380, 780, 1e-17L, {}, "Error: Step (1E-17 nm) must be > 0!"},
        {500, 380, kInf, 5, {}, "Error: Step (5 nm) must be > 0!"},
        {kNaN, 380, 780, 5, {}, "Error: Step (5 nm) must be > 0!"},
    };
    for (const Case& K : Cases) {
        EXPECT_EQ(MessageOf([&] {
                      CutData(Owner, C.get(), C.get(), K.Options, 0, "R", K.CutPosition, K.Start, K.Stop, K.Step, 0,
                              0, 1);
                  }),
                  K.Message);
        EXPECT_EQ(Owner->GetNodeCount(), 0);
    }
    EXPECT_EQ(CutData(Owner, nullptr, C.get(), {}, 0, "R", 500, 380, 780, 5, 0, 0, 1), nullptr);
    EXPECT_EQ(Owner->GetNodeCount(), 0);
}

TEST_F(Cut, EvenGridFromBothCurves) {
    NodePtr C1 = Curve(350, 800, 10, [](Extended X) { return X / 100; });
    NodePtr C2 = Curve(350, 800, 10, [](Extended X) { return X / 10; });
    C1->SetXUnit("nm");
    C1->SetDataUnit("W");
    C2->SetXUnit("nm2");
    C2->SetDataUnit("counts");
    TZkDataNode* R = CutData(Owner, C1.get(), C2.get(), {}, 0, "", 500, 380, 780, 5, 0, 0, -1);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->GetName(), "CutData");
    EXPECT_EQ(R->GetOwner(), Owner);
    EXPECT_EQ(R->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
    EXPECT_EQ(R->GetYDim(), 1);
    ASSERT_EQ(R->GetXDim(), 81);
    for (int32_t K = 0; K < 81; ++K) {
        const Extended X = 380 + 5 * K;
        ASSERT_EQ(R->GetX(K), X) << K;
        // A straight curve's mean over a step is its value at the centre.
        EXPECT_NEAR(static_cast<double>(R->GetExtended(K, 0)), static_cast<double>(K < 25 ? X / 100 : X / 10), 1e-12)
            << K;
    }
    EXPECT_EQ(R->GetUnits(1), "nm2");  // the second curve's units
    EXPECT_EQ(R->GetUnits(3), "counts");

    // The same name again reuses the node; the first curve's units on request.
    EXPECT_EQ(CutData(Owner, C1.get(), C2.get(), {coAssignUnits}, 0, "", 780, 380, 780, 10, 0, 0, -1), R);
    EXPECT_EQ(R->GetXDim(), 41);
    EXPECT_EQ(R->GetUnits(1), "nm");
    EXPECT_EQ(R->GetUnits(3), "W");
    EXPECT_EQ(Owner->GetNodeCount(), 1);
    EXPECT_FALSE(R->NotifyUpdating());
}

TEST_F(Cut, FillValueAndEmptyIntervals) {
    NodePtr C1 = Curve(400, 450, 10, Constant);  // ends before the cut
    NodePtr C2 = Curve(480, 700, 10, [](Extended) { return 2; });
    // Offsets apply to the fill value too (the second part is shifted by 1 - 2).
    TZkDataNode* R = CutData(Owner, C1.get(), C2.get(), {coMatch}, 0, "R", 500, 380, 780, 10, 0, 0, 7);
    const std::vector<double> V = Row0(R);
    ASSERT_EQ(V.size(), 41u);
    EXPECT_EQ(V[0], 7);   // 380: below the first curve
    EXPECT_EQ(V[1], 7);   // 390
    EXPECT_EQ(V[2], 1);   // 400
    EXPECT_EQ(V[7], 1);   // 450, the first curve's last point, half its interval inside
    EXPECT_EQ(V[8], 0);   // 460: the whole step beyond the first curve, a mean over nothing
    EXPECT_EQ(V[12], 0);  // 500, the cut: still the first curve, whose step lies beyond it
    EXPECT_EQ(V[13], 1);  // 510: the second curve shifted onto the first
    EXPECT_EQ(V[32], 1);  // 700
    EXPECT_EQ(V[33], 6);  // 710: beyond the second curve, the fill value shifted by -1
}

TEST_F(Cut, Matching) {
    // Around 500 the second curve is (x - 500)^2 / 100: 0 at the cut, 2 as a mean of 5 cells.
    const auto Bowl = [](Extended X) { return (X - 500) * (X - 500) / 100; };
    NodePtr One = Curve(400, 600, 10, Constant);
    NodePtr Three = Curve(400, 600, 10, [](Extended) { return 3; });
    NodePtr Zero = Curve(400, 600, 10, [](Extended) { return 0; });
    NodePtr Bowl400 = Curve(400, 600, 10, Bowl);
    NodePtr Bowl490 = Curve(490, 600, 10, Bowl);  // the cut is its channel 1
    NodePtr One490 = Curve(490, 600, 10, Constant);
    struct Case {
        const char* What;
        const TZkDataNode *Curve1, *Curve2;
        TCutOptions Options;
        int32_t MatchPoints;
        double First, Second;  // the result at 490 (first curve) and at 510 (second)
    };
    const Case Cases[] = {
        {"no matching", One.get(), Three.get(), {}, 0, 1, 3},
        {"offset onto the first", One.get(), Three.get(), {coMatch}, 0, 1, 1},
        {"offset onto the second", One.get(), Three.get(), {coMatch, coAlignCurve2}, 0, 3, 3},
        {"factor onto the first", One.get(), Three.get(), {coMatch, coMatchMultiply}, 0, 1, 1},
        {"factor onto the second", One.get(), Three.get(), {coMatch, coMatchMultiply, coAlignCurve2}, 0, 3, 3},
        {"factor with V2 = 0", One.get(), Zero.get(), {coMatch, coMatchMultiply}, 0, 1, 0},
        {"factor with V1 = 0", Zero.get(), One.get(), {coMatch, coMatchMultiply, coAlignCurve2}, 0, 0, 1},
        // The second curve is 1 at 510, shifted by V1 - V2.
        {"values at the cut", One.get(), Bowl400.get(), {coMatch}, 0, 1, 1 + (1 - 0)},
        {"means of 5 cells", One.get(), Bowl400.get(), {coMatch}, 2, 1, 1 + (1 - 2)},
        {"window before the second curve", One.get(), Bowl490.get(), {coMatch}, 2, 1, 1 + (1 - 0)},
        {"window before the first curve", One490.get(), Bowl400.get(), {coMatch}, 2, 1, 1 + (1 - 0)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        TZkDataNode* R =
            CutData(Owner, C.Curve1, C.Curve2, C.Options + TCutOptions{coIgnoreStep}, C.MatchPoints, "R", 500, 490, 510, 1, 0, 0, 0);
        ASSERT_EQ(XValues(R), (std::vector<double>{490, 500, 510}));
        EXPECT_NEAR(static_cast<double>(R->GetExtended(0, 0)), C.First, 1e-12);
        EXPECT_NEAR(static_cast<double>(R->GetExtended(2, 0)), C.Second, 1e-12);
    }
}

TEST_F(Cut, OwnChannelsOfOneCurveEachOnce) {
    NodePtr C = Curve(400, 800, 10, [](Extended X) { return X; });
    struct Case {
        Extended Start, Stop;
        double First, Last;
        size_t Count;
    };
    const Case Cases[] = {
        {455, 705, 450, 710, 27},  // from the channel at or below Start to the first at or beyond Stop
        {460, 700, 460, 700, 25},
        {400, 795, 400, 800, 41},  // Stop in the last interval
        {400, 800, 400, 800, 41},
        {380, 900, 400, 800, 41},  // beyond both ends
    };
    for (const Case& K : Cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<double>(K.Start) << " .. " << static_cast<double>(K.Stop));
        // As the device cuts a calibration to its range: the same curve twice, cut at the stop.
        TZkDataNode* R = CutData(Owner, C.get(), C.get(), {coIgnoreStep, coAssignUnits}, 0, "Sensitivity", K.Stop,
                                 K.Start, K.Stop, 1, 0, 0, 1);
        const std::vector<double> X = XValues(R);
        ASSERT_EQ(X.size(), K.Count);
        EXPECT_EQ(X.front(), K.First);
        EXPECT_EQ(X.back(), K.Last);
        for (size_t I = 1; I < X.size(); ++I) EXPECT_EQ(X[I], X[I - 1] + 10);
        EXPECT_EQ(Row0(R), X);
    }
}

TEST_F(Cut, AFailureLeavesTheResultFilledUpToIt) {
    NodePtr C = Curve(400, 800, 10, Constant);
    EXPECT_THROW(CutData(Owner, C.get(), C.get(), {}, 0, "R", 500, 400, 600, 10, 3, 0, 1), Exception);  // no row 3
    TZkDataNode* R = Owner->FindChild("R");
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(R->GetXDim(), 21);
    EXPECT_FALSE(R->NotifyUpdating());
}

// ---- Resampling and transmission ----

TEST_F(Curves, ResampleNodeCounts) {
    struct Case {
        Extended SourceLast, Stop;
        int32_t Count;
        double Last;
    };
    const Case Cases[] = {
        {780, 780, 81, 780},
        {780, 782, 81, 780},  // the grid point 785 lies beyond the source
        {790, 778, 81, 780},
        {790, 380, 1, 380},
    };
    for (const Case& C : Cases) {
        NodePtr Source = Curve(380, C.SourceLast, 10, [](Extended X) { return X; }, 2);
        NodePtr Dest(TZkNumNode::Create("Dest", nullptr, 0, 0, dtExtended, {}));
        ResampleNode(Source.get(), Dest.get(), 380, C.Stop, 5);
        ASSERT_EQ(Dest->GetXDim(), C.Count) << static_cast<double>(C.Stop);
        EXPECT_EQ(Dest->GetYDim(), 2);
        EXPECT_EQ(Dest->GetX(C.Count - 1), C.Last);
        EXPECT_NEAR(static_cast<double>(Dest->GetExtended(0, 1)), 2 * 380, 1e-12);  // every row
    }
}

TEST_F(Curves, ResampleNodeRefusals) {
    NodePtr Source = Curve(380, 780, 10, Constant);
    NodePtr Dest = Curve(0, 10, 10, Constant);
    NodePtr NoColumns(TZkNumNode::Create("None", nullptr, 0, 1, dtExtended, {}));
    struct Case {
        const TZkDataNode* From;
        TZkDataNode* To;
        Extended Start, Stop, Step;
        const char* Message;
    };
    const Case Cases[] = {
        {Dest.get(), Dest.get(), 380, 780, 5, "ResampleNode: Source and Dest cannot be equal!"},
        {Source.get(), Dest.get(), 780, 380, 5, "ResampleNode: Start cannot be bigger than Stop!"},
        {Source.get(), Dest.get(), 380, 780, 0, "ResampleNode: Step must be bigger than 0!"},
        {Source.get(), Dest.get(), 380, 780, -5, "ResampleNode: Step must be bigger than 0!"},
        {Source.get(), Dest.get(), 380, 780, kNaN, "ResampleNode: Step must be bigger than 0!"},
        {NoColumns.get(), Dest.get(), 380, 780, 5, "RangeError in TZkNumNode(None).GetX AIndex=-1"},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(MessageOf([&] { ResampleNode(C.From, C.To, C.Start, C.Stop, C.Step); }), C.Message);
        EXPECT_EQ(XValues(Dest.get()), (std::vector<double>{0, 10}));
    }
    ResampleNode(nullptr, Dest.get(), 380, 780, 5);
    EXPECT_EQ(Dest->GetXDim(), 2);
}

TEST_F(Curves, ConvoluteTransmission) {
    NodePtr N = Curve(400, 600, 100, [](Extended X) { return X; });
    ConvoluteTransmission(N.get(), Curve(300, 700, 200, [](Extended) { return 0.5; }).get());
    EXPECT_EQ(Row0(N.get()), (std::vector<double>{800, 1000, 1200}));
    ConvoluteTransmission(N.get(), Points({{400, 0}, {600, 1}}).get());  // 0 at 400, 0.5 at 500
    EXPECT_DOUBLE_EQ(static_cast<double>(N->GetExtended(0, 0) / 1e38L), 800);
    EXPECT_EQ(N->GetExtended(1, 0), 2000);
    EXPECT_EQ(N->GetExtended(2, 0), 1200);
}

// ---- Smoothing and range forcing ----

class Smooth : public Curves {
protected:
    void SetUp() override {
        Curves::SetUp();
        Owner = TZkDataNode::Create("Owner", MainRoot, {});
    }
    // A curve of two rows under Owner: row 0 Values, row 1 ten times them.
    TZkDataNode* Source(const std::vector<Extended>& Values) {
        TZkNumNode* N = TZkNumNode::Create("Curve", Owner, static_cast<int32_t>(Values.size()), 2, dtExtended, {});
        for (size_t I = 0; I < Values.size(); ++I) {
            N->PutX(static_cast<int32_t>(I), 400 + 10 * static_cast<Extended>(I));
            N->PutExtended(static_cast<int32_t>(I), 0, Values[I]);
            N->PutExtended(static_cast<int32_t>(I), 1, 10 * Values[I]);
        }
        return N;
    }
    std::vector<double> Row(const TZkDataNode* N, int32_t R) {
        std::vector<double> V;
        for (int32_t I = 0; I < N->GetXDim(); ++I) V.push_back(static_cast<double>(N->GetExtended(I, R)));
        return V;
    }
    TZkDataNode* Owner = nullptr;
};

TEST_F(Smooth, MovingAverage) {
    TZkDataNode* S = Source({1, 2, 3, 4});
    struct Case {
        int32_t N;
        const char* Name;
        std::vector<double> Expected;
    };
    const Case Cases[] = {
        {0, "CurveAvg1", {1, 2, 3, 4}},
        {1, "CurveAvg3", {1.5, 2, 3, 3.5}},  // the window shrinks at both ends
        {5, "CurveAvg11", {2.5, 2.5, 2.5, 2.5}},
    };
    for (const Case& C : Cases) {
        TZkDataNode* A = SmoothAveraging(S, Owner, C.N, 0);
        ASSERT_NE(A, nullptr);
        EXPECT_EQ(A->GetName(), C.Name);
        EXPECT_EQ(A->GetOwner(), Owner);
        EXPECT_EQ(XValues(A), XValues(S));
        EXPECT_EQ(Row(A, 0), C.Expected) << C.N;
        EXPECT_EQ(Row(A, 1), (std::vector<double>{10, 20, 30, 40}));  // other rows as copied
        EXPECT_FALSE(A->NotifyUpdating());
    }
    EXPECT_EQ(SmoothAveraging(S, Owner, -1, 0), nullptr);
    EXPECT_EQ(SmoothAveraging(nullptr, Owner, 1, 0), nullptr);
}

TEST_F(Smooth, SavitskyGolay) {
    TZkDataNode* S = Source({1, 2, 3, 4, 5});
    // Order 0 is a plain moving average in the middle and smaller at the ends.
    TZkDataNode* A = SmoothSavitskyGolay(S, Owner, 1, 0, 0);
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->GetName(), "CurveSavGol_n3_k0");
    const std::vector<double> V = Row(A, 0);
    const std::vector<double> Expected = {1, 2, 3, 4, 3};
    for (size_t I = 0; I < V.size(); ++I) EXPECT_NEAR(V[I], Expected[I], 1e-12) << I;
    EXPECT_EQ(Row(A, 1), (std::vector<double>{10, 20, 30, 40, 50}));

    // Order 2 keeps a parabola where the whole window lies inside.
    std::vector<Extended> Parabola;
    for (int I = 0; I < 60; ++I) Parabola.push_back(I * I);
    TZkDataNode* P = Source(Parabola);
    for (int32_t N : {2, 24}) {
        TZkDataNode* G = SmoothSavitskyGolay(P, Owner, N, 2, 0);
        ASSERT_NE(G, nullptr) << N;
        for (int32_t I = N; I < 60 - N; ++I)
            EXPECT_NEAR(static_cast<double>(G->GetExtended(I, 0)), I * I, 1e-6) << N << " " << I;
    }

    const int32_t Children = Owner->GetNodeCount();
    EXPECT_EQ(MessageOf([&] { SmoothSavitskyGolay(S, Owner, 25, 2, 0); }),
              "SmoothSavitskyGolay: Window 51 too big (must be <=50, i.e. LeftRightPixels parameter <=24)");
    EXPECT_EQ(Owner->GetNodeCount(), Children);

    // An order the window cannot carry leaves the unsmoothed copy.
    EXPECT_EQ(MessageOf([&] { SmoothSavitskyGolay(S, Owner, 1, 3, 0); }), "Bad args in savgol.");
    TZkDataNode* Copy = Owner->FindChild("CurveSavGol_n3_k3");
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Row(Copy, 0), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_FALSE(Copy->NotifyUpdating());
    EXPECT_EQ(SmoothSavitskyGolay(S, Owner, -1, 0, 0), nullptr);
}

TEST_F(Curves, ForceRange) {
    struct Case {
        const char* What;
        Extended First, Last, Step, Start, Stop;
        std::vector<double> Ends;  // the first two and the last two X values afterwards
        int32_t Count;
        bool Filled;  // the ends hold Value, else the values of row 0 interpolated there
    };
    const Case Cases[] = {
        {"cut at both ends", 390, 790, 20, 400, 780, {400, 410, 770, 780}, 21, false},
        {"cut, points dropped", 380, 800, 10, 400, 780, {400, 410, 770, 780}, 39, false},
        {"already in range", 400, 780, 10, 400, 780, {400, 410, 770, 780}, 39, false},
        {"extended at both ends", 400, 780, 10, 380, 800, {380, 399.999, 780.001, 800}, 43, true},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        NodePtr N = Curve(C.First, C.Last, C.Step, [](Extended X) { return X / 10; });
        ForceRange(N.get(), C.Start, C.Stop, -7);
        const std::vector<double> X = XValues(N.get()), Y = Row0(N.get());
        ASSERT_EQ(static_cast<int32_t>(X.size()), C.Count);
        const std::vector<double> Ends = {X[0], X[1], X[X.size() - 2], X.back()};
        for (size_t I = 0; I < 4; ++I) EXPECT_NEAR(Ends[I], C.Ends[I], 1e-9) << I;
        if (C.Filled) {
            EXPECT_EQ((std::vector<double>{Y[0], Y[1], Y[Y.size() - 2], Y.back()}), (std::vector<double>{-7, -7, -7, -7}));
        } else {
            EXPECT_NEAR(Y[0], static_cast<double>(C.Start / 10), 1e-12);
            EXPECT_NEAR(Y.back(), static_cast<double>(C.Stop / 10), 1e-12);
        }
        EXPECT_FALSE(N->NotifyUpdating());
    }

    NodePtr Empty(TZkNumNode::Create("Empty", nullptr, 0, 1, dtExtended, {}));
    ForceRange(Empty.get(), 400, 780, 5);
    EXPECT_EQ(XValues(Empty.get()), (std::vector<double>{400, 780}));
    EXPECT_EQ(Row0(Empty.get()), (std::vector<double>{5, 5}));
    NodePtr NoRows(TZkNumNode::Create("NoRows", nullptr, 0, 0, dtExtended, {}));
    ForceRange(NoRows.get(), 400, 780, 5);
    EXPECT_EQ(XValues(NoRows.get()), (std::vector<double>{400, 780}));
    ForceRange(nullptr, 400, 780, 5);
}

}  // namespace
}  // namespace zk_data_curves_test
}  // namespace lumo
