// The emission-unit table and its lookups by unit text.

#include <gtest/gtest.h>

#include "colour/Fmc7.h"
#include "rtl/Exceptions.h"

namespace lumo {
namespace {

// Runs one list of unit texts through all four lookups, then reads rows of the table directly. The
// list mixes texts the table knows, in other letter case or as integral units, with texts that it
// lacks. An unmatched text such as mV is no error: its factor is 1, its photometric counterpart
// and description are empty, and its radiometric counterpart is the text itself. SCOPED_TRACE
// names the failing text, since every row shares the same four checks.
TEST(EmissionUnits, LookupsByUnitText) {
    struct Case {
        const char* Text;
        Extended Factor;
        const char* Photo;
        const char* Radio;
        const char* Description;
    };
    const Case Cases[] = {
        {"w/(CM\xB2 SR NM)", 10000, "cd/m\xB2", "W/(cm\xB2 sr)", "Radiance"},
        {"W/(cm\xB2 nm)", 10000, "lx", "W/cm\xB2", "Irradiance"},
        {"W/m\xB2 nm", 1, "lx", "W/m\xB2", "Irradiance"},  // older text
        {"W/sr nm", 1, "cd", "W/sr", "Radiant intensity"},
        {"W/nm", 1, "lm", "W", "Radiant power"},
        {"Counts", 1, "", "Counts", "Intensity"},
        {"Optical Power", 1, "photo", "Optical Power", "Unknown"},
        {"nm", 1, "", "nm", "Wavelength"},  // row 8 only takes part in the description
        {"Counts/ms", 1, "", "Counts/ms", "Intensity"},
        {"mV", 1, "", "mV", ""},
        {"W/(cm\xC2\xB2 sr nm)", 1, "", "W/(cm\xC2\xB2 sr nm)", ""},  // UTF-8 squared sign
        {"cd/m\xB2", 1, "", "cd/m\xB2", "Luminance"},
        {"lx", 1, "", "lx", "Illuminance"},
        {"W", 1, "", "W", "Radiant power"},
        {"W/sr", 1, "", "W/sr", "Radiant intensity"},
        {"", 1, "", "", ""},
    };
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(GetRadio2PhotoFactor(c.Text), c.Factor);
        EXPECT_EQ(GetPhotoPendant(c.Text), c.Photo);
        EXPECT_EQ(GetRadioPendant(c.Text), c.Radio);
        EXPECT_EQ(GetUnitDescription(c.Text), c.Description);
    }
}

TEST(EmissionUnits, RowsAreCopies) {
    TUnit Row = EmissionUnits(4);
    EXPECT_EQ(Row.SpectralUnit, "W/(cm\xB2 sr nm)");
    EXPECT_EQ(Row.IntegralUnit, "W/(cm\xB2 sr)");
    EXPECT_EQ(Row.RadiometricName, "Radiance");
    EXPECT_EQ(Row.PhotometricUnit, "cd/m\xB2");
    EXPECT_EQ(Row.PhotometricName, "Luminance");
    EXPECT_EQ(Row.Factor, 10000);
    // Setting the local factor to 2 must leave the table at 10000, or one caller could change the
    // conversion for all later ones.
    Row.Factor = 2;
    EXPECT_EQ(EmissionUnits(4).Factor, 10000);
    EXPECT_EQ(EmissionUnits(9).SpectralUnit, "Counts/ms");
    // Row 9 is the last, so 10 is the first index that must throw.
    EXPECT_THROW(EmissionUnits(10), ERangeError);
}

}  // namespace
}  // namespace lumo
