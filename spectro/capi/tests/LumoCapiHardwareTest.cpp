// Hardware I/O through the C interface: shutter, filter and filter names, digital and status
// lines, timers, the external ADC and I2C, on the demo, a counting scripted device and simulated
// USB spectrometers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "capi/tests/CapiHardwareSupport.h"

namespace lumo::test {
namespace {

// Both the shutter and the filter can be read back only while the options allow it. The test walks
// through states and options on the demo, then uses a counting device to tell a reading refused by
// the interface from an invalid one given by the device.
TEST_F(CapiHardware, ShutterFollowsTheStateAndTheOption) {
    const int32_t H = Demo();
    EXPECT_EQ(lumoGetShutter(H), ShutterOpen);
    // Any value but 0 need not be exactly 1: 5 closes the shutter and reaches the device as ssOn.
    lumoSetShutter(H, 5);
    EXPECT_EQ(lumoGetShutter(H), ShutterClosed);
    EXPECT_EQ(Dev(H).ShutterState, ssOn);
    lumoSetShutter(H, 0);
    EXPECT_EQ(lumoGetShutter(H), ShutterOpen);

    lumoSetFilter(H, 3);
    lumoSetOptions(H, 0);
    EXPECT_EQ(lumoGetShutter(H), ShutterUnknown);
    EXPECT_EQ(lumoGetFilter(H), -1);

    // Without the option the device is not asked.
    const int32_t T = AddCounting();
    lumoSetOptions(T, 0);
    EXPECT_EQ(lumoGetShutter(T), ShutterUnknown);
    EXPECT_EQ(Counting(T).ShutterReads, 0);
    lumoSetOptions(T, OptionShutter);
    Dev(T).ShutterState = ssInvalid;
    EXPECT_EQ(lumoGetShutter(T), ShutterUnknown);
    // ssInvalid comes out as ShutterUnknown, just like a read without the option. Only the
    // counter, now 1 instead of 0, shows that the device was asked this time.
    EXPECT_EQ(Counting(T).ShutterReads, 1);

    EXPECT_EQ(lumoGetShutter(99), ErrorDeviceNotFound);
}

TEST_F(CapiHardware, FilterOutsideTheWheelChangesNothing) {
    const int32_t H = Demo();
    lumoSetFilter(H, 3);
    EXPECT_EQ(lumoGetFilter(H), 3);
    EXPECT_EQ(Dev(H).CurrentSet->NewDensityFilter, 3);
    EXPECT_EQ(lumoGetActualFilter(H), 3);
    EXPECT_EQ(lumoGetMeasurementParameter(H, 22), 3.0);

    TDebugLevel Level(1);
    // 8 is the first position past the wheel, -2 is below it, and 0x7FFF stays 32767 when cut to a
    // signed 16-bit value, so it cannot slip in as a small number.
    for (int32_t Bad : {8, -2, 0x7FFF}) {
        Out.clear();
        lumoSetFilter(H, Bad);
        EXPECT_EQ(lumoGetFilter(H), 3) << Bad;
        EXPECT_EQ(lumoGetMeasurementParameter(H, 22), 3.0) << Bad;
        EXPECT_EQ(Dev(H).CurrentSet->NewDensityFilter, 3) << Bad;
        EXPECT_TRUE(Logged("(-57)")) << Bad;
        // After the reads above, the last error is 0, so the log line is the only trace left of
        // the refusal.
        EXPECT_EQ(lumoGetError(H), 0) << Bad;
    }
    // Only the low 16 bits count.
    lumoSetFilter(H, 0x10005);
    // 0x10005 is 65536 + 5, so 5 remains after the cut and is within the wheel. A range check
    // before the cut would have refused it.
    EXPECT_EQ(lumoGetFilter(H), 5);

    // The filter for the next measurement and the forced move.
    lumoSetNewDensityFilter(H, 6);
    EXPECT_EQ(lumoGetNewDensityFilter(H), 6);
    // The filter for the next measurement is kept apart from the current one: choosing 6 leaves
    // the wheel at 5.
    EXPECT_EQ(lumoGetFilter(H), 5);
    lumoSetForceFilter(H, 7);
    // The setting is kept as a flag, so 7 reads back as 1.
    EXPECT_EQ(lumoGetForceFilter(H), 1);
    lumoSetForceFilter(H, 0);
    EXPECT_EQ(lumoGetForceFilter(H), 0);
}

TEST_F(CapiHardware, FilterNames) {
    // This device has no name for filter 5 and answers with a generated one. The second device
    // below has names of its own and falls back to the generated form for filter 7.
    const int32_t Fresh = Demo("");
    char B[80] = "untouched";
    EXPECT_EQ(lumoGetFilterNameA(Fresh, 5, B, sizeof B), B);
    EXPECT_STREQ(B, "Filter 5");

    const int32_t H = Demo();
    struct Case {
        int32_t Filter;
        const char* Name;
    };
    // Only the low byte of the filter number counts: 258 is 256 + 2 and names filter 2, while -1
    // becomes 255, for which a name is generated.
    for (const Case& C : {Case{2, "ND 2"}, Case{258, "ND 2"}, Case{0, "Open"}, Case{7, "Filter 7"},
                          Case{-1, "Filter 255"}}) {
        EXPECT_STREQ(lumoGetFilterName(H, C.Filter, B, sizeof B), C.Name) << C.Filter;
        uint16_t W[80];
        ASSERT_EQ(lumoGetFilterNameW(H, C.Filter, W, 80), W);
        // The comparison takes one unit more than the name, five for "ND 2", so a missing
        // terminator fails too.
        EXPECT_EQ(std::string(W, W + std::strlen(C.Name) + 1), std::string(C.Name, std::strlen(C.Name) + 1));
    }
    // An empty name: nil and the buffer untouched from the A form, an empty text from the W form.
    std::strcpy(B, "untouched");
    EXPECT_EQ(lumoGetFilterNameA(H, 3, B, sizeof B), nullptr);
    EXPECT_STREQ(B, "untouched");
    // Filled with 'x' so that a zero in the first unit must come from the call.
    uint16_t W[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(lumoGetFilterNameW(H, 3, W, 4), W);
    EXPECT_EQ(W[0], 0);

    // A nil buffer gives nil before the handle is looked up.
    TDebugLevel Level(1);
    Out.clear();
    EXPECT_EQ(lumoGetFilterNameA(99, 1, nullptr, 80), nullptr);
    EXPECT_EQ(lumoGetFilterNameW(99, 1, nullptr, 80), nullptr);
    // At debug level 1 a failed lookup of handle 99 is logged, as the next call shows, so empty
    // output proves that the lookup was not reached.
    EXPECT_TRUE(Out.empty());
    // A bad handle: nil, the buffer untouched, the failure logged.
    EXPECT_EQ(lumoGetFilterNameA(99, 1, B, sizeof B), nullptr);
    EXPECT_STREQ(B, "untouched");
    EXPECT_TRUE(Logged("(-1010)"));
}

TEST_F(CapiHardware, DigitalLinesStoreOnlyTheOutputs) {
    const int32_t T = AddCounting();
    struct Case {
        const char* Name;
        int32_t (*Call)(int32_t);
        int32_t Stored;
    };
    // The order matters. The first two rows leave ErrorOutOfRange stored in the same device, so
    // the 0 expected after GetDigitalIn shows that this call clears the old error and stores none
    // of its own.
    const Case Cases[] = {
        {"GetDigitalOut", [](int32_t H) { return lumoGetDigitalOut(H, 1); }, ErrorOutOfRange},
        {"SetDigitalOut", [](int32_t H) { lumoSetDigitalOut(H, 1, 1); return int32_t{ErrorOutOfRange}; },
         ErrorOutOfRange},
        {"GetDigitalIn", [](int32_t H) { return lumoGetDigitalIn(H, 1); }, 0},
    };
    for (const Case& C : Cases) {
        // The SetDigitalOut row returns the expected code from its own lambda, so that export is
        // judged by the stored error on the next line.
        EXPECT_EQ(C.Call(T), ErrorOutOfRange) << C.Name;
        EXPECT_EQ(lumoGetError(T), C.Stored) << C.Name;
    }
    const int32_t H = Demo();
    EXPECT_EQ(lumoGetDigitalIn(H, 2), 0);
    EXPECT_EQ(lumoGetDigitalOut(H, 2), 0);
    lumoSetDigitalOut(H, 2, 1);
    EXPECT_EQ(lumoGetError(H), 0);
}

TEST_F(CapiHardware, StatusLinesTimersAndExternalADC) {
    const int32_t T = AddCounting();
    TCountingDevice& D = Counting(T);
    lumoSetStatusLED(T, 0x0F);
    lumoSetStatusLED(T, 2);
    lumoSetStatusLED(T, 8);
    ASSERT_EQ(D.States.size(), 3u);
    // The low three bits each stand for one state, 2 being the filter's. Bit 8 has none, so 0x0F
    // gives three states and 8 alone gives an empty set.
    EXPECT_EQ(D.States[0], (TexternalStates{esExternalError, esFilterBlink, esShutterBlink}));
    EXPECT_EQ(D.States[1], TexternalStates{esFilterBlink});
    EXPECT_EQ(D.States[2], TexternalStates{});

    // The reading is cut to 16 bits: 65536 becomes 0 and 65537 becomes 1.
    D.TimerValue = 65536;
    EXPECT_EQ(lumoReadWatch(T), 0);
    D.TimerValue = 65537;
    EXPECT_EQ(lumoReadWatch(T), 1);
    EXPECT_EQ(lumoStopTime(T, 40000), 1);
    // The two entries belong to the two lumoReadWatch calls; lumoStopTime adds none. Its 40000 is
    // above 32767 and still arrives whole, so it is not passed as a signed 16-bit value.
    EXPECT_EQ(D.TimerReads, (std::vector<int16_t>{1, 1}));
    EXPECT_EQ(D.StopTimes, std::vector<uint32_t>{40000});
    // A bad handle gives 0 and no error code, so a caller cannot tell it from a timer that stands
    // at 0.
    EXPECT_EQ(lumoReadWatch(99), 0);

    // The base class has no external ADC; it records -52 itself, the export stores nothing.
    TDebugLevel Level(1);
    EXPECT_EQ(lumoGetExternalADCValue(T, 0), 0.0);
    EXPECT_TRUE(Logged("(-52)"));
    EXPECT_EQ(lumoGetError(T), -52);

    const int32_t H = Demo();
    for (int32_t Channel : {0, 5}) {
        const double V = lumoGetExternalADCValue(H, Channel);
        // Equality with its own truncated value demands a whole number. The checks below accept a
        // range from -15 to -9 and no fixed reading.
        EXPECT_EQ(V, static_cast<int32_t>(V)) << Channel;
        EXPECT_GE(V, -15) << Channel;
        EXPECT_LE(V, -9) << Channel;
    }
    // The flip-flop line of the base class is always set.
    EXPECT_EQ(lumoGetLine1FlipFlop(H), 1);
    lumoSetLine1FlipFlop(H, 0);
    EXPECT_EQ(lumoGetLine1FlipFlop(99), ErrorDeviceNotFound);
}

TEST_F(CapiHardware, I2COnADeviceWithoutABus) {
    const int32_t H = Demo();
    std::array<uint8_t, 16> B{};
    EXPECT_EQ(lumoReadI2CEProm(H, 0x50, B.data(), 0, 16), 0);
    EXPECT_EQ(lumoWriteI2CEProm(H, 0x50, B.data(), 0, 16), 0);
    EXPECT_EQ(lumoReadI2C(H, 0x50, B.data(), 16), 0);
    EXPECT_EQ(lumoWriteI2C(H, 0x50, B.data(), 16), 0);
    // These exports answer 1 for success and 0 for failure, so a bad handle looks the same as a
    // device without a bus.
    EXPECT_EQ(lumoReadI2CEProm(99, 0x50, B.data(), 0, 16), 0);
}

TEST_F(CapiUsb, I2CMemoryRoundTripAndNilBuffers) {
    const int32_t H = Plugged("4711");
    std::array<uint8_t, 16> Written{}, Read{};
    // The bytes run from 0xA0 to 0xAF, all different and none zero, so a read that leaves the
    // zeroed array alone or mixes up the order is noticed.
    for (size_t I = 0; I < Written.size(); ++I) Written[I] = static_cast<uint8_t>(0xA0 + I);
    EXPECT_EQ(lumoWriteI2CEProm(H, 0x56, Written.data(), 0x40, 16), 1);
    EXPECT_EQ(lumoReadI2CEProm(H, 0x56, Read.data(), 0x40, 16), 1);
    EXPECT_EQ(Read, Written);

    // Clears the traffic of the successful transfers, so the count at the end covers the nil calls
    // alone and shows that they stop before the bus.
    Bus->Recorder().Clear();
    EXPECT_EQ(lumoReadI2CEProm(H, 0x56, nullptr, 0x40, 16), 0);
    EXPECT_EQ(lumoWriteI2CEProm(H, 0x56, nullptr, 0x40, 16), 0);
    EXPECT_EQ(lumoReadI2C(H, 0x56, nullptr, 16), 0);
    EXPECT_EQ(lumoWriteI2C(H, 0x56, nullptr, 16), 0);
    EXPECT_EQ(ControlRequests(), 0u);
}

TEST_F(CapiUsb, FilterWheelAndShutterOfTheController) {
    const int32_t H = Plugged("4711");
    Controller().SetFilterSettle(2);
    lumoSetFilter(H, 2);
    EXPECT_EQ(lumoGetFilter(H), 2);
    EXPECT_EQ(Dev(H).CurrentSet->NewDensityFilter, 2);
    EXPECT_EQ(lumoGetMeasurementParameter(H, 22), 2.0);
    EXPECT_EQ(lumoGetDeviceParameter(H, 201), 2.0);

    // Refused before anything is sent.
    Bus->Recorder().Clear();
    lumoSetFilter(H, 8);
    EXPECT_EQ(ControlRequests(), 0u);
    EXPECT_EQ(lumoGetFilter(H), 2);

    TDebugLevel Level(1);
    // Without a settle value the move fails with -54, and the filter then reads -1, neither the
    // old 2 nor the requested 5. A number refused beforehand, like 8 above, keeps the known
    // position instead.
    Controller().SetFilterSettle(std::nullopt);
    Out.clear();
    lumoSetFilter(H, 5);
    EXPECT_TRUE(Logged("(-54)"));
    EXPECT_EQ(lumoGetFilter(H), -1);

    // The option is added to those already set, because lumoSetOptions replaces the public options
    // as a whole.
    lumoSetOptions(H, lumoGetOptions(H) | OptionGetShutter);
    lumoSetShutter(H, 1);
    EXPECT_EQ(lumoGetShutter(H), ShutterClosed);
    lumoSetShutter(H, 0);
    EXPECT_EQ(lumoGetShutter(H), ShutterOpen);
    Controller().SetShutterStuck(true);
    lumoSetShutter(H, 1);
    // The close command was given, yet the answer is open: the state comes from the device and not
    // from the last command.
    EXPECT_EQ(lumoGetShutter(H), ShutterOpen);
}

TEST_F(CapiUsb, SerialNumbersKeptInTheDevice) {
    const int32_t H = Plugged("4711");
    char B[400];
    EXPECT_EQ(lumoGetSerialNumberExA(H, 2, B, sizeof B), 0);
    EXPECT_NE(std::string(B).find("I2CFilterController Serial#: 4711;"), std::string::npos) << B;
    EXPECT_EQ(lumoGetSerialNumberExA(H, 3, B, sizeof B), 0);
    EXPECT_STREQ(B, "4711");

    // Without an accessory memory the write fails, stored with the electronics' status.
    lumoSetSerialNumberA(H, 1, "PROBE-9");
    EXPECT_EQ(lumoGetError(H), -2048);
    // The memory starts out with another number, so reading "PROBE-9" below proves that it was
    // overwritten. The same call that failed before now also leaves the last error at 0.
    Electronics[0]->I2C().SetAccessory(sim::usb::SimLumoI2C::Accessory::WordAddress, "ACC-1");
    lumoSetSerialNumberA(H, 1, "PROBE-9");
    EXPECT_EQ(lumoGetError(H), 0);
    EXPECT_EQ(lumoGetSerialNumberExA(H, 1, B, sizeof B), 0);
    EXPECT_STREQ(B, "PROBE-9");

    // Unplugged: the lookups of the transport fail and are stored.
    Bus->Unplug(0x14100000);
    // The buffer still holds "PROBE-9" from the read above; a text of its own makes it visible
    // that the failing call writes nothing.
    std::strcpy(B, "unchanged");
    EXPECT_EQ(lumoGetSerialNumberExA(H, 2, B, sizeof B), ErrorInterfaceNotFound);
    EXPECT_STREQ(B, "unchanged");
    EXPECT_EQ(lumoGetError(H), ErrorInterfaceNotFound);
    lumoSetSerialNumberA(H, 0, "4712");
    EXPECT_EQ(lumoGetError(H), ErrorInterfaceNotFound);
}

}  // namespace
}  // namespace lumo::test
