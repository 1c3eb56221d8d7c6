// Error texts and the device layer's process-wide settings.

#include <gtest/gtest.h>

#include "spectro/LumoInit.h"
#include "devices/CommonTypes.h"

namespace lumo {
namespace {

TEST(ErrorTexts, EveryCodeHasItsText) {
    struct Case {
        int32_t Code;
        const char* Text;
    };
    const Case Cases[] = {
        {0, "No Error"},
        {-2, "Hardware:\"TimeoutRWSNoData\""},
        {-3, "Invalid DeviceType"},
        {-4, "Acquisition Failed"},
        {-5, "Hardware: Averaging failed. Increase integration time."},
        {-6, "Hardware: Sys-Driver not running or properly installed."},
        {-7, "Hardware: Data-FIFO overflow"},
        {-8, "Hardware: Timeout EOS Scan"},
        {-12, "Hardware: Failed to create handle"},
        {-13, "Hardware: CCD Temperature too high"},
        {-14, "Hardware: Interface not Found"},
        {-15, "Software: Float Error"},
        {-16, "Hardware: Trigger Timeout"},
        {-17, "Hardware: Abort Trigger"},
        {-18, "DarkArray: requested integration time not available"},
        {-19, "No Calibration File"},
        {-20, "Hardware: Interface Version not compatible with Device"},
        {-21, "CRI Error"},
        {-25, "Multitrack not supported by this device"},
        {-26, "Multitrack: Invalid Track"},
        {-31, "Hardware: Detect Pixel"},
        {-32, "Wrong Param Set"},
        {-35, "Hardware: I2CInit"},
        {-36, "Hardware: I2CBusy"},
        {-37, "Hardware: I2C Address not acknowledged"},
        {-38, "Hardware: I2C Release"},
        {-39, "Hardware: I2C Timeout"},
        {-40, "Hardware: I2C Transmission"},
        {-41, "Hardware: I2C Controller type changed"},
        {-52, "Hardware: No external ADC"},
        {-53, "Hardware: Shutter failed"},
        {-54, "Hardware: Filterwheel failed"},
        {-55, "ConfigFile not intended for this device (serial mismatch)"},
        {-56, "CalibFile not intended for this device (serial mismatch)"},
        {-57, "Invalid parameter"},
        {-58, "Error getting FilterPos"},
        {-59, "Parameter out of range"},
        {-60, "Hardware: Checksum error for files on device"},
        {-61, "Hardware: Required ident key type not present"},
        {-62, "Hardware: Not enough space on device"},
        {-63, "Hardware: Serial number digits shared by two devices"},
        {-64, "Software: No spectrum measured"},
        {-65, "Software: No calibration in memory"},
        {-66, "Software: Data file cut short"},
        {-67, "Unknown Error (-67)"},
        {-1000, "Software: Common Error"},
        {-1003, "Software: No Config File"},
        {-1006, "Software: Driver not properly installed (DLL/SYS etc. missing)"},
        {-1010, "Software: Device Not Found"},
        {1, "Unknown Error (1)"},
        {-9, "Unknown Error (-9)"},
        {-1011, "Unknown Error (-1011)"},
        {-4711, "Unknown Error (-4711)"},
        {-1, "Unknown Error"},
    };
    for (const Case& C : Cases) EXPECT_EQ(TranslateError(C.Code), C.Text) << C.Code;
}

TEST(ErrorTexts, UnknownErrorReportsItsDetailOnce) {
    LastUnknownErrorMessage = "abc";
    EXPECT_EQ(PeekTranslateError(-1), "Unknown Error\nabc");
    EXPECT_EQ(TranslateError(-1), "Unknown Error\nabc");
    EXPECT_EQ(LastUnknownErrorMessage, "");
    EXPECT_EQ(TranslateError(-1), "Unknown Error");
}

TEST(ErrorTexts, RaiseCarriesTextAndCode) {
    try {
        RaiseLumoError(-57);
        FAIL() << "no exception";
    } catch (const ELumoError& E) {
        EXPECT_EQ(E.Message(), "Invalid parameter");
        EXPECT_EQ(E.HelpContext(), -57);
    }
}

TEST(DeviceSettings, StartUpSetsLoadValuesAndShutDownEmptiesTheDetail) {
    FinalizeLibrary();
    DebugLogLevel = 4;
    HidePERAXFromDeviceList = true;
    LastUnknownErrorMessage = "left over";
    InitializeLibrary();
    EXPECT_EQ(DebugLogLevel, -1);
    EXPECT_FALSE(HidePERAXFromDeviceList);
    EXPECT_EQ(LastUnknownErrorMessage, "");
    LastUnknownErrorMessage = "pending";
    FinalizeLibrary();
    EXPECT_EQ(LastUnknownErrorMessage, "");
}

TEST(AccessoryRecord, LittleEndianFieldsAndASerialCutToItsField) {
    TI2CAccessoryRecord::TBytes Bytes{};
    for (size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<uint8_t>(I + 1);
    const TI2CAccessoryRecord R = TI2CAccessoryRecord::FromBytes(Bytes);
    EXPECT_EQ(R.RecordVersion, 0x0201);
    EXPECT_EQ(R.HeaderLength, 0x0403);
    EXPECT_EQ(R.Reserved, 0x08070605u);
    EXPECT_EQ(R.Start, 0x1C1B1A19u);
    EXPECT_EQ(R.Length, 0x201F1E1Du);
    EXPECT_EQ(R.CRC, 0x24232221u);
    EXPECT_EQ(R.ToBytes(), Bytes);
    EXPECT_EQ(R.SerialText().size(), 16u);  // no NUL in the field

    TI2CAccessoryRecord S = R;
    S.SetSerialText("ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(S.SerialText(), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(S.Serial[15], 0);
    S.SetSerialText("AB");
    EXPECT_EQ(S.SerialText(), "AB");
    EXPECT_EQ(S.ToBytes()[10], 0);
}

}  // namespace
}  // namespace lumo
