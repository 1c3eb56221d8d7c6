/*
 * Checks how a plug-in bundle's configuration and a CSV instrument table become instruments, sites
 * and flows of steps. The SiteManagerTest fixture uses a fake instrument builder and an in-memory
 * bundle; a load starts at the suite class's onLoad, and the outcome is read from the shared site
 * manager. That manager, the table path and the builder belong to the whole process, so the
 * fixture sets the path and builder before a test and puts them back after it, and a reload has to
 * start afresh. The last test loads a real shared object from disk.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/PropertyList.h"
#include "foundation/SystemLog.h"
#include "framework/tests/TestSupport.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTUtil.h"
#include "framework/VLTestMethodDelay.h"
#include "framework/VLTestSiteManager.h"

using foundation::Dictionary;
using foundation::ErrorPtr;
using foundation::Value;

namespace {

// An instrument that keeps the dictionary it was built from.
class FakeInstrument : public foundation::Object {
public:
    explicit FakeInstrument(Dictionary e) : entry(std::move(e)) {}
    Dictionary entry;
};

class PluginSuite : public VLTestSuite {
public:
    using VLTestSuite::VLTestSuite;
};

// Makes PluginSuite suites and offers two optional hooks. A hook counts as present when a test has
// filled it; calling an empty std::function would throw, so the matching respondsTo method has to
// be asked first.
class PluginSuiteClass : public VLTestSuiteClassFor<PluginSuite> {
public:
    PluginSuiteClass() : VLTestSuiteClassFor("PluginSuite") {}
    std::function<void(Dictionary&, const Dictionary&)> onCustomize;
    std::function<foundation::ObjectPtr(const Dictionary&, foundation::ErrorRef)> onCreate;
    bool respondsToCustomizeConfig() const override { return bool(onCustomize); }
    void customizeConfig(Dictionary& config, const Dictionary& info) override { onCustomize(config, info); }
    bool respondsToCreateInstrument() const override { return bool(onCreate); }
    foundation::ObjectPtr createInstrument(const Dictionary& entry, foundation::ErrorRef error) override {
        return onCreate(entry, error);
    }
};

class PluginStep : public VLTestMethod {
public:
    using VLTestMethod::VLTestMethod;
};

// Site1 and Site2 can load, Off is disabled, and Lost names an instrument the table does not have.
// The fromPlist instrument is there to be replaced by the table. Limits are written as integers,
// reals and strings, since the loader takes them in these forms.
const char* const kTestConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>stationAttributes</key><dict><key>DockName</key><string>Dock</string></dict>
  <key>Instruments</key><dict><key>fromPlist</key><dict><key>class</key><string>Known</string></dict></dict>
  <key>Sites</key><dict>
    <key>Site1</key><dict><key>Resources</key><dict><key>diags</key><string>diags1</string></dict></dict>
    <key>Off</key><dict><key>disable</key><true/><key>Resources</key><dict/></dict>
    <key>Lost</key><dict><key>Resources</key><dict><key>diags</key><string>nowhere</string></dict></dict>
    <key>Site2</key><dict><key>Resources</key><dict><key>diags</key><string>diags2</string></dict></dict>
  </dict>
  <key>defaultFlow</key><string>main</string>
  <key>Flows</key><dict>
    <key>main</key><array>
      <dict><key>class</key><string>PluginStep</string><key>displayName</key><string>Step A</string>
        <key>retest</key><true/><key>stopOnFail</key><false/>
        <key>params</key><dict><key>p</key><integer>3</integer></dict>
        <key>subTestInfos</key><array>
          <dict><key>name</key><string>limits</string><key>priority</key><string>2</string><key>lowLimit</key><integer>1</integer></dict>
          <dict><key>name</key><string>X</string><key>expected</key><string>OK</string></dict>
          <dict><key>name</key><string>Y</string><key>lowLimit</key><string>0.5</string><key>highLimit</key><real>1.5</real><key>failMessage</key><string>own</string></dict>
        </array></dict>
      <dict><key>class</key><string>VLTestMethodDelay</string><key>displayName</key><string>Wait</string>
        <key>subTestInfos</key><array><dict><key>name</key><string>delay</string></dict></array></dict>
    </array>
    <key>other</key><array/>
  </dict>
</dict></plist>
)";

// After the heading, two lines are good, one has a class whose build fails, one has three cells,
// one has an attribute without "=", and the last is blank. The "=5" in diags2 tests where a value
// ends.
const char* const kTable =
    "name,class,sim,attributes\r\n"
    "diags1, Known ,1, bsdPath=/dev/x; baud=9600 \r\n"
    "diags2,Known,0,ip=1.2.3.4=5\n"
    "broken,Broken,0,x=y\n"
    "short,Known,1\n"
    "nopair,Known,1,bsdPath\n"
    "\n";

// Builds "Known" instruments, fails "Broken" ones, knows nothing else.
foundation::ObjectPtr testBuilder(const Dictionary& entry, foundation::ErrorRef error) {
    std::string cls = foundation::describe(entry.find("class"));
    if (cls == "Known") return std::make_shared<FakeInstrument>(entry);
    if (cls == "Broken") {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(-21001, "cannot build"));
        return nullptr;
    }
    // This marker differs from null with an error: null says that a known class could not be
    // built, while the marker lets the manager ask the principal class instead.
    return VLTInstrumentFactory::unknownInstrument();
}

class SiteManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBuilder_ = VLTInstrumentFactory::setBuilder(testBuilder);
        // One suite class for the whole test, so hooks set on it stay in force over several loads.
        suiteClass_ = std::make_shared<PluginSuiteClass>();
        VLTestSiteManager::setTesterConfigPath(dir_.write("TesterConfig.csv", kTable));
    }
    void TearDown() override {
        VLTInstrumentFactory::setBuilder(previousBuilder_);
        VLTestSiteManager::setTesterConfigPath("");
    }

    // An in-memory plug-in bundle with the configuration, the suite class and the step class.
    foundation::BundlePtr makeBundle(const std::string& config = kTestConfig) {
        // The principal class is found by name, so "PluginSuite" here has to match the name the
        // suite class was given.
        auto bundle = foundation::Bundle::inMemory(
            {{"CFBundleVersion", "3.2"}, {"NSPrincipalClass", "PluginSuite"}}, {{"TestConfig.plist", config}});
        bundle->registerClass(suiteClass_);
        bundle->registerClass(std::make_shared<VLTestMethodClassFor<PluginStep>>("PluginStep"));
        return bundle;
    }

    // Makes a new bundle and loads it through onLoad. The shared manager is returned after a
    // failed load too, so success has to be read from ok.
    std::shared_ptr<VLTestSiteManager> load(const std::string& config, ErrorPtr* error, bool* ok = nullptr) {
        bundle_ = makeBundle(config);
        bool answer = suiteClass_->onLoad({{"mark", 1}}, error);
        if (ok) *ok = answer;
        return VLTestSiteManager::sharedInstance();
    }

    TempDir dir_;
    VLTInstrumentFactory::Builder previousBuilder_;
    std::shared_ptr<PluginSuiteClass> suiteClass_;
    foundation::BundlePtr bundle_;
};

// Replaces the first match only. A text that is not there fails the test, as the case would
// otherwise run with the plain configuration.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(InstrumentTable, ALaterLineOfANameReplacesTheEarlierAndSaysSo) {
    // Names are compared after trimming, so "diags1 " is "diags1" again. The first davdp1 line has
    // three cells and is skipped, so the full one after it replaces nothing.
    const std::vector<std::string> lines = {"name,class,sim,attributes",
                                            "diags1,VLTDiags,1,bsdPath=/dev/site1",
                                            "diags1 ,VLTDiags,1,bsdPath=/dev/site2",
                                            "davdp1,VLTKelDPEther,1",  // skipped: it replaces nothing
                                            "davdp1,VLTKelDPEther,1,ip=127.0.0.1",
                                            "diags1,VLTDiags,0,bsdPath=/dev/site3"};
    foundation::SystemLogCapture log;
    std::vector<VLTestSiteManager::SkippedInstrumentLine> skipped;
    std::vector<VLTestSiteManager::ReplacedInstrumentLine> replaced;
    const Dictionary table = VLTestSiteManager::parseInstrumentTable(lines, &skipped, &replaced);
    EXPECT_EQ(*foundation::stringForKey(*table.find("diags1")->asDictionary(), "bsdPath"), "/dev/site3");
    EXPECT_EQ(skipped.size(), 1u);
    // Each entry pairs a line with the one that directly took its place: the second line gives way
    // to the third, and the third to the last.
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(replaced[0].name, "diags1");
    EXPECT_EQ(replaced[0].line, lines[1]);
    EXPECT_EQ(replaced[0].laterLine, lines[2]);
    EXPECT_EQ(replaced[1].line, lines[2]);
    EXPECT_EQ(replaced[1].laterLine, lines[5]);
    EXPECT_TRUE(log.contains("instrument table line replaced by a later line of the same name: " + lines[1]));
}

TEST_F(SiteManagerTest, LoadsInstrumentsSitesAndFlows) {
    foundation::SystemLogCapture log;
    ErrorPtr error;
    bool ok = false;
    auto manager = load(kTestConfig, &error, &ok);
    // ok and not error tells whether the load worked: the site Lost leaves its error behind in a
    // load that succeeds.
    ASSERT_TRUE(ok) << (error ? error->description() : "");

    // Disabled and resource-less sites are left out; the last skipped site's error remains.
    EXPECT_EQ(manager->siteNames(), (std::vector<std::string>{"Site1", "Site2"}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), -80001);
    EXPECT_EQ(error->description(), "resource diags for site Lost does not exist! This site will be disabled");
    EXPECT_TRUE(log.contains("site Off is disabled. Skipping load..."));

    // The table replaced "Instruments"; the broken one was logged and skipped; malformed lines too.
    EXPECT_EQ(manager->instruments().keys(), (std::vector<std::string>{"diags1", "diags2"}));
    // A known class whose build fails costs only that instrument; an unknown class would fail the
    // whole load.
    EXPECT_TRUE(log.contains("error loading instrument broken:cannot build"));
    EXPECT_TRUE(log.contains("skipping instrument table line (fewer than four cells): short,Known,1"));
    EXPECT_TRUE(log.contains("skipping instrument table line (attribute without \"=\"): nopair,Known,1,bsdPath"));
    auto diags1 = std::dynamic_pointer_cast<FakeInstrument>(*manager->instruments().find("diags1"));
    ASSERT_TRUE(diags1);
    // The cell is trimmed as a whole and then split, so the blank after the semicolon stays in the
    // key " baud" while the one after 9600 is gone.
    EXPECT_EQ(diags1->entry.keys(), (std::vector<std::string>{"class", "sim", "bsdPath", " baud"}));
    EXPECT_EQ(diags1->entry, (Dictionary{{"class", "Known"}, {"sim", "1"}, {"bsdPath", "/dev/x"}, {" baud", "9600"}}));
    auto diags2 = std::dynamic_pointer_cast<FakeInstrument>(*manager->instruments().find("diags2"));
    EXPECT_EQ(*foundation::stringForKey(diags2->entry, "ip"), "1.2.3.4");

    // Station attributes: the versions, then the configuration's own.
    EXPECT_EQ(manager->stationAttributes(), (Dictionary{{"OrliskVLTBundleVersion", "3.2"},
                                                        {"OrliskVLTFrameworkVersion", PROJECT_VERSION_TEXT},
                                                        {"DockName", "Dock"}}));

    auto site1 = manager->suiteForSite("Site1");
    auto site2 = manager->suiteForSite("Site2");
    ASSERT_TRUE(site1 && site2);
    EXPECT_NE(std::dynamic_pointer_cast<PluginSuite>(site1), nullptr);
    EXPECT_EQ(site1->siteAttributes(), manager->stationAttributes());
    EXPECT_EQ(site1->resources().at("diags"), *manager->instruments().find("diags1"));
    EXPECT_EQ(site1->resources().count("sleeper"), 1u);
    EXPECT_EQ(manager->suiteForSite("Lost"), nullptr);

    // Flows: the default is the configured flow itself; every site has its own steps.
    EXPECT_EQ(site1->flowForName("default"), site1->flowForName("main"));
    EXPECT_TRUE(site1->flowForName("other")->empty());
    VLTFlow& flow = *site1->flowForName("main");
    ASSERT_EQ(flow.size(), 2u);
    // Steps hold the results of their runs, so two sites that shared them would mix their results.
    EXPECT_NE(flow[0], (*site2->flowForName("main"))[0]);
    auto stepA = std::dynamic_pointer_cast<PluginStep>(flow[0]);
    ASSERT_TRUE(stepA);
    EXPECT_EQ(stepA->suite(), site1);
    EXPECT_EQ(stepA->displayName(), "Step A");
    EXPECT_TRUE(stepA->allowRetest());
    EXPECT_FALSE(stepA->shouldStopOnFail());
    EXPECT_EQ(stepA->params(), (Dictionary{{"p", 3}}));
    const auto& infos = stepA->subTests();
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(infos[0].priority(), 2);
    EXPECT_DOUBLE_EQ(infos[0].lowLimit(), 1.0);
    // One limit in the configuration is enough to make a sub-test with limits; the other one reads
    // as 0.
    EXPECT_DOUBLE_EQ(infos[0].highLimit(), 0.0);
    EXPECT_EQ(infos[0].expected(), "from 1.000000 to 0.000000");
    // With no message configured, one is made from the name: "failed " and "limits".
    EXPECT_EQ(infos[0].failMessage(), "failed limits");
    EXPECT_EQ(infos[1].expected(), "OK");
    EXPECT_FALSE(infos[1].hasLimits());
    EXPECT_EQ(infos[1].priority(), 0);
    EXPECT_EQ(infos[2].expected(), "from 0.500000 to 1.500000");
    EXPECT_EQ(infos[2].failMessage(), "own");
    auto wait = std::dynamic_pointer_cast<VLTestMethodDelay>(flow[1]);
    ASSERT_TRUE(wait);
    EXPECT_FALSE(wait->allowRetest());
    EXPECT_TRUE(wait->shouldStopOnFail());

    // Run indexes start at 1 after a load and never repeat across sites.
    ErrorPtr sentinel = foundation::Error::make("d", 1, "untouched");
    ErrorPtr startError = sentinel;
    // onDUTStart takes the next index from the manager both sites share, so the order of these
    // calls decides which site gets 1.
    EXPECT_FALSE(site1->onDUTStart({}, &startError));
    EXPECT_FALSE(site2->onDUTStart({}, &startError));
    EXPECT_EQ(site1->currentIndex(), 1);
    EXPECT_EQ(site2->currentIndex(), 2);
    EXPECT_EQ(startError, sentinel);
}

TEST_F(SiteManagerTest, CustomizedInstrumentsDoNotSurviveTheTable) {
    Dictionary seenInfo;
    // The hook changes the configuration before the table is read. What it adds to "Instruments"
    // goes when the table takes that section's place, while a key beside it stays.
    suiteClass_->onCustomize = [&](Dictionary& config, const Dictionary& info) {
        seenInfo = info;
        config["Instruments"].asDictionary()->set("hooked", Dictionary{{"class", "Known"}});
        config.set("customized", true);
    };
    ErrorPtr error;
    bool ok = false;
    auto manager = load(kTestConfig, &error, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(seenInfo, (Dictionary{{"mark", 1}}));
    EXPECT_FALSE(manager->instruments().contains("hooked"));
    EXPECT_TRUE(manager->config()->contains("customized"));
    EXPECT_FALSE(manager->config()->find("Instruments")->asDictionary()->contains("fromPlist"));
}

TEST_F(SiteManagerTest, FailedLoads) {
    struct Case {
        const char* name;
        std::string config;
        std::string table;  // "" keeps the default table
        int64_t code;
        std::string description;
    };
    // Each case breaks one stage of the load. Errors from the flows and instruments keep their
    // code and get a text in front that names the stage; a configuration that cannot be used gives
    // -40000 and is also logged.
    const Case cases[] = {
        {"unknown step class", replaced(kTestConfig, "<string>PluginStep</string>", "<string>Nope</string>"), "",
         -40001, "load flow failed. Tests can not be run. Details: unrecognized test method class Nope"},
        {"unknown instrument class", kTestConfig, "h\nd1,Exotic,0,a=b\n", -70000,
         "load instruments failed. Tests can not be run. Details: unknown instrument type Exotic"},
        {"no default flow", replaced(kTestConfig, "<string>main</string>", "<string>absent</string>"), "", -40002,
         "load flow failed. Tests can not be run. Details: defaultFlow absent names no flow"},
        {"unreadable config", "<plist><dict><key>x</key>", "", -40000, ""},
        {"config not a dictionary", "<plist version=\"1.0\"><array/></plist>", "", -40000,
         "error reading TestConfig plist: TestConfig is not a dictionary"},
    };
    for (const Case& c : cases) {
        if (!c.table.empty()) VLTestSiteManager::setTesterConfigPath(dir_.write("other.csv", c.table));
        foundation::SystemLogCapture log;
        ErrorPtr error;
        bool ok = true;
        load(c.config, &error, &ok);
        EXPECT_FALSE(ok) << c.name;
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->domain(), VLTFrameworkErrorDomain) << c.name;
        EXPECT_EQ(error->code(), c.code) << c.name;
        if (!c.description.empty()) {
            EXPECT_EQ(error->description(), c.description) << c.name;
        }
        if (c.code == -40000) {
            EXPECT_TRUE(log.contains("************Error reading plist: ")) << c.name;
        }
        // Set back after each case, so that the next one does not load other.csv.
        VLTestSiteManager::setTesterConfigPath(dir_.file("TesterConfig.csv"));
    }
}

TEST_F(SiteManagerTest, MissingInstrumentTableKeepsTheReadersError) {
    VLTestSiteManager::setTesterConfigPath(dir_.file("absent.csv"));
    ErrorPtr error;
    bool ok = true;
    load(kTestConfig, &error, &ok);
    EXPECT_FALSE(ok);
    ASSERT_TRUE(error);
    // The wrapped error keeps the domain and code of the reader's error, so a missing file is
    // still seen as ENOENT and not as a framework error.
    EXPECT_EQ(error->domain(), foundation::kPOSIXErrorDomain);
    EXPECT_EQ(error->code(), ENOENT);
    EXPECT_EQ(error->description(), "load instruments failed. Tests can not be run. Details: cannot open " +
                                        dir_.file("absent.csv") + ": No such file or directory");
    ASSERT_TRUE(error->underlyingError());
    EXPECT_EQ(error->underlyingError()->code(), ENOENT);
}

TEST_F(SiteManagerTest, HeaderOnlyTableLeavesOutEverySiteWithResources) {
    VLTestSiteManager::setTesterConfigPath(dir_.write("header.csv", "name,class,sim,attributes\n"));
    ErrorPtr error;
    bool ok = false;
    auto manager = load(kTestConfig, &error, &ok);
    // A table without instruments is valid. Site1, Lost and Site2 each name a diags resource that
    // this table does not supply, so they are left out, and the load still succeeds with a skipped
    // site's error set.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(manager->instruments().empty());
    EXPECT_TRUE(manager->siteNames().empty());
    EXPECT_EQ(error->code(), -80001);
}

TEST_F(SiteManagerTest, PrincipalClassBuildsInstrumentsTheFactoryDoesNotKnow) {
    VLTestSiteManager::setTesterConfigPath(dir_.write("exotic.csv", "h\ndiags1,Exotic,0,a=b\ndiags2,Known,0,a=b\n"));
    auto built = std::make_shared<foundation::Object>();
    // The builder answered that it does not know Exotic, so the manager turns to the principal
    // class. diags2 is of a known class and must not get here, which the check on the class would
    // show.
    suiteClass_->onCreate = [&](const Dictionary& entry, foundation::ErrorRef) -> foundation::ObjectPtr {
        EXPECT_EQ(*foundation::stringForKey(entry, "class"), "Exotic");
        return built;
    };
    ErrorPtr error;
    bool ok = false;
    auto manager = load(kTestConfig, &error, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(*manager->instruments().find("diags1"), built);

    // Null with an error fails the load. The hook's domain is kept and the text gets the usual
    // beginning.
    suiteClass_->onCreate = [](const Dictionary&, foundation::ErrorRef e) -> foundation::ObjectPtr {
        foundation::setError(e, foundation::Error::make("plug-in domain", 77, "no exotic today"));
        return nullptr;
    };
    load(kTestConfig, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error->domain(), "plug-in domain");
    EXPECT_EQ(error->description(), "load instruments failed. Tests can not be run. Details: no exotic today");

    // Null without an error is treated as an unknown class. error still holds code 77 from the
    // load before, so -70000 shows that it was written anew.
    suiteClass_->onCreate = [](const Dictionary&, foundation::ErrorRef) -> foundation::ObjectPtr { return nullptr; };
    load(kTestConfig, &error, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error->code(), -70000);
}

TEST_F(SiteManagerTest, MissingPrincipalClassOrFrameworkBundleFailsTheLoad) {
    ErrorPtr error;
    auto bundle = foundation::Bundle::inMemory({{"NSPrincipalClass", "Ghost"}}, {{"TestConfig.plist", kTestConfig}});
    // loadConfig is called directly because this bundle has no suite class whose onLoad could do
    // it.
    EXPECT_FALSE(VLTestSiteManager::sharedInstance()->loadConfig(bundle, {}, &error));
    EXPECT_EQ(error->code(), -40003);
    EXPECT_EQ(error->description(), "no principal class Ghost in bundle");

    foundation::BundlePtr framework = foundation::Bundle::forgetBundle(kVeluntaBundleIdentifier);
    ASSERT_TRUE(framework);
    bool ok = true;
    load(kTestConfig, &error, &ok);
    // Put back before the checks, because later loads need to find the framework bundle again.
    foundation::Bundle::rememberBundle(framework);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error->code(), -40000);
    EXPECT_EQ(error->description(), "framework bundle com.orlisk.Velunta not found");
}

TEST_F(SiteManagerTest, AReloadStartsFromEmptyTables) {
    ErrorPtr error;
    bool ok = false;
    auto manager = load(kTestConfig, &error, &ok);
    ASSERT_TRUE(ok);
    // Holding the old suite keeps its address in use, so the new suite cannot get the same one and
    // the later comparison means something.
    auto oldSite = manager->suiteForSite("Site1");
    // Moves the counter on, so that the 1 at the end proves a reset.
    manager->nextRunIndex();

    // Site3 takes over Site2's entry with the resource diags2, which the new table lacks, so Site1
    // alone is left.
    std::string oneSite = replaced(kTestConfig, "<key>Site2</key>", "<key>Site3</key>");
    oneSite = replaced(oneSite, "<key>DockName</key><string>Dock</string>", "");
    VLTestSiteManager::setTesterConfigPath(dir_.write("one.csv", "h\ndiags1,Known,0,a=b\n"));
    load(oneSite, &error, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(manager->siteNames(), std::vector<std::string>{"Site1"});
    EXPECT_EQ(manager->instruments().keys(), std::vector<std::string>{"diags1"});
    EXPECT_FALSE(manager->stationAttributes().contains("DockName"));
    EXPECT_NE(manager->suiteForSite("Site1"), oldSite);
    EXPECT_EQ(manager->nextRunIndex(), 1);
}

TEST(SiteManagerPaths, SetterThenEnvironmentThenDefault) {
    VLTestSiteManager::setTesterConfigPath("");
    // The shell that runs the tests may have the variable set, and it would win over the default.
    unsetenv("VELUNTA_TESTER_CONFIG");
    EXPECT_EQ(VLTestSiteManager::testerConfigPath(), "/vault/Velunta/TesterConfig_oc.csv");
    setenv("VELUNTA_TESTER_CONFIG", "/tmp/env.csv", 1);
    EXPECT_EQ(VLTestSiteManager::testerConfigPath(), "/tmp/env.csv");
    VLTestSiteManager::setTesterConfigPath("/tmp/set.csv");
    EXPECT_EQ(VLTestSiteManager::testerConfigPath(), "/tmp/set.csv");
    VLTestSiteManager::setTesterConfigPath("");
    unsetenv("VELUNTA_TESTER_CONFIG");
}

TEST(SiteManagerSingleton, OneInstance) {
    EXPECT_EQ(VLTestSiteManager::sharedInstance(), VLTestSiteManager::sharedInstance());
    EXPECT_EQ(VLTestSiteManager::sharedInstance()->nextAvailableSite(), nullptr);
}

// A plug-in bundle on disk: its shared object registers the suite class and the steps, and its
// own classes win over the framework's of the same name.
TEST(SiteManagerOnDisk, LoadsAPlugInBundle) {
    TempDir dir;
    // A macOS bundle keeps its executable in Contents/MacOS, its configuration in
    // Contents/Resources and Info.plist beside them.
    std::filesystem::path contents = dir.path() / "DiskTests.bundle" / "Contents";
    std::filesystem::create_directories(contents / "MacOS");
    std::filesystem::create_directories(contents / "Resources");
    // The copy must bear the name that CFBundleExecutable gives, as the bundle finds its shared
    // object by it.
    std::filesystem::copy_file(TEST_PLUGIN_PATH, contents / "MacOS" / "DiskTests");
    ASSERT_TRUE(foundation::writePropertyList(Value(Dictionary{{"CFBundleExecutable", "DiskTests"},
                                                               {"CFBundleIdentifier", "com.test.disk"},
                                                               {"CFBundleVersion", "9.9"},
                                                               {"NSPrincipalClass", "DiskSuite"}}),
                                              (contents / "Info.plist").string(),
                                              foundation::PropertyListFormat::Binary, nullptr));
    // S1 names no resources, so a table without instruments does not leave it out.
    // VLTestMethodDelay is a class the framework has as well as the plug-in.
    const char* config = R"(<plist version="1.0"><dict>
      <key>Sites</key><dict><key>S1</key><dict/></dict>
      <key>defaultFlow</key><string>f</string>
      <key>Flows</key><dict><key>f</key><array>
        <dict><key>class</key><string>DiskStep</string><key>subTestInfos</key><array><dict><key>name</key><string>a</string></dict></array></dict>
        <dict><key>class</key><string>VLTestMethodDelay</string><key>subTestInfos</key><array><dict><key>name</key><string>b</string></dict></array></dict>
      </array></dict></dict></plist>)";
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before the bundle is opened.
    std::ofstream(contents / "Resources" / "TestConfig.plist") << config;
    VLTestSiteManager::setTesterConfigPath(dir.write("table.csv", "header only\n"));

    ErrorPtr error;
    auto bundle = foundation::Bundle::bundleWithPath((dir.path() / "DiskTests.bundle").string(), &error);
    ASSERT_TRUE(bundle);
    auto suiteClass = std::dynamic_pointer_cast<VLTestSuiteClass>(bundle->principalClass());
    ASSERT_TRUE(suiteClass);
    ASSERT_TRUE(suiteClass->onLoad({{"mark", "m"}}, &error)) << (error ? error->description() : "");
    // The table was read during onLoad, so the path can go now, before a failed check leaves the
    // test early.
    VLTestSiteManager::setTesterConfigPath("");

    auto manager = VLTestSiteManager::sharedInstance();
    EXPECT_EQ(manager->stationAttributes().find("OrliskVLTBundleVersion")->description(), "9.9");
    // The "m" given to onLoad comes back under a key that the configuration text does not have,
    // which shows that the plug-in's hook ran.
    EXPECT_EQ(manager->config()->find("customized")->description(), "m");
    auto suite = manager->suiteForSite("S1");
    ASSERT_TRUE(suite);
    EXPECT_EQ(*suite->onDUTStart({}, nullptr), (Dictionary{{"suite", "DiskSuite"}}));
    VLTFlow& flow = *suite->flowForName("default");
    ASSERT_EQ(flow.size(), 2u);
    for (const auto& step : flow) {
        // The cast has to fail for both steps, because the plug-in's VLTestMethodDelay is not the
        // framework's class in spite of the name.
        EXPECT_EQ(dynamic_cast<VLTestMethodDelay*>(step.get()), nullptr);
        step->willRun(1, nullptr);
        EXPECT_TRUE(step->run(1, nullptr));
        EXPECT_EQ(step->aryReturn()->back()->actual(), "plugin");
    }
    EXPECT_TRUE(suiteClass->onUnload(nullptr));
}
