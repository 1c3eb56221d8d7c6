/*
 * Exercises a DisplayPort suite from loading to unit end, in two setups. The plain start and end
 * tests build a dptest::Station, script its console replies and call the suite directly. The
 * SuiteLoad tests run the suite class's onLoad and onUnload on an in-memory bundle, with an
 * instrument table and log folder in a temporary directory. Reply maps, log folder, table path and
 * current logger are set through static calls, so they outlive a test unless its setup or teardown
 * replaces them.
 */
#include <gtest/gtest.h>

#include "foundation/Bundle.h"
#include "foundation/SystemLog.h"
#include "framework/VLTestSiteManager.h"

#include <filesystem>
#include <fstream>
#include <cctype>
#include <sstream>

#include "bundle/tests/DPTestStation.h"
#include "bundle/OrliskVLTMethodDPPRBS.h"
#include "bundle/OrliskVLTMethodEDIDCksmTest.h"
#include "bundle/OrliskVLTMethodEDIDTest.h"
#include "bundle/OrliskVLTMethodHDCPTest.h"
#include "bundle/OrliskVLTMethodHPDTest.h"
#include "bundle/OrliskVLTMethodLogTrainingResults.h"
#include "bundle/OrliskVLTMethodPatternTest.h"

namespace fs = std::filesystem;

