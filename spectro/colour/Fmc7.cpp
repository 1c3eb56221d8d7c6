/*
 * Turns a spectrum into colour, radiometric and photometric results, and supplies the table nodes,
 * chromaticity conversions and unit rows that go with them. InitializeFmc7 has to come before
 * ResampleXYZ, which reads the nodes it creates and throws when they are absent. ResampleXYZ
 * multiplies the table values by each pixel's wavelength step, so Calculate gets its colour
 * integrals from plain sums of value times weight. The weights hold both observers and Calculate
 * reads Observer on each call, so a change of observer needs no resampling. The unit lookups work
 * on a constant table of their own.
 */
#include "colour/Fmc7.h"

#include <algorithm>
#include <cmath>

#include "base/zkDataUtil.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"

namespace lumo {

uint8_t Observer = CIEStandardObserver1931;
TCRIMode CRIMode = criDIN6169;

// ---- Colour results ----

namespace {

// Lumens per watt at the photopic maximum and its scotopic counterpart.
constexpr double PhotopicEfficacy = 683.002;
constexpr double ScotopicEfficacy = 1700.05;

bool InVisibleRange(Extended Nm) { return 380 <= Nm && Nm <= 780; }

// The weights of the observer setting; a value other than 1 reads the 2-degree weights.
int ObserverColumn() { return Observer == CIESTandardObserver1964 ? 1 : 0; }

}  // namespace

int32_t ResampleXYZ(const TFloatArray& Wavelengths, TCIE& Weights, TScotopicVLambda& Scotopic, int32_t Count) {
    // InitializeFmc7 creates this node last, so its presence stands for the other six as well.
    if (!VLambdaScotopicData) throw Exception("ResampleXYZ: the colour-table nodes do not exist");
    const TXYZData* const Nodes[ObserverCount][3] = {{X2Data, Y2Data, Z2Data}, {X10Data, Y10Data, Z10Data}};
    // A larger Count is cut to the arrays and a negative one runs no pass. Weights from Pixels
    // onwards keep their former contents.
    const int32_t Pixels = std::min(Count, MaxPixels);
    for (int32_t p = 0; p < Pixels; ++p) {
        const float Nm = Wavelengths[p];
        // This is a backward step, whereas Calculate's own Step looks forward. At 400, 401 and 403
        // nm the middle pixel weighs 1 nm here and 2 nm in Calculate's radiometric sums.
        const float Step = p == 0 ? 0.0f : Wavelengths[p] - Wavelengths[p - 1];
        for (int o = 0; o < ObserverCount; ++o) {
            TColorMatchTriple& w = Weights[p][o];
            // The nodes answer columns beyond the table with its end rows, so wavelengths outside
            // it are given zero weight here. A NaN wavelength fails both comparisons and gets zero
            // too.
            if (360 <= Nm && Nm <= 830)
                w = {static_cast<float>(Nodes[o][0]->ResampleXPrim(Nm, 0) * Step),
                     static_cast<float>(Nodes[o][1]->ResampleXPrim(Nm, 0) * Step),
                     static_cast<float>(Nodes[o][2]->ResampleXPrim(Nm, 0) * Step)};
            else
                w = {0, 0, 0};
        }
        Scotopic[p] = 380 <= Nm && Nm <= 780 ? static_cast<float>(VLambdaScotopicData->ResampleXPrim(Nm, 0) * Step) : 0;
    }
    return 0;
}

namespace {

// The colorimetry window over pixels First .. Last (within the arrays) in nm.
struct TNmWindow {
    Extended Lo, Hi;
    // With Lo above Hi nothing is held: for 700 to 500, a pixel at 600 is already below Lo. The
    // negated form lets a NaN wavelength count as inside.
    bool Holds(Extended Nm) const { return !(Nm < Lo || Nm > Hi); }
};

// Indexes the arrays unchecked, so callers test First and Last beforehand. A start of 0 needs no
// special case because the larger value wins, but a stop of 0 would win the minimum and empty the
// window. Pixels from 380 to 780 nm with start 0 and stop 700 give 380 to 700.
TNmWindow ColormetricWindow(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, const TFMCRec& Rec) {
    return {std::max<Extended>(Wavelengths[First], Rec.ColormetricStart),
            Rec.ColormetricStop == 0 ? Wavelengths[Last] : std::min<Extended>(Wavelengths[Last], Rec.ColormetricStop)};
}

}  // namespace

// Shares ColormetricWindow with Calculate so that the two cannot disagree. When this is false,
// Calculate gives RadInt 0 and Centroid -1 for the same arguments, though its band sums may still
// be filled.
bool WindowHoldsPixel(const TFloatArray& Wavelengths, uint16_t First, uint16_t Last, const TFMCRec& Rec) {
    if (First > Last || Last >= MaxPixels) return false;
    const TNmWindow Window = ColormetricWindow(Wavelengths, First, Last, Rec);
    for (int p = First; p <= Last; ++p)
        if (Window.Holds(Wavelengths[p])) return true;
    return false;
}

int32_t Calculate(const TFloatArray& Wavelengths, const TFloatArray& Values, const TCIE& Weights,
                  const TScotopicVLambda& Scotopic, uint16_t First, uint16_t Last, double Threshold,
                  TFMCRec& Rec) {
    // Results are cleared up front so that an empty range does not keep those of an earlier call.
    // ColormetricStart and ColormetricStop are inputs and stay as they are; Width, CCT and the
    // colour-rendering fields are not touched here either.
    Rec.TriStimulus = {};
    Rec.ColorCoordinates = {};
    Rec.RadInt = Rec.PhotInt = Rec.ScotInt = Rec.VisRatio = 0;
    Rec.UVA = Rec.UVB = Rec.UVC = Rec.VIS = Rec.Spare = 0;
    Extended S = 0, SL = 0, Photo = 0;
    // Starting at 0 means that a range without a positive value reports pixel 0 with value 0 as
    // its peak, even when First is larger.
    float Maximum = 0;
    int32_t PeakPixel = 0;

    // A First or Last beyond the arrays (a caller's "no pixels" wrapping to 65535, say) is an
    // empty range, not one cut to the last pixel.
    if (First <= Last && Last < MaxPixels) {
        const int Column = ObserverColumn();
        const TNmWindow Window = ColormetricWindow(Wavelengths, First, Last, Rec);
        for (int p = First; p <= Last; ++p) {
            Extended Nm = Wavelengths[p];
            float Value = Values[p];
            // Forward step; the last pixel takes its backward step, a single pixel none.
            Extended Step = p < Last      ? Extended(Wavelengths[p + 1]) - Wavelengths[p]
                            : Last > First ? Extended(Wavelengths[Last]) - Wavelengths[Last - 1]
                                           : 0;
            // Pixels at 400, 401 and 403 nm get steps of 1, 2 and 2 nm, the last one borrowed from
            // its predecessor.
            Extended E = Value * Step;

            // The bands are summed ahead of the window test, so they cover all of First .. Last.
            // Both limits are inclusive: a pixel at exactly 280, 315 or 380 nm counts in both
            // neighbouring bands.
            if (250 <= Nm && Nm <= 280) Rec.UVC += E;
            if (280 <= Nm && Nm <= 315) Rec.UVB += E;
            if (315 <= Nm && Nm <= 380) Rec.UVA += E;
            if (380 <= Nm && Nm <= 780) Rec.VIS += E;

            if (!Window.Holds(Nm)) continue;
            Rec.RadInt += E;
            S += E;
            SL += E * Nm;
            // The strict comparison keeps the first of several equal maxima.
            if (Value > Maximum) {
                Maximum = Value;
                PeakPixel = p;
            }
            // Threshold affects only the sums in this block; RadInt, the centroid and the peak
            // have already taken the value.
            if (Value > Threshold && InVisibleRange(Nm)) {
                const TColorMatchTriple& W = Weights[p][Column];
                // Value is used here rather than E because the weight already contains the
                // wavelength step.
                Rec.TriStimulus.X += Value * static_cast<Extended>(W.X);
                Rec.TriStimulus.Y += Value * static_cast<Extended>(W.Y);
                Rec.TriStimulus.Z += Value * static_cast<Extended>(W.Z);
                // The photometric sum takes the 2-degree weights whatever Observer says, so under
                // the 10-degree setting PhotInt and TriStimulus.Y differ.
                Photo += Value * static_cast<Extended>(Weights[p][0].Y);
                Rec.ScotInt += Value * static_cast<Extended>(Scotopic[p]);
            }
        }
    }

    TTriStimulus& T = Rec.TriStimulus;
    double Sum = T.X + T.Y + T.Z;
    // Without a positive sum the coordinates, PhotInt and VisRatio stay 0, and the tristimulus and
    // scotopic sums stay unscaled.
    if (Sum > 0) {
        TColorCoordinates& C = Rec.ColorCoordinates;
        C.x = T.X / Sum;
        C.y = T.Y / Sum;
        C.z = 1 - C.x - C.y;
        // For X = Y = Z = 1 this is 19, giving u = 4/19 = 0.2105, vPrime = 9/19 = 0.4737 and v =
        // 6/19 = 0.3158.
        double D = T.X + 15 * T.Y + 3 * T.Z;
        C.u = 4 * T.X / D;
        C.vPrime = 9 * T.Y / D;
        C.v = 6 * T.Y / D;
        Rec.PhotInt = PhotopicEfficacy * static_cast<double>(Photo);
        Rec.ScotInt *= ScotopicEfficacy;
        // Needs T.Y before it is scaled to lumens below, since VIS is a plain radiometric sum.
        Rec.VisRatio = Rec.VIS == 0 ? 0 : 100 * T.Y / Rec.VIS;
        Rec.Spare = 0;
        T.X *= PhotopicEfficacy;
        T.Y *= PhotopicEfficacy;
        T.Z *= PhotopicEfficacy;
    }
    // The mean wavelength weighted by E: shares of 1 at 500 nm and 3 at 510 nm give 2030 / 4 =
    // 507.5.
    Rec.Centroid = S == 0 ? -1 : static_cast<double>(SL / S);
    Rec.Peak.Wavelength = Wavelengths[PeakPixel];
    Rec.Peak.Value = Maximum;
    Rec.Peak.Pixel = PeakPixel;
    return 0;
}

// ---- Chromaticity conversions ----

void XY2UV1960(Extended x, Extended y, Extended& u, Extended& v) {
    // At least 1 for x up to 1 and y from 0, so the divisions hold for ordinary chromaticities. It
    // is Calculate's denominator divided by X + Y + Z: x = y = 1/3 gives 19/3 and again u = 4/19.
    Extended D = -2 * x + 12 * y + 3;
    u = 4 * x / D;
    v = 6 * y / D;
}

void XY2UV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime) {
    Extended D = -2 * x + 12 * y + 3;
    uPrime = 4 * x / D;
    vPrime = 9 * y / D;
}

