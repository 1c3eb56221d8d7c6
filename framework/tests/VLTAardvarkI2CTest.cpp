// The I2C master over the simulated adapter library, loaded from the folder the test makes its
// working folder.

#include "aardvark/AardvarkSimControl.h"
#include "foundation/SystemLog.h"
#include "framework/VLTAardvarkI2C.h"
#include "aardvark/aardvark.h"
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>


#include "framework/VLTUtil.h"

namespace {

// The simulated library, loaded by the binding from the working folder, and its test controls.
class SimulatedAdapters {
public:
    // The binding looks for the library relative to the working folder, so the folder has to
    // change before the first library call and is put back straight after it. If getcwd fails,
    // previous is empty and the process stays in the simulator's folder.
    SimulatedAdapters() {
        const std::string folder = std::string(AARDVARK_SIM_ROOT) + "/current";
        char previous[4096];
        if (!getcwd(previous, sizeof previous)) previous[0] = '\0';
        if (chdir(folder.c_str()) == 0) {
            aa_sleep_ms(0);  // the binding loads the library now, from the working folder
            if (previous[0] && chdir(previous) != 0) ADD_FAILURE() << "cannot return to " << previous;
        }
        // RTLD_NOLOAD gives a handle only when the library is already in the process, so a null
        // handle means that the binding did not load it. It also ensures that the controls below
        // act on the same copy, and so the same adapters, that the binding calls.
        handle_ = dlopen((folder + "/aardvark.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        // The controls stay null here. SetUp checks loaded() before a test body can call them.
        if (!handle_) return;
        reset = resolve<aasim_reset_fn>("aasim_reset");
        addAdapter = resolve<aasim_add_adapter_fn>("aasim_add_adapter");
        setTarget = resolve<aasim_set_i2c_target_fn>("aasim_set_i2c_target");
        written = resolve<aasim_i2c_written_fn>("aasim_i2c_written");
        shortWrite = resolve<aasim_set_short_write_fn>("aasim_set_short_write");
        forceStatus = resolve<aasim_force_status_fn>("aasim_force_status");
        calls = resolve<aasim_calls_fn>("aasim_calls");
        // The library's state can outlast one fixture, so each test starts without the adapters,
        // forced results and recorded calls of the one before.
        reset();
    }
    ~SimulatedAdapters() {
        // Gives back the reference that the dlopen above added.
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }

    aasim_reset_fn reset = nullptr;
    aasim_add_adapter_fn addAdapter = nullptr;
    aasim_set_i2c_target_fn setTarget = nullptr;
    aasim_i2c_written_fn written = nullptr;
    aasim_set_short_write_fn shortWrite = nullptr;
    aasim_force_status_fn forceStatus = nullptr;
    aasim_calls_fn calls = nullptr;

private:
    template <typename F>
    F resolve(const char* name) {
        // The cast checks nothing: F has to match the exported function's signature.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    void* handle_ = nullptr;
};

class AardvarkI2C : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps GoogleTest from running the test body.
    void SetUp() override { ASSERT_TRUE(sim_.loaded()) << "the binding did not load the simulated library"; }
    SimulatedAdapters sim_;
};

TEST_F(AardvarkI2C, DetectsTheAttachedAdapters) {
    // With no adapter attached the result is nullopt, not an empty list.
    EXPECT_EQ(VLTAardvarkI2C::detectAardvarks(), std::nullopt);
    sim_.addAdapter(3, 1111);
    sim_.addAdapter(1, 2222);
    auto adapters = VLTAardvarkI2C::detectAardvarks();
    ASSERT_TRUE(adapters);
    ASSERT_EQ(adapters->size(), 2u);
    // The list keeps the order in which the adapters were attached, so port 3 comes before port 1.
    // The getters after it pin the defaults of an adapter that nobody has set up.
    EXPECT_EQ((*adapters)[0]->port(), 3);
    EXPECT_EQ((*adapters)[1]->port(), 1);
    EXPECT_EQ((*adapters)[0]->bitRate(), 100);
    EXPECT_EQ((*adapters)[0]->busTimeoutInMilliSecond(), 200);
    EXPECT_TRUE((*adapters)[0]->enablePullUp());
    EXPECT_FALSE((*adapters)[0]->powerTarget());
}

TEST_F(AardvarkI2C, OpenAppliesTheSettingsInOrder) {
    sim_.addAdapter(0, 1);
    sim_.addAdapter(1, 2);
    VLTAardvarkI2C plain(0);
    ASSERT_TRUE(plain.open(nullptr));
    // The first argument after aa_open is the handle it returned, not the port: port 0 is
    // configured through handle 1. Target power is off by default and then causes no call, while a
    // disabled pull-up is still sent, as the 0 in the second trace shows.
    EXPECT_STREQ(sim_.calls(),
                 "aa_open(0)\naa_configure(1,3)\naa_i2c_pullup(1,3)\naa_i2c_bitrate(1,100)\naa_i2c_bus_timeout(1,200)\n");

    // Empties the call trace, so the second expectation starts at its own aa_open. The adapter has
    // to be attached again.
    sim_.reset();
    sim_.addAdapter(1, 2);
    VLTAardvarkI2C powered(1);
    powered.setPowerTarget(true);
    powered.setEnablePullUp(false);
    powered.setBitRate(1000);
    powered.setBusTimeoutInMilliSecond(5);
    ASSERT_TRUE(powered.open(nullptr));
    EXPECT_STREQ(sim_.calls(),
                 "aa_open(1)\naa_configure(1,3)\naa_i2c_pullup(1,0)\naa_target_power(1,3)\n"
                 "aa_i2c_bitrate(1,1000)\naa_i2c_bus_timeout(1,5)\n");
    // The adapter's own rate and time-out replace the requested ones.
    EXPECT_EQ(powered.bitRate(), 800);
    // The trace above holds the requested 1000 and 5, while the getters now give 800 and 10.
    EXPECT_EQ(powered.busTimeoutInMilliSecond(), 10);
    EXPECT_TRUE(powered.close(nullptr));
}

TEST_F(AardvarkI2C, OpenFailure) {
    VLTAardvarkI2C missing(5);
    foundation::ErrorPtr error;
    // Nothing is attached at port 5. The code is the framework's own, in its own domain.
    EXPECT_FALSE(missing.open(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
    EXPECT_EQ(error->code(), -90001);
    EXPECT_EQ(error->description(), "Error openning Aardvard at port 5");
}

// Adds an opened master on port 2 with one target at 0x50. The master is built before its adapter
// is attached, which works because the port is first used in open. As a member of the derived
// class it is destroyed before sim_, while the library is still held.
class OpenAdapter : public AardvarkI2C {
protected:
    void SetUp() override {
        AardvarkI2C::SetUp();
        sim_.addAdapter(2, 7);
        const uint8_t eeprom[] = {0xDE, 0xAD, 0xBE};
        sim_.setTarget(2, 0x50, eeprom, sizeof eeprom);
        ASSERT_TRUE(master_.open(nullptr));
    }
    VLTAardvarkI2C master_{2};
};

TEST_F(OpenAdapter, WriteDeliversAndLogsTheBytes) {
    const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    foundation::SystemLogCapture log;
    EXPECT_TRUE(master_.write(0x50, bytes, 3, nullptr));
    EXPECT_TRUE(log.contains("wrote 3 bytes to Aardvard I2C port 2, address 0x50: 01,ab,ff"));
    uint8_t got[8];
    ASSERT_EQ(sim_.written(2, 0x50, got, sizeof got), 3u);
    EXPECT_EQ(got[1], 0xAB);
    // A write of no bytes succeeds.
    EXPECT_TRUE(master_.write(0x50, bytes, 0, nullptr));
}

TEST_F(OpenAdapter, WriteFailures) {
    const uint8_t bytes[] = {0x01, 0xAB, 0xFF};
    struct Case {
        const char* setup;
        uint16_t address;
        int32_t length;
        int64_t code;
        const char* text;
    } cases[] = {
        {"short", 0x50, 3, -90003, "Error writting aardvark I2c @port 2, addres 0x50: 2 of 3 bytes written"},
        {"", 0x51, 3, AASIM_I2C_ADDRESS_NACK,
         "Error writting aardvar I2c @port 2, address 0x51: I2C target address not acknowledged"},
        {"untold", 0x50, 3, -55, "Error writting aardvar I2c @port 2, address 0x50: (null)"},
        {"", 0x50, 65536, -90004, "invalid length 65536 for Aardvark I2C port 2"},
        {"", 0x50, -1, -90004, "invalid length -1 for Aardvark I2C port 2"},
    };
    // Codes -90003 and -90004 are the framework's, and the other rows pass the library's status
    // through. The array holds three bytes, so the lengths 65536 and -1 must be refused before the
    // bytes are read.
    for (const Case& c : cases) {
        // Both controls are set on every pass, -1 and 0 switching them off, so that a fault does
        // not leak into the next row.
        sim_.shortWrite(std::string(c.setup) == "short" ? 2 : -1);
        sim_.forceStatus("aa_i2c_write_ext", std::string(c.setup) == "untold" ? -55 : 0);
        foundation::ErrorPtr error;
        EXPECT_FALSE(master_.write(c.address, bytes, c.length, &error)) << c.text;
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->description(), c.text);
    }
}

TEST_F(OpenAdapter, Read) {
    foundation::SystemLogCapture log;
    // The target holds three bytes, so the fourth one read wraps round to 0xDE.
    EXPECT_EQ(master_.read(0x50, 4, nullptr), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xDE}));
    EXPECT_TRUE(log.contains("read 4 bytes from Aardvard I2C port 2, address 0x50: de,ad,be,de"));
    foundation::ErrorPtr error;
    EXPECT_EQ(master_.read(0x51, 1, &error), std::nullopt);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), AASIM_I2C_ADDRESS_NACK);
    EXPECT_EQ(error->description(), "Error reading aardvar I2c @port 2: I2C target address not acknowledged");
}

}  // namespace
