// The colour-table nodes, their life with the library, and the weights resampled from them.

#include <gtest/gtest.h>

#include <memory>

#include "spectro/LumoInit.h"
#include "base/zkData.h"
#include "colour/Fmc7.h"

namespace lumo {
namespace {

// Starts the library before each test and shuts it down after, because the seven global table
// nodes exist only in between. The first tests check how the nodes are created, freed, read and
// protected from writes. The later ones check ResampleXYZ, whose expected weights are built from
// the same nodes' ResampleXPrim times the backward step. Those comparisons therefore prove the
// weighting and its limits, while the literals in the table-reading test pin down the data itself.
class ColourTableNodes : public testing::Test {
protected:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override { FinalizeLibrary(); }
};

TEST_F(ColourTableNodes, StartUpCreatesTheSevenNodesOutsideTheTree) {
    struct Case {
        TZkDataNode* Node;
        const char* Name;
        TZkDataNodeClass Class;
        int Component, ObserverIndex, XDim;
    };
    // Columns are 1 nm apart with both ends included: 360 .. 830 nm makes 471 and 380 .. 780 nm
    // makes 401. The -1 entries of the last row are never compared, since that node is no TXYZData
    // and the cast below gives null.
    const Case Cases[] = {
        {X2Data, "X2Tab", TXYZData::StaticClass(), 0, 0, 471},
        {Y2Data, "Y2Tab", TXYZData::StaticClass(), 1, 0, 471},
        {Z2Data, "Z2Tab", TXYZData::StaticClass(), 2, 0, 471},
        {X10Data, "X10Tab", TXYZData::StaticClass(), 0, 1, 471},
        {Y10Data, "Y10Tab", TXYZData::StaticClass(), 1, 1, 471},
        {Z10Data, "Z10Tab", TXYZData::StaticClass(), 2, 1, 471},
        {VLambdaScotopicData, "VLambdaScotopicTab", TVLambdaScotopicData::StaticClass(), -1, -1, 401},
    };
    ASSERT_NE(MainRoot, nullptr);
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_NE(c.Node, nullptr);
        EXPECT_EQ(c.Node->GetName(), c.Name);
        EXPECT_EQ(c.Node->ClassType(), c.Class);
        // With no owner and no place in the tree, no parent node frees these, so shut-down has to
        // do it.
        EXPECT_EQ(c.Node->GetOwner(), nullptr);
        EXPECT_EQ(c.Node->GetAttribute(), TZkDataNodeAttributes{dnaSystem});
        EXPECT_EQ(c.Node->GetXDim(), c.XDim);
        EXPECT_EQ(c.Node->GetYDim(), 1);
        EXPECT_EQ(MainRoot->FindNode(c.Name), nullptr);
        EXPECT_FALSE(MainRoot->IsChildNode(c.Node));
        if (auto* xyz = dynamic_cast<TXYZData*>(c.Node)) {
            EXPECT_EQ(xyz->Component, c.Component);
            EXPECT_EQ(xyz->ObserverIndex, c.ObserverIndex);
        }
    }
}

// A plain TEST, because it calls start-up and shut-down itself and must look at the globals after
// the library has gone.
TEST(ColourTableNodesLife, ShutDownFreesThem) {
    InitializeLibrary();
    ASSERT_NE(X2Data, nullptr);
    FinalizeLibrary();
    // The list copies the pointers after FinalizeLibrary, so it sees whether the globals were set
    // back to null and not left dangling.
    for (TZkDataNode* Node : std::initializer_list<TZkDataNode*>{X2Data, Y2Data, Z2Data, X10Data, Y10Data, Z10Data,
                                                                 VLambdaScotopicData})
        EXPECT_EQ(Node, nullptr);
    // A second start-up makes them again (and the sanitizers see that nothing leaked).
    InitializeLibrary();
    EXPECT_EQ(Y10Data->GetName(), "Y10Tab");
    FinalizeLibrary();
}

TEST_F(ColourTableNodes, ReadTheTables) {
    struct Case {
        const TZkDataNode* Node;
        int32_t X;
        Extended Nm, Value;
    };
    // Column 195 is 360 + 195 = 555 nm in the XYZ tables, and column 127 is 380 + 127 = 507 nm in
    // the scotopic one. The comparisons are exact, so the literal types matter: the XYZ values are
    // float literals widened to Extended, the scotopic ones Extended literals.
    const Case Cases[] = {
        {X2Data, 195, 555, 0.5120501f},
        {Y10Data, 195, 555, 0.99911f},
        {Z2Data, 195, 555, 0.005749999f},
        {Y2Data, 0, 360, 3.917e-6f},
        {Y2Data, 470, 830, 4.5181e-7f},
        {Y2Data, 500, 830, 4.5181e-7f},  // clamped at the last row
        {Y2Data, -1, 360, 3.917e-6f},    // a negative column reads the first row
        {X10Data, -100000, 360, 1.222e-7f},
        {VLambdaScotopicData, 0, 380, 0.000589L},
        {VLambdaScotopicData, 127, 507, 1.0L},
        {VLambdaScotopicData, 400, 780, 1.39e-7L},
        {VLambdaScotopicData, 401, 780, 1.39e-7L},
        {VLambdaScotopicData, -3, 380, 0.000589L},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Node->GetName() << " at " << c.X);
        EXPECT_EQ(c.Node->GetX(c.X), c.Nm);
        EXPECT_EQ(c.Node->GetExtended(c.X, 0), c.Value);
        EXPECT_EQ(c.Node->GetExtended(c.X, 7), c.Value);  // the row does not matter
    }
}