namespace {

using dptest::Station;

// ---- Device start and end ---------------------------------------------------------------

TEST(SuiteDeviceStart, SerialNumberCommandAndLine) {
    // An unset or zero SNType takes the answer to "sn", while 1 and 7 take the answer to the MLB#
    // query; empty replies leave the simulated station's own serial number. The serial number is
    // what follows the last colon, without surrounding blanks: "MLB#: a: C02X \t" gives "C02X",
    // and a line without a colon is taken whole. A comma is kept as part of the number.
    const struct {
        std::optional<int> snType;
        dptest::Replies console;
        std::string serial;
    } cases[] = {
        {std::nullopt, {}, "123456789"},
        {0, {}, "123456789"},
        {1, {{"nvquery print MLB#", "nvquery print MLB#\n\rMLB#: a: C02X \t\n:-)"}}, "C02X"},
        {7, {{"nvquery print MLB#", "nvquery print MLB#\n\rMLB#: C02Z\n:-)"}}, "C02Z"},
        {std::nullopt, {{"sn", "sn\n \tC02Y1234\t\n:-)"}}, "C02Y1234"},
        {std::nullopt, {{"sn", "sn\nserial: 1234,5678\n:-)"}}, "1234,5678"},
        // A line the console printed on its own inside the reply, the echo printed again.
        {std::nullopt, {{"sn", "sn\r\nnew high-speed USB device number 7\r\nserial: C02W\r\n:-) "}}, "C02W"},
        {std::nullopt, {{"sn", "sn\r\nsn\r\nserial: C02V\r\n:-) "}}, "C02V"},
    };
    // A new Station for each case installs its own reply map and suite, so neither replies nor a
    // serial number carry over from the case before.
    for (const auto& c : cases) {
        Station station(c.console);
        // Left unset for nullopt, so that a missing attribute is tested apart from an explicit 0.
        if (c.snType) station.suite->siteAttributes().set("SNType", *c.snType);
        foundation::ErrorPtr error;
        const auto attributes = station.suite->onDUTStart({}, &error);
        ASSERT_TRUE(attributes) << (error ? error->description() : "");
        // Station presets the serial number "C02TEST", so a match here shows that the start
        // replaced it.
        EXPECT_EQ(station.suite->currentSN(), c.serial);
        EXPECT_EQ(foundation::describe(attributes->find("DockName")), std::string("Dock"));
        // Comparing with a one-element vector checks two things: the logger was told of the unit
        // exactly once, and it got the same attributes the caller got.
        EXPECT_EQ(station.logger->started, std::vector<foundation::Dictionary>{*attributes});
        EXPECT_EQ(station.port->lastCmd(), "menu -d\n");
    }
}

// A reply that holds no serial number starts no unit: not under the prompt's "-)", an empty
// serial number, an error text, the echo printed again, a log line, one of two lines that could
// each be the answer or the previous unit's serial number; the error says why.
TEST(SuiteDeviceStart, ReplyWithoutASerialNumberStartsNoUnit) {
    // The logged field is the tail of the expected message, after a fixed prefix. It shows how the
    // reply is reported: the echoed command is dropped, trailing blanks stay ("serial: \t"), and
    // several lines are joined with " | ", so "reset" and "serial: C02U" become "reset | serial:
    // C02U".
    const struct {
        std::optional<int> snType;
        dptest::Replies console;
        std::string logged;
    } cases[] = {
        {std::nullopt, {{"sn", "sn\n\r:-)"}}, ":-)"},
        {std::nullopt, {{"sn", "sn\nserial:\n:-)"}}, "serial:"},
        {std::nullopt, {{"sn", "sn\nserial: \t\n:-)"}}, "serial: \t"},
        {std::nullopt, {{"sn", "sn\n\n:-)"}}, ""},
        {std::nullopt, {{"sn", "sn\nERROR: unknown command\n:-)"}}, "ERROR: unknown command"},
        {std::nullopt, {{"sn", "sn\nsn:-)"}}, "sn:-)"},
        {std::nullopt, {{"sn", "sn\nsn\n:-)"}}, "sn"},
        {std::nullopt, {{"sn", "sn\nnew high-speed USB device number 7\n:-)"}}, "new high-speed USB device number 7"},
        {std::nullopt, {{"sn", "sn\nreset\nserial: C02U\n:-)"}}, "reset | serial: C02U"},
        {1, {}, ":-)"},  // the simulated console has no reply to the MLB# query: its echo and prompt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        Station station(c.console);
        if (c.snType) station.suite->siteAttributes().set("SNType", *c.snType);
        // The capture has to exist before onDUTStart runs, because the log line checked below is
        // written during that call.
        foundation::SystemLogCapture log;
        foundation::ErrorPtr error;
        EXPECT_FALSE(station.suite->onDUTStart({}, &error));
        // This stops the test on a null error, which the next checks would dereference.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 10002);
        EXPECT_EQ(error->description(), "error reading unit's serial number: no serial number in the reply: " + c.logged);
        EXPECT_TRUE(log.contains("read sn error: no serial number in the reply: " + c.logged));
        // The station began with "C02TEST", so an empty value proves that a failed start clears
        // the previous unit's serial number instead of leaving it to be reported for this one.
        EXPECT_EQ(station.suite->currentSN(), std::nullopt);
        EXPECT_TRUE(station.logger->started.empty());
    }
}

// Covers a console that answers but does not show its prompt. The error code differs from the
// 10002 of an unusable serial number, so the two failures can be told apart.
TEST(SuiteDeviceStart, ConsoleWithoutPromptFails) {
    // Station adds "\n" to each scripted command, so the empty command becomes the reply to a bare
    // newline.
    Station station(dptest::Replies{{"", "no prompt"}});
    foundation::ErrorPtr error;
    EXPECT_FALSE(station.suite->onDUTStart({}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), 15000);
}

// Checks the normal end of a unit: "menu -i" is the last command to reach the console, and the
// port is closed afterwards.
TEST(SuiteDeviceEnd, PowersTheDockOffAndClosesTheConsole) {
    Station station;
    foundation::ErrorPtr error;
    ASSERT_TRUE(station.suite->onDUTStart({}, &error));
    EXPECT_TRUE(station.suite->onDUTFinished(&error));
    EXPECT_EQ(station.port->lastCmd(), "menu -i\n");
    EXPECT_FALSE(station.port->isOpen());
}

// A failed power-off ends the sequence early. The power-off stays the last command sent, so "menu
// -i" never follows it, and the port is still open when onDUTFinished returns false.
TEST(SuiteDeviceEnd, FailedPowerOffLeavesTheConsoleOpen) {
    // Only this command's reply is replaced; the others keep the simulated answers, so the start
    // succeeds and the failure falls in the end step.
    Station station(dptest::Replies{{"device --key DisplayPort@Dock --execute power_off", dptest::kNoPrompt}});
    foundation::ErrorPtr error;
    ASSERT_TRUE(station.suite->onDUTStart({}, &error));
    EXPECT_FALSE(station.suite->onDUTFinished(&error));
    EXPECT_EQ(station.port->lastCmd(), "device --key DisplayPort@Dock --execute power_off\n");
    EXPECT_TRUE(station.port->isOpen());
}

// ---- Configuration hook -----------------------------------------------------------------

TEST(SuiteConfiguration, BsdPathGoesToTheConsoleEntry) {
    // The hook is called on a bare class object, without loading anything: it edits the
    // configuration passed to it and takes the path from the second dictionary.
    OrliskVLTSuiteDPClass cls;
    auto configWith = [](foundation::Value instruments) {
        foundation::Dictionary config;
        config.set("Instruments", std::move(instruments));
        return config;
    };
    foundation::Dictionary diags;
    diags.set("class", "VLTDiags");
    foundation::Dictionary table;
    table.set("diags", diags);

    foundation::Dictionary info;
    info.set("bsdPath", "/dev/cu.usbserial-1");

    auto config = configWith(table);
    cls.customizeConfig(config, info);
    const auto* entry = config.find("Instruments")->asDictionary()->find("diags")->asDictionary();
    EXPECT_EQ(foundation::describe(entry->find("bsdPath")), std::string("/dev/cu.usbserial-1"));
    // The entry is extended, not replaced: its class must survive beside the new path.
    EXPECT_EQ(foundation::describe(entry->find("class")), std::string("VLTDiags"));

    // Four shapes that must pass through untouched when no path is given: a full table, an empty
    // table, text where the table should be, and no Instruments key at all.
    const foundation::Dictionary unchanged[] = {configWith(table), configWith(foundation::Dictionary{}),
                                                configWith("not a table"), {}};
    for (const auto& original : unchanged) {
        // The hook changes its argument in place, so each round works on a copy and compares it
        // with the original.
        auto copy = original;
        cls.customizeConfig(copy, {});  // no bsdPath
        EXPECT_EQ(copy, original);
        // The full table is left out here because it does have a diags entry to receive the path.
        // The other three have none, and the hook must not create one.
        if (original != configWith(table)) {
            cls.customizeConfig(copy, info);  // nowhere to put it
            EXPECT_EQ(copy, original);
        }
    }
}

// ---- Loading ----------------------------------------------------------------------------

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The plug-in held in memory: the shipped TestConfig, the suite and step classes, an instrument
// table and a log folder in a temporary folder.
class SuiteLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's folder;
        // the removal below clears what an earlier process with the same id may have left.
        folder_ = fs::temp_directory_path() / ("dpsuite-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // Two sites with two instruments each. The digit ending a name selects the site, and the
        // rest is the resource name: diags1 is found as "diags" on Site1.
        writeTable("diags1,VLTDiags,1,bsdPath=/dev/sim.1\ndavdp1,VLTKelDPEther,1,ip=127.0.0.1\n"
                   "diags2,VLTDiags,1,bsdPath=/dev/sim.2\ndavdp2,VLTKelDPEther,1,ip=127.0.0.2\n");
        VLTestSiteManager::setTesterConfigPath((folder_ / "table.csv").string());
        OrliskVLTSuiteDPClass::setLogFolder((folder_ / "logs").string());

        foundation::Dictionary info;
        info.set("CFBundleIdentifier", "com.orlisk.DisplayPortTests.test");
        info.set("CFBundleVersion", "9.8");
        info.set("NSPrincipalClass", "OrliskVLTSuiteDP");
        // The configuration is read from the path in DP_TEST_CONFIG, so these tests follow changes
        // to that file.
        bundle_ = foundation::Bundle::inMemory(info, {{"TestConfig.plist", ReadFile(DP_TEST_CONFIG)}});
        bundle_->registerClass(cls_);
        registerStep<OrliskVLTMethodDPPRBS>("OrliskVLTMethodDPPRBS");
        registerStep<OrliskVLTMethodHPDTest>("OrliskVLTMethodHPDTest");
        registerStep<OrliskVLTMethodHDCPTest>("OrliskVLTMethodHDCPTest");
        registerStep<OrliskVLTMethodEDIDTest>("OrliskVLTMethodEDIDTest");
        registerStep<OrliskVLTMethodEDIDCksmTest>("OrliskVLTMethodEDIDCksmTest");
        registerStep<OrliskVLTMethodLogTrainingResults>("OrliskVLTMethodLogTrainingResults");
        registerStep<OrliskVLTMethodPatternTest>("OrliskVLTMethodPatternTest");
    }
    void TearDown() override {
        foundation::ErrorPtr ignored;
        // Unloading comes first so that the log is closed before its folder is deleted. It also
        // serves tests that have unloaded already or whose load failed.
        cls_->onUnload(&ignored);
        OrliskVLTSuiteDPClass::setLogFolder("");
        VLTestSiteManager::setTesterConfigPath("");
        fs::remove_all(folder_);
    }