int32_t XYToUV1976(Extended x, Extended y, Extended& uPrime, Extended& vPrime) {
    XY2UV1976(x, y, uPrime, vPrime);
    return 0;
}

// Inverse of XY2UV1976: u' = 4/19 and v' = 9/19 give D = 324/19, hence x = y = 108/324 = 1/3.
void UV19762XY(Extended uPrime, Extended vPrime, Extended& x, Extended& y) {
    Extended D = 18 * uPrime - 48 * vPrime + 36;
    x = 27 * uPrime / D;
    y = 12 * vPrime / D;
}

int32_t Sign(Extended x) { return x >= 0 ? 1 : -1; }

// ---- Colour-table nodes ----

TXYZData* X2Data = nullptr;
TXYZData* Y2Data = nullptr;
TXYZData* Z2Data = nullptr;
TXYZData* X10Data = nullptr;
TXYZData* Y10Data = nullptr;
TXYZData* Z10Data = nullptr;
TVLambdaScotopicData* VLambdaScotopicData = nullptr;

namespace {

// Column X of a table that starts at Lo nm and ends at Hi nm; a negative column reads Lo.
int TableNm(int32_t X, int Lo, int Hi) {
    if (X < 0) return Lo;
    // Comparing X with the span avoids an integer overflow in Lo + X for a huge column. In a table
    // from 360 to 830, column 100 reads 460 and column 500 reads 830.
    return X > Hi - Lo ? Hi : Lo + X;
}

}  // namespace

