// A station's test configuration and instrument table from untrusted bytes, used the way the
// framework uses them: the input is the configuration property list, then a line "%%", then the
// instrument table. Loading builds instruments (on the simulated transports only), sites and
// flows with their limits and priorities, or fails with an error; a loaded station then runs its
// default flow once per site. Nothing may crash, hang or leave a failure without its error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTInstruments.h"
#include "framework/VLTUtil.h"
#include "framework/VLTestMethod.h"
#include "framework/VLTestSiteManager.h"
#include "framework/VLTestSuite.h"
#include "fuzz/ScratchFolder.h"

namespace fs = std::filesystem;
using foundation::Dictionary;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

class FuzzSuite : public VLTestSuite {
public:
    using VLTestSuite::VLTestSuite;
};

// The plug-in's principal class: builds instruments of class "FuzzInstrument" itself.
class FuzzSuiteClass : public VLTestSuiteClassFor<FuzzSuite> {
public:
    FuzzSuiteClass() : VLTestSuiteClassFor("FuzzSuite") {}
    bool respondsToCreateInstrument() const override { return true; }
    foundation::ObjectPtr createInstrument(const Dictionary& entry, foundation::ErrorRef error) override {
        const std::string kind = foundation::describe(entry.find("class"));
        if (kind == "FuzzInstrument") return std::make_shared<foundation::Object>();
        foundation::setError(error, VLTUtil::handleErrorWithMessage(-70000, "no instrument of class " + kind));
        return nullptr;
    }
};

// A plug-in step that records one result per sub-test from its parameters: a number compared
// with the limits, or a text matched with the expected text.
class FuzzStep : public VLTestMethod {
public:
    using VLTestMethod::VLTestMethod;
    bool run(int32_t, foundation::ErrorRef) override {
        const foundation::Value* value = params_.find("value");
        for (int32_t i = 1; i <= static_cast<int32_t>(subTests_.size()); ++i) {
            if (value && value->asString())
                addResultAndMatch(i, *value->asString(), std::nullopt);
            else
                addResultAndCompare(i, value ? value->doubleValue() : 0.5, std::nullopt);
        }
        return true;
    }
};

// Real ports and sockets are never opened: every entry is built on the simulated transport.
foundation::ObjectPtr simulatedOnly(const Dictionary& entry, foundation::ErrorRef error) {
    Dictionary simulated = entry;
    simulated.set("sim", "1");
    return VLTInstruments::creaeteInstrument(simulated, error);
}

struct Setup {
    fs::path table = ScratchFolder() / ("station-config-fuzz." + std::to_string(::getpid()) + ".csv");
    std::shared_ptr<FuzzSuiteClass> suiteClass = std::make_shared<FuzzSuiteClass>();

    Setup() {
        foundation::SetSystemLogSink([](std::string_view) {});
        VLTInstrumentFactory::setBuilder(simulatedOnly);
        VLTestSiteManager::setTesterConfigPath(table.string());
    }
    ~Setup() {
        std::error_code ignored;
        fs::remove(table, ignored);
    }
};

void runDefaultFlows(VLTestSiteManager& manager) {
    for (const std::string& site : manager.siteNames()) {
        std::shared_ptr<VLTestSuite> suite = manager.suiteForSite(site);
        require(suite != nullptr);
        VLTFlowPtr flow = suite->flowForName("default");
        require(flow != nullptr);
        foundation::ErrorPtr error;
        suite->onDUTStart({}, &error);
        int32_t index = 0;
        for (const std::shared_ptr<VLTestMethod>& step : *flow) {
            ++index;
            try {
                step->willRun(index, &error);
                step->run(index, &error);
                if (step->allowRetest()) step->retest(index, &error);
                std::shared_ptr<VLTResultArray> results = step->didRun(index, &error);
                require(results != nullptr);
                for (const VLTestResultPtr& result : *results) require(result != nullptr);
            } catch (const std::out_of_range&) {
                // A step that records past its sub-tests: the host reports it through onException.
                suite->onException(&error);
            }
        }
        suite->onDUTFinished(&error);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t separator = input.find("\n%%\n");
    const std::string config = input.substr(0, separator);
    const std::string table = separator == std::string::npos ? "" : input.substr(separator + 4);
    std::ofstream(setup.table, std::ios::binary | std::ios::trunc) << table;

    foundation::ScopedClock clock(std::make_shared<foundation::VirtualClock>());
    foundation::BundlePtr bundle =
        foundation::Bundle::inMemory({{"CFBundleVersion", "1.0"}, {"NSPrincipalClass", "FuzzSuite"}},
                                     {{"TestConfig.plist", config}});
    bundle->registerClass(setup.suiteClass);
    bundle->registerClass(std::make_shared<VLTestMethodClassFor<FuzzStep>>("FuzzStep"));

    foundation::ErrorPtr error;
    const bool loaded = setup.suiteClass->onLoad({}, &error);
    std::shared_ptr<VLTestSiteManager> manager = VLTestSiteManager::sharedInstance();
    if (!loaded) {
        require(error && !error->description().empty());
        return 0;
    }
    runDefaultFlows(*manager);
    return 0;
}