    template <class Step>
    void registerStep(const char* name) {
        bundle_->registerClass(std::make_shared<VLTestMethodClassFor<Step>>(name));
    }
    // Opening the file truncates it, so a test can call this again to replace the table from
    // SetUp. The temporary stream closes at the end of the statement, which puts the whole table
    // on disk before a load reads it.
    void writeTable(const std::string& lines) { std::ofstream(folder_ / "table.csv") << "name,class,sim,attributes\n" << lines; }
    // The existence check matters because iterating over a missing folder throws; without a folder
    // the result is simply empty.
    std::vector<fs::path> logFiles() const {
        std::vector<fs::path> files;
        if (fs::exists(folder_ / "logs"))
            for (const auto& entry : fs::directory_iterator(folder_ / "logs")) files.push_back(entry.path());
        return files;
    }

    fs::path folder_;
    std::shared_ptr<OrliskVLTSuiteDPClass> cls_ = std::make_shared<OrliskVLTSuiteDPClass>();
    foundation::BundlePtr bundle_;
};

TEST_F(SuiteLoad, InstallsTheRepliesFirstAndOpensOneLogForAllSites) {
    // A stale fixture map would fail the fixture's version request.
    VLTSimSocket::setResponseMap({});
    foundation::ErrorPtr error;
    ASSERT_TRUE(cls_->onLoad({}, &error)) << (error ? error->description() : "");

    const auto manager = VLTestSiteManager::sharedInstance();
    // Four table rows make two sites, because rows with the same digit belong together.
    EXPECT_EQ(manager->siteNames(), (std::vector<std::string>{"Site1", "Site2"}));
    for (const auto& site : manager->siteNames()) {
        const auto suite = std::dynamic_pointer_cast<OrliskVLTSuiteDP>(manager->suiteForSite(site));
        ASSERT_TRUE(suite);
        // Both suites must share the class's logger, otherwise each site would write a log of its
        // own.
        EXPECT_EQ(suite->logger(), OrliskVLTSuiteDPClass::logger());
        // The reply map was emptied before the load, so these versions can only be read if onLoad
        // installs the simulated replies before it questions the fixture.
        EXPECT_EQ(foundation::describe(suite->siteAttributes().find("FPGA_Firmware")), std::string("4v23"));
        EXPECT_EQ(foundation::describe(suite->siteAttributes().find("DPRx_Firmware")), std::string("2345"));
        const auto diags = std::dynamic_pointer_cast<VLTDiags>(suite->resources().at("diags"));
        EXPECT_FALSE(std::dynamic_pointer_cast<VLTSimSerial>(diags->com())->isOpen());
    }

    const auto files = logFiles();
    ASSERT_EQ(files.size(), 1u);
    // DPLog_YYYY-MM-DD_HH:MM:SS.csv
    const std::string name = files[0].filename().string();
    // A lowercase d stands for any digit. No fixed character of the name is a lowercase d, so the
    // marker is unambiguous.
    const std::string shape = "DPLog_dddd-dd-dd_dd:dd:dd.csv";
    // Equal lengths are required before the loop, which indexes both strings with the same
    // counter.
    ASSERT_EQ(name.size(), shape.size()) << name;
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0 : name[i] == shape[i])
            << name;
    EXPECT_EQ(files[0], OrliskVLTSuiteDPClass::logger()->path());
    // The logger still has the file open, so the header must already have been written out by the
    // time onLoad returns. Comparing the whole content also shows that loading adds no result
    // rows.
    EXPECT_EQ(ReadFile(files[0]),
              "OrliskVLTBundleVersion,OrliskVLTFrameworkVersion,DockName,SNType,FPGA_Firmware,DPRx_Firmware,"
              "runIndex, sn,site,test,subtest,number,expected,value,PF,fail message,return,\n");
}