TZkDataNodeClass TXYZData::StaticClass() {
    // The function-local static is built on the first call, and later calls return the same
    // address. A node made through this factory has component 0 and observer 0 until they are set.
    static const TZkDataNodeClassInfo Class("TXYZData", TZkDataNode::StaticClass(),
                                            []() -> TZkDataNode* { return new TXYZData(); });
    return &Class;
}

TXYZData* TXYZData::Create(const std::string& Name, TZkDataNode* Owner, uint8_t Component,
                           uint8_t ObserverIndex, TZkDataNodeAttributes Attributes) {
    return Construct(new TXYZData(), [&](TXYZData* Node) {
        Node->FAttribute = Attributes;
        Node->CreateNew(Name, Owner);
        Node->SetXDim(TColorCIEMatchArray::Count);
        Node->SetYDim(1);
        Node->Component = Component;
        Node->ObserverIndex = ObserverIndex;
    });
}

Extended TXYZData::GetExtended(int32_t X, int32_t) const {
    // ObserverIndex and Component are public and can be changed after creation, so values outside
    // the table read as 0 instead of indexing past it.
    if (ObserverIndex >= ObserverCount) return 0;
    const TColorMatchTriple& t = CIE[TableNm(X, TColorCIEMatchArray::Lo, TColorCIEMatchArray::Hi)][ObserverIndex];
    switch (Component) {
        case 0: return t.X;
        case 1: return t.Y;
        case 2: return t.Z;
        default: return 0;
    }
}