TEST_F(ColourTableNodes, WritesStoreNothing) {
    // The new values differ clearly from the stored ones, so a write that got through would show
    // in the reads below.
    X2Data->PutExtended(195, 0, 5);
    X2Data->PutX(195, 1000);
    X2Data->PutString(195, 0, "", "7");
    EXPECT_EQ(X2Data->GetExtended(195, 0), 0.5120501f);
    EXPECT_EQ(X2Data->GetX(195), 555);
    VLambdaScotopicData->PutExtended(0, 0, 5);
    EXPECT_EQ(VLambdaScotopicData->GetExtended(0, 0), 0.000589L);
}

// ---- Weights ----

// Heap-allocated so that the sanitizers see any write past the end.
struct WeightArrays {
    std::unique_ptr<TFloatArray> Wavelengths = std::make_unique<TFloatArray>();
    std::unique_ptr<TCIE> Weights = std::make_unique<TCIE>();
    std::unique_ptr<TScotopicVLambda> Scotopic = std::make_unique<TScotopicVLambda>();
};

TEST_F(ColourTableNodes, ResampleXYZWeighsEachPixelWithItsBackwardStep) {
    WeightArrays a;
    // The wavelengths sit on and just beside each limit: 359.9 and 830.1 nm get no weights, while
    // 379.9 and 780.5 nm get colour weights but no scotopic one. The leading 555 nm is in range,
    // yet as pixel 0 it has no backward step and so weighs 0.
    const float Nm[] = {555, 359.9f, 360, 361.5f, 379.9f, 380, 555, 780, 780.5f, 830, 830.1f};
    const int Count = sizeof Nm / sizeof Nm[0];
    for (int p = 0; p < Count; ++p) (*a.Wavelengths)[p] = Nm[p];
    (*a.Weights)[Count][0].X = 7;  // beyond Count: untouched
    EXPECT_EQ(ResampleXYZ(*a.Wavelengths, *a.Weights, *a.Scotopic, Count), 0);

    const TXYZData* Nodes[2][3] = {{X2Data, Y2Data, Z2Data}, {X10Data, Y10Data, Z10Data}};
    for (int p = 0; p < Count; ++p) {
        SCOPED_TRACE(testing::Message() << "pixel " << p << " at " << Nm[p] << " nm");
        // The checks below are exact, so the step is formed in float and the product narrowed to
        // float at the end; another order of rounding could differ in the last digit.
        const float Step = p == 0 ? 0.0f : Nm[p] - Nm[p - 1];
        const bool Colour = p > 0 && Nm[p] >= 360 && Nm[p] <= 830;
        const bool Scotopic = p > 0 && Nm[p] >= 380 && Nm[p] <= 780;
        for (int o = 0; o < 2; ++o) {
            const TColorMatchTriple& w = (*a.Weights)[p][o];
            const float Expected[3] = {w.X, w.Y, w.Z};
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(Expected[c], Colour ? static_cast<float>(Nodes[o][c]->ResampleXPrim(Nm[p], 0) * Step) : 0.0f)
                    << "observer " << o << " component " << c;
        }
        EXPECT_EQ((*a.Scotopic)[p],
                  Scotopic ? static_cast<float>(VLambdaScotopicData->ResampleXPrim(Nm[p], 0) * Step) : 0.0f);
    }
    // Whole nanometres give the table's values: 555 nm after a 175 nm step.
    EXPECT_FLOAT_EQ((*a.Weights)[6][0].Y, 175.0f);
    EXPECT_FLOAT_EQ((*a.Weights)[6][1].X, CIE[555][1].X * 175.0f);
    // Both upper limits are inclusive, so the pixels exactly on 830 and 780 nm must still carry
    // weight.
    EXPECT_NE((*a.Weights)[9][0].X, 0);   // 830 nm
    EXPECT_NE((*a.Scotopic)[7], 0);       // 780 nm
    EXPECT_EQ((*a.Weights)[Count][0].X, 7);
}

TEST_F(ColourTableNodes, ResampleXYZFillsAtMostTheArrays) {
    // A count of zero or less writes nothing, not even the zero that pixel 0 otherwise receives.
    // Cut to 16 unsigned bits, -70000 would become 61072 and pass for a large count.
    for (int32_t Count : {0, -1, -70000}) {
        WeightArrays a;
        a.Wavelengths->fill(555);
        (*a.Weights)[0][0].X = 7;
        (*a.Weights)[1][0].X = 7;
        (*a.Scotopic)[1] = 7;
        EXPECT_EQ(ResampleXYZ(*a.Wavelengths, *a.Weights, *a.Scotopic, Count), 0);
        EXPECT_EQ((*a.Weights)[0][0].X, 7) << Count;
        EXPECT_EQ((*a.Scotopic)[1], 7) << Count;
    }
    WeightArrays a;
    // The last pixel lies at 400 + 4095 × 0.0625 = 655.9375 nm, exact in float. A count of 100000
    // must be limited to MaxPixels and still fill this last entry.
    for (int p = 0; p < MaxPixels; ++p) (*a.Wavelengths)[p] = 400 + p * 0.0625f;
    EXPECT_EQ(ResampleXYZ(*a.Wavelengths, *a.Weights, *a.Scotopic, 100000), 0);
    EXPECT_FLOAT_EQ((*a.Weights)[MaxPixels - 1][0].Y, static_cast<float>(Y2Data->ResampleXPrim(655.9375L, 0) * 0.0625));
}

}  // namespace
}  // namespace lumo
