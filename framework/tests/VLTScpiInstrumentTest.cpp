// SCPI commands, queries and the instrument's error queue over the scripted text device.

#include "foundation/PropertyList.h"
#include "framework/VLTAsciiReadWriteSimDevice.h"
#include "framework/VLTScpiInstrument.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace {

// Puts a SCPI instrument on top of a text device that answers from a table instead of a wire. The
// fixture writes the table to a property list and builds the device from that path; the tests then
// wrap the device with initWithDevice, which yields an instrument when the device answers *IDN?. A
// reply is looked up by the full command, so a read after a command also proves which text was
// sent.
class Scpi : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() / ("scpi-" + std::to_string(getpid()) + ".plist");
        foundation::Dictionary root{{"challenges", foundation::Dictionary{{"*IDN?\r", "ACME,34401A,0,1-2"},
                                                                          {"MEAS:VOLT:DC?\r", "+1.234E+00"}}}};
        // The file has to exist before the next line, because the device takes its answers from
        // it.
        ASSERT_TRUE(foundation::writePropertyList(root, path_, foundation::PropertyListFormat::Xml, nullptr));
        device_ = std::make_shared<VLTAsciiReadWriteSimDevice>(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }
    std::string path_;
    std::shared_ptr<VLTAsciiReadWriteSimDevice> device_;
};

TEST_F(Scpi, IdentityAndQueries) {
    auto meter = VLTScpiInstrument::initWithDevice(device_);
    ASSERT_TRUE(meter);
    EXPECT_EQ(meter->identityText(), "ACME,34401A,0,1-2");
    EXPECT_EQ(meter->lineEnd(), "\r");
    // The key found is MEAS:VOLT:DC?\r, so query has to add the line end itself.
    EXPECT_EQ(meter->query(std::string("MEAS:") + kScpiMeasureTypeDCV + "?", nullptr), "+1.234E+00");
    EXPECT_TRUE(meter->reset(nullptr));
    EXPECT_EQ(meter->read(990, nullptr), std::nullopt) << "the last command was *RST\\r";
    // Without this entry the read below would give nullopt, as it did after *RST; "done" shows
    // that *CLS\r was written.
    device_->addResponse("done", "*CLS\r");
    EXPECT_TRUE(meter->clearStatus(nullptr));
    EXPECT_EQ(meter->read(990, nullptr), "done");
    // A SCPI instrument is itself a text device.
    auto outer = VLTScpiInstrument::initWithDevice(meter);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->identityText(), "ACME,34401A,0,1-2");
}

TEST_F(Scpi, ADeviceThatDoesNotIdentifyItselfIsNone) {
    // Replaces the identity that the fixture loaded for the same command.
    device_->addResponse("", "*IDN?\r");
    EXPECT_EQ(VLTScpiInstrument::initWithDevice(device_), nullptr) << "empty identity";
    auto silent = std::make_shared<VLTAsciiReadWriteSimDevice>("/nonexistent.plist");
    EXPECT_EQ(VLTScpiInstrument::initWithDevice(silent), nullptr);
}

TEST_F(Scpi, QueryError) {
    auto meter = VLTScpiInstrument::initWithDevice(device_);
    ASSERT_TRUE(meter);
    foundation::ErrorPtr none;
    EXPECT_TRUE(meter->queryError(&none)) << "no answer counts as an error pending";
    EXPECT_FALSE(none);
    struct Case {
        const char* answer;
        bool pending;
        int64_t code;
        // A null description marks the case where no error object is expected; "" expects one with
        // an empty description.
        const char* description;
    } cases[] = {
        {"+0,\"No error\"", false, 0, nullptr},
        {"-113,\"Undefined header\"", true, -113, "\"Undefined header\""},
        {"-222", true, -222, ""},
        {"-410,\"Query INTERRUPTED\",extra", true, -410, "\"Query INTERRUPTED\""},
    };
    for (const Case& c : cases) {
        device_->addResponse(c.answer, "SYST:ERR?\r");
        foundation::ErrorPtr error;
        EXPECT_EQ(meter->queryError(&error), c.pending) << c.answer;
        if (!c.description) {
            EXPECT_FALSE(error);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), "kVLTScpiErrorDomain");
        EXPECT_EQ(error->code(), c.code);
        // Commas split the answer: -410 becomes the code, the second field the description with
        // its quotes kept, and "extra" is dropped.
        EXPECT_EQ(error->description(), c.description);
    }
}

TEST(ScpiConstants, Values) {
    EXPECT_EQ(kVLTScipInvalidValue, -999999999);
    EXPECT_STREQ(kVLTScipErrorDomain, "kVLTScpiErrorDomain");
    EXPECT_STREQ(kVLTAgilentDCVoltRatio, "VOLT:DC:RAT");
    EXPECT_STREQ(kVLTAgilentPeriod, "PER");
    EXPECT_STREQ(kScpiMeasureTypeR4Wire, "FRES");
}

}  // namespace
