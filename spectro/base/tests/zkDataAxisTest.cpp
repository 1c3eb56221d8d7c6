// Channel search and linear resampling on the axes of a data node.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/tests/NodeTestSupport.h"
#include "base/zkNumNode.h"
#include "testing/Numbers.h"

namespace lumo {
namespace zk_data_axis_test {
namespace {

using station::test::kNaN;

using NodePtr = TZkNodeOwner<TZkNumNode>;

// One row over the X axis Axis, with the cells Cells; Y-axis values 10, 20, ... for YDim rows.
NodePtr Curve(const std::vector<Extended>& Axis, const std::vector<Extended>& Cells = {},
              int32_t YDim = 1) {
    const auto XDim = static_cast<int32_t>(Axis.size());
    NodePtr N(TZkNumNode::Create("Curve", nullptr, XDim, YDim, dtExtended, {}));
    for (int32_t I = 0; I < XDim; ++I) {
        N->PutX(I, Axis[static_cast<size_t>(I)]);
        if (static_cast<size_t>(I) < Cells.size()) N->PutExtended(I, 0, Cells[static_cast<size_t>(I)]);
    }
    for (int32_t J = 0; J < YDim; ++J) N->PutY(J, 10 * (J + 1));
    return N;
}

class Axis : public test::WithLibrary {};

TEST_F(Axis, CalibXToChannelOnThreePoints) {
    NodePtr N = Curve({400, 500, 600});
    struct Case {
        Extended X;
        int32_t Channel;
        Extended Delta;
        int32_t Nearest;
        Extended NearestDelta;
    };
    const Case Cases[] = {
        {450, 0, 50, 0, 50},        // equal distances stay with the channel found
        {470, 0, 70, 1, -30},
        {550, 2, -50, 2, -50},      // last interval: the last channel
        {520, 2, -80, 1, 20},
        {300, -1, -100, -1, -100},  // below the axis
        {700, 2, 100, 2, 100},      // above it
        {400, 0, 0, 0, 0},
        {500, 1, 0, 1, 0},
        {600, 2, 0, 2, 0},
        {500.04L, 1, 0.04L, 1, 0.04L},  // within the tolerance of 1E-4 relative
        {399.97L, 0, -0.03L, 0, -0.03L},
        {399.95L, -1, -0.05L, -1, -0.05L},  // beyond it
    };
    for (const Case& C : Cases) {
        Extended Delta = 99;
        EXPECT_EQ(N->CalibXToChannel(C.X, Delta), C.Channel) << static_cast<double>(C.X);
        EXPECT_NEAR(static_cast<double>(Delta), static_cast<double>(C.Delta), 1e-9);
        EXPECT_EQ(N->CalibXToChannelInterpol(C.X, Delta), C.Nearest) << static_cast<double>(C.X);
        EXPECT_NEAR(static_cast<double>(Delta), static_cast<double>(C.NearestDelta), 1e-9);
    }
}

TEST_F(Axis, ResampleXPrimOnThreePoints) {
    NodePtr N = Curve({400, 500, 600}, {1, 2, 3});
    const std::pair<Extended, Extended> Cases[] = {
        {450, 1.5L}, {650, 3.5L}, {350, 0.5L}, {500, 2}, {550, 2.5L}, {400, 1}, {600, 3},
        {500.01L, 2},  // the cell at an axis value within the tolerance
    };
    for (auto [X, Value] : Cases)
        EXPECT_NEAR(static_cast<double>(N->ResampleXPrim(X, 0)), static_cast<double>(Value), 1e-12)
            << static_cast<double>(X);
}

TEST_F(Axis, DegenerateAxes) {
    // No columns.
    NodePtr Empty = Curve({});
    Extended Delta = 99;
    EXPECT_EQ(Empty->ResampleXPrim(1, 0), -1);
    EXPECT_EQ(Empty->CalibXToChannel(1, Delta), 0);
    EXPECT_EQ(Delta, 0);
    // No rows.
    NodePtr NoRows = Curve({400, 500}, {}, 0);
    EXPECT_EQ(NoRows->ResampleXPrim(450, 0), -1);
    EXPECT_EQ(NoRows->CalibYToChannel(1, Delta), -1);
    EXPECT_EQ(NoRows->CalibYToChannelInterpol(1, Delta), -1);
    // One column: its cell everywhere; channel 0 with the distance.
    NodePtr One = Curve({500}, {7});
    for (Extended X : {0.0L, 500.0L, 1e6L}) EXPECT_EQ(One->ResampleXPrim(X, 0), 7);
    EXPECT_EQ(One->CalibXToChannel(450, Delta), 0);
    EXPECT_EQ(Delta, -50);
    // Two channels with equal axis values: the first one's cell.
    NodePtr Flat = Curve({500, 500}, {4, 9});
    EXPECT_EQ(Flat->ResampleXPrim(700, 0), 4);
}

TEST_F(Axis, YAxisSearchAndCallbackAxes) {
    NodePtr N = Curve({400, 500, 600}, {}, 3);  // Y axis 10, 20, 30
    Extended Delta;
    EXPECT_EQ(N->CalibYToChannel(25, Delta), 2);
    EXPECT_EQ(Delta, -5);
    EXPECT_EQ(N->CalibYToChannelInterpol(14, Delta), 0);
    EXPECT_EQ(Delta, 4);
    EXPECT_EQ(N->CalibYToChannel(5, Delta), -1);

    // A callback node's axis comes through its get callback.
    struct Src {
        Extended Get(TZkDataNode*, int32_t X, int32_t Y) { return Y == -1 ? 100.0L * (X + 1) : X + Y; }
    } S;
    NodePtr CB(TZkNumNode::CreateCB("CB", nullptr, 4, 1, dtExtended, {}, nullptr,
                                    Method<&Src::Get>(&S)));
    EXPECT_EQ(CB->CalibXToChannel(250, Delta), 1);
    EXPECT_EQ(Delta, 50);
    EXPECT_EQ(CB->ResampleXPrim(250, 0), 1.5L);
}

TEST_F(Axis, SearchesEndForNaN) {
    NodePtr N = Curve({400, 500, 600, 700, 800}, {1, 2, 3, 4, 5});
    Extended Delta;
    N->CalibXToChannel(kNaN, Delta);
    N->CalibXToChannelInterpol(kNaN, Delta);
    EXPECT_TRUE(std::isnan(N->ResampleXPrim(kNaN, 0)));
    NodePtr Holes = Curve({400, kNaN, kNaN, 700}, {1, 2, 3, 4});
    for (Extended X : {300.0L, 450.0L, 650.0L, 900.0L, kNaN}) {
        Holes->CalibXToChannel(X, Delta);
        Holes->CalibXToChannelInterpol(X, Delta);
        Holes->ResampleXPrim(X, 0);
    }
}

}  // namespace
}  // namespace zk_data_axis_test
}  // namespace lumo