TEST_F(SuiteLoad, ReloadClosesThePreviousLogAndUnloadTwiceIsHarmless) {
    foundation::ErrorPtr error;
    ASSERT_TRUE(cls_->onLoad({}, &error));
    // The first logger is kept across the second load, so that the test can show it was replaced
    // and no longer writes.
    const auto first = OrliskVLTSuiteDPClass::logger();
    ASSERT_TRUE(cls_->onLoad({}, &error));
    EXPECT_NE(OrliskVLTSuiteDPClass::logger(), first);
    const std::string before = ReadFile(first->path());
    first->log(std::make_shared<VLTestResult>());  // dropped: the file is closed
    EXPECT_EQ(ReadFile(first->path()), before);

    foundation::SystemLogCapture log;
    EXPECT_TRUE(cls_->onUnload(&error));
    EXPECT_TRUE(log.contains("log is closed"));
    EXPECT_EQ(OrliskVLTSuiteDPClass::logger(), nullptr);
    // The logger is already gone at this point, and a second unload must still report success.
    EXPECT_TRUE(cls_->onUnload(&error));
}

TEST_F(SuiteLoad, ResourceOfTheWrongKindFailsTheLoad) {
    // davdp1 is listed as a VLTDiags here. The row itself is well formed, so the load fails on the
    // resource's type, and the message names resource and site without the digit.
    writeTable("diags1,VLTDiags,1,bsdPath=/dev/sim.1\ndavdp1,VLTDiags,1,bsdPath=/dev/sim.3\n"
               "diags2,VLTDiags,1,bsdPath=/dev/sim.2\ndavdp2,VLTKelDPEther,1,ip=127.0.0.2\n");
    foundation::ErrorPtr error;
    EXPECT_FALSE(cls_->onLoad({}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -80001);
    EXPECT_EQ(error->description(), "resource davdp for site Site1 is missing or of the wrong kind");
}

TEST_F(SuiteLoad, LogFolderThatCannotBeMadeFailsWithTheFolderAndTheReason) {
    // A regular file is placed where a parent folder is needed, so creating the folder fails with
    // the system's "Not a directory" text, which the message must carry.
    std::ofstream(folder_ / "file") << "x";
    const std::string logs = (folder_ / "file" / "logs").string();
    OrliskVLTSuiteDPClass::setLogFolder(logs);
    foundation::SystemLogCapture log;
    foundation::ErrorPtr error;
    EXPECT_FALSE(cls_->onLoad({}, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain);
    EXPECT_EQ(error->code(), kVLTErrorLogFile);
    EXPECT_EQ(error->description(), "cannot create the log folder " + logs + ": Not a directory");
    EXPECT_TRUE(log.contains("********Error unable to create log path " + logs));
}

TEST(SuiteLogFolder, SetterThenEnvironmentThenDefault) {
    // A value inherited from the shell would hide the default, so the variable is removed first.
    unsetenv("DISPLAYPORT_LOG_DIR");
    EXPECT_EQ(OrliskVLTSuiteDPClass::logFolder(), "/tmp/Displayport/logs");
    setenv("DISPLAYPORT_LOG_DIR", "/var/dp", 1);
    EXPECT_EQ(OrliskVLTSuiteDPClass::logFolder(), "/var/dp");
    // The variable is still set to "/var/dp" here, which shows that the setter outranks it.
    OrliskVLTSuiteDPClass::setLogFolder("/srv/dp");
    EXPECT_EQ(OrliskVLTSuiteDPClass::logFolder(), "/srv/dp");
    OrliskVLTSuiteDPClass::setLogFolder("");
    unsetenv("DISPLAYPORT_LOG_DIR");
}

}  // namespace
