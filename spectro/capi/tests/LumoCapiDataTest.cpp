// Spectrum data through the exports: values per pixel, the write switch, bad indices and
// handles, wavelength-pixel conversions, the dark current.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "capi/tests/CapiDeviceSupport.h"

namespace lumo::test {
namespace {

// Moves single values through the per-pixel exports and compares them with the device's own
// arrays, at the edges of the index range and with handles that name no device. The key below lets
// lumoSetAdvOptions turn the writers and the pointer getters off with 0 and on with 5. That switch
// takes no handle, so the test that turns it off turns it on again. The last test checks the data
// recalculated from the raw counts.
constexpr const char* WriteDataKey = "{5e3a9c17-2b84-4d6f-a1c0-7f92b4e8d536}";

using CapiData = CapiDevices;

TEST_F(CapiData, ValuesAreStoredInSinglePrecision) {
    const int32_t H = AddScripted();
    lumoSetData(H, 0, 1.1);
    // 1.1 has no exact float, so the nearest one comes back; 512.25 and -2.5 are exact in binary
    // and return unchanged.
    EXPECT_EQ(lumoGetData(H, 0), 1.100000023841858);
    EXPECT_EQ(lumoGetData(H, 0), static_cast<double>(1.1f));
    lumoSetXArray(H, 3, 512.25);
    EXPECT_EQ(lumoGetXArray(H, 3), 512.25);
    lumoSetDarkCurrent(H, 4095, -2.5);
    EXPECT_EQ(lumoGetDarkCurrent(H, 4095), -2.5);
    EXPECT_EQ(lumoGetDataPtr(H), Dev(H).CurrentSet->Data.data());
    EXPECT_EQ(lumoGetXPtr(H), Dev(H).XArray.data());
}

TEST_F(CapiData, WriteSwitchStopsWritersBeforeTheLookup) {
    const int32_t H = AddScripted();
    lumoSetData(H, 0, 1.0);
    // A planted error shows whether a blocked call touches the device's error state.
    Dev(H).SetError(-5);
    DebugLogLevel = 1;

    lumoSetAdvOptions(WriteDataKey, 0);
    lumoSetData(H, 0, 2.0);
    lumoSetXArray(H, 0, 2.0);
    lumoSetDarkCurrent(H, 0, 2.0);
    // No device has this handle. A lookup would log its failure at level 1, so the empty log below
    // proves that the switch is tested first.
    lumoSetData(12345, 0, 1.0);
    EXPECT_EQ(lumoGetDataPtr(H), nullptr);
    EXPECT_EQ(lumoGetXPtr(12345), nullptr);
    EXPECT_EQ(OutBesideTheBusStart(), std::vector<std::string>{});
    EXPECT_EQ(lumoGetError(H), -5);
    EXPECT_EQ(lumoGetData(H, 0), 1.0);  // readers do not depend on the switch
    EXPECT_EQ(lumoGetXArray(H, 0), 0.0);
    EXPECT_EQ(lumoGetDarkCurrent(H, 0), 0.0);

    lumoSetAdvOptions(WriteDataKey, 5);
    lumoSetData(H, 0, 2.0);
    EXPECT_EQ(lumoGetData(H, 0), 2.0);
    EXPECT_NE(lumoGetDataPtr(H), nullptr);
}

TEST_F(CapiData, FreshDeviceWavelengthsAreThePixelIndex) {
    const int32_t H = Add(CreateDevice<TScriptedDevice>());
    EXPECT_EQ(lumoGetXArray(H, 10), 10.0);
    // 65546 is 65536 + 10, so its low 16 bits are 10.
    EXPECT_EQ(lumoGetXArray(H, 65546), 10.0);  // low 16 bits
    EXPECT_EQ(lumoPixelToNm(H, 10), 0.0);      // no pixels yet
}

// Every per-pixel getter answers 0.0 outside the arrays; every setter writes nothing, logs -57
// and stores nothing.
TEST_F(CapiData, BadIndicesNeverReachMemory) {
    const int32_t H = AddScripted();
    DebugLogLevel = 1;
    struct Accessor {
        const char* Name;
        std::function<double(int32_t)> Get;
        std::function<void(int32_t)> Set;
        std::vector<int32_t> Bad;
    };
    // 65536 is missing from the wavelength list because the cut to 16 bits would turn it into the
    // valid pixel 0; 40000 stays out of range there.
    const std::vector<int32_t> Wide{-1, 4096, 65536, INT32_MIN};
    const Accessor Accessors[] = {
        {"data", [&](int32_t P) { return lumoGetData(H, P); }, [&](int32_t P) { lumoSetData(H, P, 7.0); }, Wide},
        {"dark", [&](int32_t P) { return lumoGetDarkCurrent(H, P); },
         [&](int32_t P) { lumoSetDarkCurrent(H, P, 7.0); }, Wide},
        {"wavelength", [&](int32_t P) { return lumoGetXArray(H, P); },
         [&](int32_t P) { lumoSetXArray(H, P, 7.0); }, {-1, 4096, 40000}},
    };
    for (const Accessor& A : Accessors) {
        for (int32_t P : A.Bad) {
            SCOPED_TRACE(std::string(A.Name) + " " + std::to_string(P));
            Out.clear();
            EXPECT_EQ(A.Get(P), 0.0);
            A.Set(P);
            // One line for the pair: the setter logs, the getter is silent.
            ASSERT_EQ(Out.size(), 1u);
            EXPECT_NE(Out[0].find("(-57)"), std::string::npos) << Out[0];
            EXPECT_EQ(lumoGetError(H), 0);
        }
    }
}

TEST_F(CapiData, ConfiguredConversionsAndDarkCurrent) {
    const int32_t H = AddScripted();
    Configure(H);
    EXPECT_EQ(lumoPixelToNm(H, 0), 380.0);
    EXPECT_EQ(lumoPixelToNm(H, 400), 780.0);
    // 550 - 380 = 170 at 1 nm per pixel. Above the range the answer is -1, but below it the first
    // pixel after the dead ones.
    EXPECT_EQ(lumoNmToPixel(H, 550), 170);
    EXPECT_EQ(lumoNmToPixel(H, 900), -1);
    EXPECT_EQ(lumoNmToPixel(H, 100), Dev(H).DeadPixels);
    EXPECT_EQ(lumoPixelToNm(H, -1), 0.0);
    EXPECT_EQ(lumoPixelToNm(H, 401), 0.0);

    for (int32_t P = 0; P < MaxPixels; P += 97) lumoSetDarkCurrent(H, P, -3.0);
    EXPECT_EQ(lumoClearDarkCurrent(H), 0);
    // Checks the whole array, not just the 401 configured pixels, as the values were scattered
    // over all of it.
    for (int32_t P = 0; P < MaxPixels; ++P) ASSERT_EQ(lumoGetDarkCurrent(H, P), 0.0) << P;
}

TEST_F(CapiData, BadHandle) {
    EXPECT_EQ(lumoGetData(7, 0), 0.0);
    EXPECT_EQ(lumoNmToPixel(7, 500), ErrorDeviceNotFound);
    // The code comes back as a double where a wavelength is expected, while lumoGetData answers a
    // plain 0.0.
    EXPECT_EQ(lumoPixelToNm(7, 0), ErrorDeviceNotFound);
    EXPECT_EQ(lumoClearDarkCurrent(7), ErrorDeviceNotFound);
    EXPECT_EQ(lumoGetDataPtr(7), nullptr);
}

TEST_F(CapiData, RecalculationUsesSensitivityOrTransmission) {
    const int32_t H = AddScripted();
    TLumoHardwarePrim& D = Dev(H);
    D.SetIntegrationTime(100);
    D.SetAccumulations(1);
    D.CurrentSet->RawData.fill(50.0f);
    D.CurrentSet->Sensitivity.fill(2.0f);
    D.CurrentSet->Transmission.fill(3.0f);
    D.CurrentSet->SensitivityPtr = spSensitivity;
    // Taken from the device, so the expected values hold whatever factor the time and
    // accumulations give.
    const double F = static_cast<double>(D.CalculateFIAFactor());
    lumoCalculateCorrectedData(H);
    EXPECT_FLOAT_EQ(lumoGetData(H, 5), F * 50 * 2);
    lumoConvoluteTransmission(H);
    // A factor of 3 and not 6 shows that the calculation starts again from the raw data, not from
    // the data already corrected.
    EXPECT_FLOAT_EQ(lumoGetData(H, 5), F * 50 * 3);
}

}  // namespace
}  // namespace lumo::test
