// Weights and colour results against the CIE's standard illuminants A and D65, on a 1-nm pixel
// grid and on a non-uniform one.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "colour/gen/ColourRules.h"
#include "spectro/LumoInit.h"
#include "colour/Fmc7.h"

namespace lumo {
namespace {

using colourdata::Daylight;
using colourdata::DaylightLocus;
using colourdata::PlanckRadiance;

struct Grid {
    const char* Name;
    int Pixels;
    std::function<float(int)> Nm;
};
const Grid Grids[] = {
    {"1 nm", 473, [](int p) { return 359.0f + p; }},
    // A spectrometer's dispersion: 0.32 nm per pixel at 340 nm, growing to 0.38 nm.
    {"non-uniform", 1650, [](int p) { return static_cast<float>(340 + 0.32 * p + 2e-5 * p * p); }},
};

class ColourAnchors : public testing::Test {
protected:
    void SetUp() override { InitializeLibrary(); }
    void TearDown() override {
        Observer = 0;
        FinalizeLibrary();
    }

    // The colour results of the spectrum Power on Grid g, all pixels, open window.
    TFMCRec Measure(const Grid& g, const std::function<Extended(Extended)>& Power, uint8_t ObserverSetting) {
        for (int p = 0; p < g.Pixels; ++p) {
            (*Wavelengths)[p] = g.Nm(p);
            (*Values)[p] = static_cast<float>(Power((*Wavelengths)[p]));
        }
        ResampleXYZ(*Wavelengths, *Weights, *Scotopic, g.Pixels);
        Observer = ObserverSetting;
        TFMCRec Rec{};
        Calculate(*Wavelengths, *Values, *Weights, *Scotopic, 0, static_cast<uint16_t>(g.Pixels - 1), -1.7e308, Rec);
        return Rec;
    }

    std::unique_ptr<TFloatArray> Wavelengths = std::make_unique<TFloatArray>();
    std::unique_ptr<TFloatArray> Values = std::make_unique<TFloatArray>();
    std::unique_ptr<TCIE> Weights = std::make_unique<TCIE>();
    std::unique_ptr<TScotopicVLambda> Scotopic = std::make_unique<TScotopicVLambda>();
};

// Illuminant A: Planck's radiator at 2848 K with c2 = 1.435e-2 m·K.
Extended IlluminantA(Extended Nm) { return 1e-12L * PlanckRadiance(Nm, 2848, 1.435e-2L); }

// D65 from the daylight components.
Extended IlluminantD65(Extended Nm) {
    static const colourdata::TDaylightLocus Locus = DaylightLocus(6504);
    return Daylight(DaylightComponents, Locus, Nm);
}

TEST_F(ColourAnchors, StandardIlluminants) {
    struct Case {
        const char* Name;
        Extended (*Power)(Extended);
        uint8_t Observer;
        double x, y, XByY, ZByY;
    };
    const Case Cases[] = {
        {"A, 2 degrees", IlluminantA, 0, 0.44758, 0.40745, 109.85, 35.58},
        {"A, 10 degrees", IlluminantA, 1, 0.45117, 0.40594, 0, 0},
        {"D65, 2 degrees", IlluminantD65, 0, 0.31272, 0.32903, 95.04, 108.88},
        {"D65, 10 degrees", IlluminantD65, 1, 0.31380, 0.33098, 0, 0},
    };
    for (const Grid& g : Grids)
        for (const Case& c : Cases) {
            SCOPED_TRACE(testing::Message() << c.Name << " on the " << g.Name << " grid");
            TFMCRec Rec = Measure(g, c.Power, c.Observer);
            EXPECT_NEAR(Rec.ColorCoordinates.x, c.x, 1e-4);
            EXPECT_NEAR(Rec.ColorCoordinates.y, c.y, 1e-4);
            if (c.XByY != 0) {
                EXPECT_NEAR(100 * Rec.TriStimulus.X / Rec.TriStimulus.Y, c.XByY, 0.05);
                EXPECT_NEAR(100 * Rec.TriStimulus.Z / Rec.TriStimulus.Y, c.ZByY, 0.05);
            }
        }
}

// The weights carry the backward step, the radiometric sums the forward step.
TEST_F(ColourAnchors, TheTwoStepRulesStayApart) {
    const float Nm[] = {500, 501, 503, 506};
    for (int p = 0; p < 4; ++p) {
        (*Wavelengths)[p] = Nm[p];
        (*Values)[p] = 1;
    }
    ResampleXYZ(*Wavelengths, *Weights, *Scotopic, 4);
    TFMCRec Rec{};
    Calculate(*Wavelengths, *Values, *Weights, *Scotopic, 0, 3, -1.7e308, Rec);
    const double X = 0 * CIE[500][0].X + 1 * CIE[501][0].X + 2 * CIE[503][0].X + 3 * CIE[506][0].X;
    EXPECT_NEAR(Rec.TriStimulus.X, 683.002 * X, 1e-6 * 683.002 * X);
    EXPECT_DOUBLE_EQ(Rec.RadInt, 1 + 2 + 3 + 3);
    EXPECT_DOUBLE_EQ(Rec.VIS, 9);
}

}  // namespace
}  // namespace lumo
