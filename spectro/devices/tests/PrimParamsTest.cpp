// Parameter sets and device properties: the set list, integration-time grid and background
// marking, accumulations, auto-range limits, pixels and wavelengths, refused values.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "devices/tests/DeviceTestSupport.h"
#include "rtl/Timing.h"

namespace lumo {
namespace {

using test::CodeOf;
using test::WithDevice;

using ParamSets = WithDevice;

// The set keeps the requested time as given, and rounding to the grid happens in the getter
// through CalcIntegrationTimeAlign. A later change of IntegrationTimeStep therefore acts on the
// stored time without another SetIntegrationTime.
TEST_F(ParamSets, IntegrationTimeIsAlignedWhenRead) {
    struct Case {
        int32_t Step, Set, Read;
    };
    // Rounding goes up towards plus infinity: with step 10, 37 gives 40 but -37 gives -30. The
    // largest int32 would round to 2147483650, which does not fit, so it is returned unaligned. A
    // step of 0 or below switches the grid off.
    const Case Cases[] = {
        {0, 37, 37}, {10, 37, 40}, {10, 40, 40}, {10, -37, -30}, {10, 2147483647, 2147483647},
        {-5, 37, 37},
    };
    for (const Case& C : Cases) {
        Device->IntegrationTimeStep = C.Step;
        Device->SetIntegrationTime(C.Set);
        EXPECT_EQ(Device->GetIntegrationTime(), C.Read) << C.Step << " " << C.Set;
        EXPECT_EQ(Device->CurrentSet->IntegrationTime, C.Set);
        EXPECT_EQ(Device->CalcIntegrationTimeAlign(C.Set), C.Read);
    }
    // The minimum time follows the same upward grid: 15 with step 10 is read as 20, so the
    // reported minimum can itself be set without falling below the real one.
    Device->IntegrationTimeStep = 10;
    Device->IntTimeMin = 15;
    EXPECT_EQ(Device->GetIntTimeMin(), 20);
}

// Follows which of the two background flags SetIntegrationTime raises. The decision rests on the
// aligned old and new times, on soUseDarkcurrentArray, and on whether the new time lies within the
// range of the dark-current array.
TEST_F(ParamSets, IntegrationTimeMarksTheBackgroundItNeeds) {
    TLumoSet& Set = *Device->CurrentSet;
    Device->IntegrationTimeStep = 10;

    // Outside the dark-current array: a changed aligned time marks the set's background.
    Device->SetIntegrationTime(40);
    // The flag is cleared by hand before each step, so a true value afterwards can come from
    // nothing but the call under test.
    Set.NeedBackground = false;
    Device->SetIntegrationTime(37);  // aligns to 40: no change
    EXPECT_FALSE(Set.NeedBackground);
    // 41 aligns to 50 while the time before aligned to 40, so the measured background no longer
    // fits.
    Device->SetIntegrationTime(41);
    EXPECT_TRUE(Set.NeedBackground);
    EXPECT_FALSE(Set.NeedBackgroundFromArray);

    // Inside a non-empty array with the option: only the array flag, only on a change.
    Device->Options.Include(soUseDarkcurrentArray);
    Set.NeedBackground = false;
    // 60 differs from the aligned 50 before it and lies below the last default entry, 5000. The
    // array can supply this background, so no new measurement for the set itself is requested.
    Device->SetIntegrationTime(60);
    EXPECT_FALSE(Set.NeedBackground);
    EXPECT_TRUE(Set.NeedBackgroundFromArray);
    Set.NeedBackgroundFromArray = false;
    // 55 aligns to 60, the time already in use, so even the array flag stays clear.
    Device->SetIntegrationTime(55);
    EXPECT_FALSE(Set.NeedBackgroundFromArray);

    // Beyond the last entry, or with an empty array, the plain rule holds.
    Device->SetIntegrationTime(5010);
    // 5010 is the first grid time above the last entry of 5000, so the array cannot serve it and
    // the set needs its own background.
    EXPECT_TRUE(Set.NeedBackground);
    EXPECT_FALSE(Set.NeedBackgroundFromArray);
    // 100 would fall inside the default array, so this step shows that the emptiness of the array
    // decides, not the size of the time.
    Device->SetBackgroundArrayDepth(0);
    Set.NeedBackground = false;
    Device->SetIntegrationTime(100);
    EXPECT_TRUE(Set.NeedBackground);
    EXPECT_FALSE(Set.NeedBackgroundFromArray);
}

// GenerateDefaultBackgroundArray has to bring back both the length and the content of each entry,
// whatever was there before: here twelve altered entries become seven fresh ones.
TEST_F(ParamSets, DefaultBackgroundArrayReplacesAnyOther) {
    Device->SetBackgroundArrayDepth(12);
    // Each field checked below gets a value unlike its default, so an entry that was kept or half
    // reset shows up in the comparison.
    for (TBackgroundRec& E : Device->BackgroundArray) {
        E.Ms = 77;
        E.Accumulations = 9;
        E.Counts.fill(3.0f);
    }
    Device->GenerateDefaultBackgroundArray();
    ASSERT_EQ(Device->GetBackgroundArrayDepth(), 7);
    for (size_t I = 0; I < 7; ++I) {
        const TBackgroundRec& E = Device->BackgroundArray[I];
        EXPECT_EQ(E.Ms, BackgroundTimes[I]);
        EXPECT_EQ(E.Accumulations, 0);
        EXPECT_EQ(E.Counts, TFloatArray{});
    }
    // A longer array keeps the entries it had.
    Device->BackgroundArray[0].Ms = 5;
    // Growing from 7 to 9 preserves the altered first entry, while the added entry at index 8
    // starts with time 0. Code that lengthens the array must therefore fill in the new times
    // itself.
    Device->SetBackgroundArrayDepth(9);
    EXPECT_EQ(Device->BackgroundArray[0].Ms, 5);
    EXPECT_EQ(Device->BackgroundArray[8].Ms, 0);
}

// Stored accumulations lie between 1 and AccumulationsMax. Separately, raising them above the scan
// count of the background makes that background due, unless a background is being measured at that
// moment.
TEST_F(ParamSets, AccumulationsAreClampedAndMarkTheBackground) {
    TLumoSet& Set = *Device->CurrentSet;
    Device->AccumulationsMax = 100;
    struct Case {
        int32_t Set, Stored;
    };
    for (const Case& C : {Case{0, 1}, Case{-5, 1}, Case{250, 100}, Case{42, 42}}) {
        Device->SetAccumulations(C.Set);
        EXPECT_EQ(Device->GetAccumulations(), C.Stored) << C.Set;
    }
    // With a maximum of 0 the two bounds contradict each other and the lower one wins: a request
    // for 5 is stored as 1, not 0.
    Device->AccumulationsMax = 0;  // a configuration may give 0: still at least 1
    Device->SetAccumulations(5);
    EXPECT_EQ(Device->GetAccumulations(), 1);
    // The limit is raised again so that the requests for 50, 60 and 70 below are stored unclamped.
    Device->AccumulationsMax = 1000;

    // Background accumulations at time 0 are 50: more scans than that need a new background.
    Device->BackgroundAccumulations = 50;
    Set.NeedBackground = false;
    Device->SetAccumulations(50);
    EXPECT_FALSE(Set.NeedBackground);
    // 60 exceeds the 50 background scans, yet the flag stays clear: changing the accumulations in
    // the course of a background measurement must not request another one.
    Device->MeasuringBackground = true;
    Device->SetAccumulations(60);
    EXPECT_FALSE(Set.NeedBackground);
    Device->MeasuringBackground = false;
    Device->SetAccumulations(70);
    EXPECT_TRUE(Set.NeedBackground);
}

// New sets start as copies of the current one, including its background flags and raw data, so a
// caller can switch to them without setting them up again.
TEST_F(ParamSets, GrowingCopiesTheCurrentSet) {
    TLumoSet& First = *Device->CurrentSet;
    Device->SetIntegrationTime(123);
    First.NeedBackground = false;
    First.NeedBackgroundFromArray = true;
    First.RawData[17] = 4.5f;
    Device->SetParamSets(3);
    ASSERT_EQ(Device->GetParamSets(), 3);
    // The list holds its sets through pointers, so growing it leaves the current set at its
    // address. CurrentSet and references such as First stay valid.
    EXPECT_EQ(Device->CurrentSet, &First);
    EXPECT_EQ(Device->ParamSetIndex, 0);
    for (int16_t I = 1; I < 3; ++I) {
        const TLumoSet& Copy = *Device->ParamList[static_cast<size_t>(I)];
        EXPECT_EQ(Copy.IntegrationTime, 123);
        EXPECT_FALSE(Copy.NeedBackground);
        EXPECT_TRUE(Copy.NeedBackgroundFromArray);
        EXPECT_EQ(Copy.RawData[17], 4.5f);
        // NaN compares unequal to everything, itself included, so this field needs isnan instead
        // of EXPECT_EQ.
        EXPECT_TRUE(std::isnan(Copy.DCCCDTemperature));
    }
    Device->SetParamSet(2);
    EXPECT_EQ(Device->CurrentSet, Device->ParamList[2].get());
    Device->SetParamSets(1);  // the current set goes: the clamped index is selected
    EXPECT_EQ(Device->ParamSetIndex, 0);
    EXPECT_EQ(Device->CurrentSet, &First);
}

// ParamSetIndex and CurrentSet must name the same set after each deletion. The list runs from
// {0,1,2,3} to {0,2,3}, then {0,2}, and finally {2}.
TEST_F(ParamSets, DeletingKeepsTheSelectionConsistent) {
    Device->SetParamSets(4);
    // The addresses are noted to identify sets after their indices have shifted. Once a set is
    // deleted its pointer may be compared but not dereferenced.
    std::vector<TLumoSet*> Sets;
    for (auto& S : Device->ParamList) Sets.push_back(S.get());

    Device->SetParamSet(3);
    EXPECT_EQ(Device->DeleteParamSet(1), 0);  // before the current one: the index moves down
    EXPECT_EQ(Device->ParamSetIndex, 2);
    EXPECT_EQ(Device->CurrentSet, Sets[3]);
    EXPECT_EQ(Device->DeleteParamSet(2), 0);  // the current one: set 0 becomes current
    EXPECT_EQ(Device->ParamSetIndex, 0);
    EXPECT_EQ(Device->CurrentSet, Sets[0]);
    // Recalculating the sensitivities must leave the selection where it was, so the current set is
    // checked again afterwards.
    Device->CalculateSensitivities();
    EXPECT_EQ(Device->CurrentSet, Sets[0]);
    Device->SetParamSet(1);
    // Current is index 1, which is the original set 2. Removing index 0 moves the index down to 0
    // while the selected set stays the same.
    EXPECT_EQ(Device->DeleteParamSet(0), 0);
    EXPECT_EQ(Device->ParamSetIndex, 0);
    EXPECT_EQ(Device->CurrentSet, Sets[2]);
}

// A refused request must leave the count, the index and the current pointer as they were. The
// second of two sets is selected, so a silent fall back to set 0 would be noticed.
TEST_F(ParamSets, BadSetRequestsChangeNothing) {
    Device->SetParamSets(2);
    Device->SetParamSet(1);
    TLumoSet* Current = Device->CurrentSet;
    struct Case {
        const char* Name;
        // SetParamSet and SetParamSets raise an exception whereas DeleteParamSet returns its code.
        // CodeOf turns the exception into a number, so one loop can check both kinds.
        std::function<int()> Call;
    };
    const Case Cases[] = {
        {"select -1", [&] { return CodeOf([&] { Device->SetParamSet(-1); }); }},
        {"select 2", [&] { return CodeOf([&] { Device->SetParamSet(2); }); }},
        {"resize to 0", [&] { return CodeOf([&] { Device->SetParamSets(0); }); }},
        {"resize to -3", [&] { return CodeOf([&] { Device->SetParamSets(-3); }); }},
        {"delete -1", [&] { return Device->DeleteParamSet(-1); }},
        {"delete 2", [&] { return Device->DeleteParamSet(2); }},
    };
    for (const Case& C : Cases) {
        EXPECT_EQ(C.Call(), -32) << C.Name;
        EXPECT_EQ(Device->GetParamSets(), 2) << C.Name;
        EXPECT_EQ(Device->CurrentSet, Current) << C.Name;
        EXPECT_EQ(Device->ParamSetIndex, 1) << C.Name;
    }
    // Selecting and resizing share the code -32, so the message text is what tells a caller which
    // of the two was refused.
    try {
        Device->SetParamSet(5);
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Error in selecting param set (invalid index)");
    }
    try {
        Device->SetParamSets(0);
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Wrong Param Set");
    }
    Device->SetParamSets(1);
    // Index 0 is valid here, but deleting it would leave CurrentSet without a set to point to, so
    // it is refused like a bad index.
    EXPECT_EQ(Device->DeleteParamSet(0), -32);  // the last set stays
    EXPECT_EQ(Device->GetParamSets(), 1);
}

TEST_F(ParamSets, PixelsAndWavelengths) {
    Device->SetPixels(100);
    Device->SetDeadPixels(10);
    Device->SetVisiblePixels(50);
    // Pixel P gets 400 + P nm. With 10 dead and 50 visible pixels the search covers pixels 10 to
    // 59, that is 410 to 459 nm.
    for (int32_t P = 0; P < 100; ++P) Device->SetXArray(P, 400 + P);
    struct Case {
        double Nm;
        int16_t Pixel;
    };
    // The answer is the first searched pixel whose wavelength is not below the request: 420.5
    // gives pixel 21 at 421 nm, and 0 gives the first visible pixel, 10. Nothing reaches 459.5,
    // hence -1.
    for (const Case& C : {Case{0, 10}, Case{410, 10}, Case{420.5, 21}, Case{459, 59}, Case{459.5, -1}})
        EXPECT_EQ(Device->GetNm2Pixel(C.Nm), C.Pixel) << C.Nm;
    EXPECT_EQ(Device->GetPixel2Nm(0), 400);
    EXPECT_EQ(Device->GetPixel2Nm(99), 499);
    EXPECT_EQ(Device->GetPixel2Nm(-1), 0);
    // Pixel 100 lies inside the 4096-entry array but past the configured pixel count, and reads as
    // 0. GetXArray below goes by the array bounds instead.
    EXPECT_EQ(Device->GetPixel2Nm(100), 0);
    EXPECT_EQ(Device->GetXArray(-1), 0);
    EXPECT_EQ(Device->GetXArray(4096), 0);

    // A visible range reaching past the arrays is searched up to pixel 4095 only.
    Device->SetDeadPixels(4000);
    // 4000 dead plus 4096 visible pixels would end at 8095. A request of 1e9 nm matches no entry
    // and so forces the search to run to its end.
    Device->SetVisiblePixels(4096);
    EXPECT_EQ(Device->GetNm2Pixel(1e9), -1);
    // A count that is too small is raised to 1, whereas one above 4096 is refused with an
    // exception.
    Device->SetVisiblePixels(-3);
    EXPECT_EQ(Device->VisiblePixels, 1);
}

// Levels are fractions held within 0 to 1. The longest automatic time depends on the device limits
// and, when the option is on, also on the dark-current array.
TEST_F(ParamSets, LevelsAndAutoRangeLimitsAreClamped) {
    struct LevelCase {
        Extended Set, Stored;
    };
    for (const LevelCase& C : {LevelCase{1.5L, 1.0L}, LevelCase{-1, 0}, LevelCase{0.25L, 0.25L}}) {
        Device->SetAutoIntegrationMinLevel(C.Set);
        Device->SetAutoIntegrationMaxLevel(C.Set);
        EXPECT_EQ(Device->AutoIntegrationMinLevel, C.Stored);
        EXPECT_EQ(Device->AutoIntegrationMaxLevel, C.Stored);
    }

    struct Case {
        const char* Name;
        int32_t Min, Max;
        bool DarkArray;
        std::vector<int32_t> Times;
        int32_t Set, Stored;
    };
    const std::vector<int32_t> Defaults(BackgroundTimes.begin(), BackgroundTimes.end());
    // The upper bound is the smaller of Max and the last array entry, with a Max of 0 meaning no
    // bound. The lower bound is the larger of Min and the first entry: for {50, 200} and a request
    // of 20, Min 10 gives 50 and Min 60 gives 60.
    const Case Cases[] = {
        {"within the limits", 10, 65535, false, Defaults, 3000, 3000},
        {"below the minimum", 10, 65535, false, Defaults, 3, 10},
        {"above the maximum", 10, 1000, false, Defaults, 3000, 1000},
        {"no upper bound", 10, 0, false, Defaults, 100000, 100000},
        {"no upper bound, below the minimum", 10, 0, false, Defaults, 5, 10},
        {"dark array: up to the last entry", 10, 65535, true, Defaults, 9000, 5000},
        {"dark array: at least the first entry", 10, 65535, true, {50, 200}, 20, 50},
        {"dark array: at least the minimum", 60, 65535, true, {50, 200}, 20, 60},
        {"dark array: the maximum below the last entry", 10, 1000, true, Defaults, 3000, 1000},
        {"dark array, no upper bound: the last entry", 10, 0, true, Defaults, 9000, 5000},
        {"dark array, empty: the plain rule", 10, 0, true, {}, 9000, 9000},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        // Limits, options and array must be in place before SetAutoIntegrationTimeMax, because the
        // value is clamped during that call. Options is written directly, which avoids the
        // background rule that SetOptions applies.
        Device->SetIntTimeMin(C.Min);
        Device->SetIntTimeMax(C.Max);
        Device->Options = C.DarkArray ? TsoOptions{soUseDarkcurrentArray} : TsoOptions{};
        Device->SetBackgroundArrayDepth(static_cast<int32_t>(C.Times.size()));
        // Resizing keeps old entries, so each time is rewritten to stop values from the row before
        // leaking into this one.
        for (size_t I = 0; I < C.Times.size(); ++I) Device->BackgroundArray[I].Ms = C.Times[I];
        Device->SetAutoIntegrationTimeMax(C.Set);
        EXPECT_EQ(Device->AutoIntegrationTimeMax, C.Stored);
    }
}

// These values later serve as indices or sizes of fixed arrays, so the setters raise an exception
// instead of clamping, and a refused call must not have stored anything.
TEST_F(ParamSets, ValuesThatIndexArraysAreRefused) {
    TLumoHardwarePrim& D = *Device;
    struct Case {
        const char* Name;
        std::function<void()> Call;
        int Code;
    };
    // Most rows sit one step outside a bound: 4097 for counts, 4096 for pixel indices, 8 for the
    // density filter and 7 for the aperture. The filter rows start at -2 because -1 is a valid
    // filter value.
    const Case Cases[] = {
        {"pixels -1", [&] { D.SetPixels(-1); }, -57},
        {"pixels 4097", [&] { D.SetPixels(4097); }, -57},
        {"dead pixels -1", [&] { D.SetDeadPixels(-1); }, -57},
        {"dead pixels 4096", [&] { D.SetDeadPixels(4096); }, -57},
        {"visible pixels 4097", [&] { D.SetVisiblePixels(4097); }, -57},
        {"density filter -2", [&] { D.SetDensityFilter(-2); }, -57},
        {"density filter 8", [&] { D.SetDensityFilter(8); }, -57},
        {"new density filter 8", [&] { D.SetNewDensityFilter(8); }, -57},
        {"new density filter -2", [&] { D.SetNewDensityFilter(-2); }, -57},
        {"aperture -1", [&] { D.SetViso100(-1); }, -57},
        {"aperture 7", [&] { D.SetViso100(7); }, -57},
        {"density factor 8", [&] { D.SetDensityFactors(8, 2.0); }, -57},
        {"density factor -1", [&] { D.SetDensityFactors(-1, 2.0); }, -57},
        {"data 4096", [&] { D.SetData(4096, 1.0); }, -57},
        {"background -1", [&] { D.SetBackground(-1, 1.0); }, -57},
        {"transmission 4096", [&] { D.SetTransmission(4096, 1.0); }, -57},
        {"sensitivity -1", [&] { D.SetSensitivity(-1, 1.0); }, -57},
        {"wavelength 4096", [&] { D.SetXArray(4096, 1.0); }, -57},
        {"minimum time -1", [&] { D.SetIntTimeMin(-1); }, -57},
        {"maximum time -1", [&] { D.SetIntTimeMax(-1); }, -57},
        {"dark array depth -1", [&] { D.SetBackgroundArrayDepth(-1); }, -59},
        {"dark array depth 32768", [&] { D.SetBackgroundArrayDepth(32768); }, -59},
    };
    // A copy by value, so it keeps the earlier state even if a refused call were to alter the
    // current set.
    const TLumoSet Before = *D.CurrentSet;
    for (const Case& C : Cases) EXPECT_EQ(CodeOf(C.Call), C.Code) << C.Name;
    // The device fields must still hold their construction values, which would not be so if a
    // setter stored first and checked afterwards.
    EXPECT_EQ(D.GetPixels(), 0);
    EXPECT_EQ(D.DeadPixels, 0);
    EXPECT_EQ(D.VisiblePixels, 1);
    EXPECT_EQ(D.DensityFilter, -1);
    EXPECT_EQ(D.IntTimeMin, 0);
    EXPECT_EQ(D.IntTimeMax, 65535);
    EXPECT_EQ(D.GetBackgroundArrayDepth(), 7);
    EXPECT_EQ(D.DensityFactors, (TDensityFactors{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(D.CurrentSet->NewDensityFilter, Before.NewDensityFilter);
    EXPECT_EQ(D.CurrentSet->Viso100, Before.Viso100);
    EXPECT_EQ(D.CurrentSet->Data, Before.Data);

    // The edges themselves are taken.
    D.SetPixels(4096);
    D.SetDeadPixels(4095);
    D.SetVisiblePixels(4096);
    D.SetDensityFilter(7);
    D.SetDensityFilter(-1);
    D.SetViso100(6);
    D.SetXArray(4095, 1.5);
    EXPECT_EQ(D.GetXArray(4095), 1.5);
    // Reading past the eight factors answers 0, whereas writing there is refused with -57.
    EXPECT_EQ(D.GetDensityFactors(8), 0);
}

TEST_F(ParamSets, AccessorsOfTheCurrentSet) {
    Device->SetAmpOffset(12.5);
    EXPECT_EQ(Device->GetAmpOffset(), 12.5);
    // The switch makes GetAmpOffset answer 0 although 12.5 was stored. It is not a member of the
    // device, so it has to be put back by hand.
    SpecialIgnoreIAFactor = true;
    EXPECT_EQ(Device->GetAmpOffset(), 0.0);
    SpecialIgnoreIAFactor = false;

    Device->SetMaxAdcPixel(70000);  // a 16-bit field saturates rather than wraps
    EXPECT_EQ(Device->GetMaxAdcPixel(), 32767);
    // DelayTime is written directly because the field can hold more than 16 bits. The getter does
    // the saturating, from -40000 to -32768.
    Device->CurrentSet->DelayTime = -40000;
    EXPECT_EQ(Device->GetDelayTime(), -32768);
    Device->SetFlashDelayTime(-7);
    EXPECT_EQ(Device->GetFlashDelayTime(), -7);

    // One switch controls two things that must agree: whether cpTransmission belongs to the
    // calibration parts, and which table SensitivityPtr selects.
    Device->SetUseTransmission(false);
    EXPECT_FALSE(Device->GetCalibrationParts().Contains(cpTransmission));
    EXPECT_EQ(Device->CurrentSet->SensitivityPtr, spSensitivity);
    Device->SetUseTransmission(true);
    EXPECT_EQ(Device->GetCalibrationParts(), AllCalibrationParts);
    EXPECT_EQ(Device->CurrentSet->SensitivityPtr, spTransmission);
}

// SetDensityFilter changes the filter in place and the requested one together, while
// SetNewDensityFilter records the request alone, so the two may differ until the request is
// carried out.
TEST_F(ParamSets, DensityFilterRequestsAndForcing) {
    Device->SetDensityFilter(3);
    EXPECT_EQ(Device->DensityFilter, 3);
    EXPECT_EQ(Device->GetNewDensityFilter(), 3);
    Device->SetNewDensityFilter(5);
    EXPECT_EQ(Device->DensityFilter, 3);

    Device->SetForceFilter(true);
    EXPECT_TRUE(Device->ForceFilter);
    // While AlwaysForceFilter is set, a request to stop forcing has no effect. Clearing it does
    // not release ForceFilter either; that takes another SetForceFilter(false).
    Device->AlwaysForceFilter = true;
    Device->SetForceFilter(false);
    EXPECT_TRUE(Device->ForceFilter);
    Device->AlwaysForceFilter = false;
    Device->SetForceFilter(false);
    EXPECT_FALSE(Device->ForceFilter);
}

TEST_F(ParamSets, BackgroundAccumulationsFollowTheTime) {
    struct Case {
        int32_t Time, Accumulations;
    };
    // Short times get many background scans and long ones few: 50 at times 0 and 1, 2 at 25 and
    // still at 29999, then 1 from 30000 on.
    for (const Case& C : {Case{0, 50}, Case{1, 50}, Case{25, 2}, Case{100, 2}, Case{29999, 2},
                          Case{30000, 1}}) {
        Device->SetIntegrationTime(C.Time);
        EXPECT_EQ(Device->GetBackgroundAccumulations(), C.Accumulations) << C.Time;
    }
    // The largest accumulations of all sets count.
    Device->SetParamSets(2);
    // The time is still 30000, which alone would give 1. Set 1 is not the current set, yet its 7
    // decides, because one background has to serve all sets.
    Device->ParamList[1]->Accumulations = 7;
    EXPECT_EQ(Device->GetBackgroundAccumulations(), 7);
}

TEST_F(ParamSets, AutoRemeasureMakesOldBackgroundsDue) {
    // The virtual clock starts at day 45000 and moves when told to, so the half-hour limit can be
    // tested to the millisecond.
    VirtualTime Clock(45000.0);
    TLumoSet& Set = *Device->CurrentSet;
    Set.NeedBackground = false;
    Set.BackgroundTimeStamp = 0;
    EXPECT_FALSE(Device->GetNeedBackground());  // without the option only the flag counts

    Device->Options.Include(soAutoRemeasureBackground);
    EXPECT_TRUE(Device->GetNeedBackground());  // no stamp
    Set.BackgroundTimeStamp = Clock.Now();
    EXPECT_FALSE(Device->GetNeedBackground());
    // The default interval is 1800000 ms. A background of exactly that age is still good, and one
    // millisecond more makes it due.
    Clock.Advance(1800000);
    EXPECT_FALSE(Device->GetNeedBackground());
    Clock.Advance(1);
    EXPECT_TRUE(Device->GetNeedBackground());
    // An interval of 0 turns ageing off, so the same old stamp no longer counts. The flag set
    // below still does, independent of any age.
    Device->BackgroundRemeasureInterval = 0;
    EXPECT_FALSE(Device->GetNeedBackground());
    Set.NeedBackground = true;
    EXPECT_TRUE(Device->GetNeedBackground());
}

}  // namespace
}  // namespace lumo