Extended TXYZData::GetX(int32_t Index) const {
    return TableNm(Index, TColorCIEMatchArray::Lo, TColorCIEMatchArray::Hi);
}

bool TXYZData::ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType) {
    // A width beyond the table is accepted; GetExtended and GetX then repeat the last row for the
    // surplus columns.
    FXDim = XDim;
    FYDim = YDim;
    return true;
}

TZkDataNodeClass TVLambdaScotopicData::StaticClass() {
    static const TZkDataNodeClassInfo Class("TVLambdaScotopicData", TZkDataNode::StaticClass(),
                                            []() -> TZkDataNode* { return new TVLambdaScotopicData(); });
    return &Class;
}

TVLambdaScotopicData* TVLambdaScotopicData::Create(const std::string& Name, TZkDataNode* Owner,
                                                   TZkDataNodeAttributes Attributes) {
    return Construct(new TVLambdaScotopicData(), [&](TVLambdaScotopicData* Node) {
        Node->FAttribute = Attributes;
        Node->CreateNew(Name, Owner);
        Node->SetXDim(TVLambdaScotopicTable::Count);
        Node->SetYDim(1);
    });
}

Extended TVLambdaScotopicData::GetExtended(int32_t X, int32_t) const {
    return VLambdaScotopic[TableNm(X, TVLambdaScotopicTable::Lo, TVLambdaScotopicTable::Hi)];
}

Extended TVLambdaScotopicData::GetX(int32_t Index) const {
    return TableNm(Index, TVLambdaScotopicTable::Lo, TVLambdaScotopicTable::Hi);
}

bool TVLambdaScotopicData::ChangeStruct(int32_t XDim, int32_t YDim, TZkDataType) {
    FXDim = XDim;
    FYDim = YDim;
    return true;
}

// Must not run again before FinalizeFmc7, since it overwrites the pointers without freeing the
// nodes they hold.
void InitializeFmc7() {
    try {
        X2Data = TXYZData::Create("X2Tab", nullptr, 0, 0, {dnaSystem});
        Y2Data = TXYZData::Create("Y2Tab", nullptr, 1, 0, {dnaSystem});
        Z2Data = TXYZData::Create("Z2Tab", nullptr, 2, 0, {dnaSystem});
        X10Data = TXYZData::Create("X10Tab", nullptr, 0, 1, {dnaSystem});
        Y10Data = TXYZData::Create("Y10Tab", nullptr, 1, 1, {dnaSystem});
        Z10Data = TXYZData::Create("Z10Tab", nullptr, 2, 1, {dnaSystem});
        VLambdaScotopicData = TVLambdaScotopicData::Create("VLambdaScotopicTab", nullptr, {dnaSystem});
    } catch (...) {
        // The start-up routine finalises only completed steps: undo this one's part here.
        FinalizeFmc7();
        throw;
    }
}

// Also runs after a partly completed InitializeFmc7, when the pointers of nodes not yet created
// are still null.
void FinalizeFmc7() noexcept {
    FreeAndNil(X2Data);
    FreeAndNil(Y2Data);
    FreeAndNil(Z2Data);
    FreeAndNil(X10Data);
    FreeAndNil(Y10Data);
    FreeAndNil(Z10Data);
    FreeAndNil(VLambdaScotopicData);
}

// ---- Emission units ----

namespace {

struct TUnitRow {
    const char* SpectralUnit;
    const char* IntegralUnit;
    const char* RadiometricName;
    const char* PhotometricUnit;
    const char* PhotometricName;
    // 10000 for the rows per square centimetre, because their photometric units count per square
    // metre: 0.02 per cm² becomes 200 per m².
    double Factor;
};

// The squared sign is the single byte 0xB2.
constexpr TUnitRow FEmissionUnits[UnitTypeCount] = {
    {"Counts", "Counts", "Intensity", "", "", 1},
    {"Optical Power", "Optical Power", "Unknown", "photo", "Unknown", 1},
    {"W/nm", "W", "Radiant power", "lm", "Luminous flux", 1},
    {"W/(sr nm)", "W/sr", "Radiant intensity", "cd", "Luminous intensity", 1},
    {"W/(cm\xB2 sr nm)", "W/(cm\xB2 sr)", "Radiance", "cd/m\xB2", "Luminance", 10000},
    {"W/(m\xB2 sr nm)", "W/(m\xB2 sr)", "Radiance", "cd/m\xB2", "Luminance", 1},
    {"W/(cm\xB2 nm)", "W/cm\xB2", "Irradiance", "lx", "Illuminance", 10000},
    {"W/(m\xB2 nm)", "W/m\xB2", "Irradiance", "lx", "Illuminance", 1},
    {"nm", "nm", "Wavelength", "nm", "Wavelength", 1},
    {"Counts/ms", "Counts/ms", "Intensity", "", "", 1},
};
// The calibration units: the rows the factor and pendant lookups search.
constexpr int CalibrationUnitRows = 8;

}  // namespace

TUnit EmissionUnits(TUnitTypes Index) {
    if (Index >= UnitTypeCount) throw ERangeError(Format("EmissionUnits: no unit row %d", {int32_t(Index)}));
    const TUnitRow& r = FEmissionUnits[Index];
    return {r.SpectralUnit, r.IntegralUnit, r.RadiometricName, r.PhotometricUnit, r.PhotometricName, r.Factor};
}

// Searches all ten rows, unlike the lookups below. Rows that share a unit also share its name, as
// both "lx" rows do, so a later match overwriting an earlier one changes nothing.
std::string GetUnitDescription(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText), Result;
    for (const TUnitRow& r : FEmissionUnits) {
        if (SameText(r.PhotometricUnit, Text))
            Result = r.PhotometricName;
        else if (SameText(r.SpectralUnit, Text) || SameText(r.IntegralUnit, Text))
            Result = r.RadiometricName;
    }
    return Result;
}

// Compares spectral texts only, so an integral unit or an unknown text falls back to 1.
Extended GetRadio2PhotoFactor(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText);
    Extended Result = 1.0;
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].Factor;
    return Result;
}

// An empty result can mean either no matching row or a row without a photometric unit, such as
// "Counts".
std::string GetPhotoPendant(std::string_view UnitText) {
    std::string Text = ConvertOldUnitTexts(UnitText), Result;
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].PhotometricUnit;
    return Result;
}

std::string GetRadioPendant(std::string_view UnitText) {
    // Starts from the caller's own text, not the converted one, so an unmatched unit comes back
    // exactly as it was passed.
    std::string Text = ConvertOldUnitTexts(UnitText), Result(UnitText);
    for (int i = 0; i < CalibrationUnitRows; ++i)
        if (SameText(FEmissionUnits[i].SpectralUnit, Text)) Result = FEmissionUnits[i].IntegralUnit;
    return Result;
}

}  // namespace lumo
