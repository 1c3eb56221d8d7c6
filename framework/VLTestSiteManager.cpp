/*
 * Turns a plug-in bundle's configuration and the tester's instrument table into ready test suites,
 * one per usable site. loadConfig drives the work in a fixed order: the instrument table goes into
 * the configuration, instruments are built from it, sites pick their instruments by name, and
 * flows are then built for the sites that remain. Each stage reads what the one before stored in
 * config_, instruments_ or sites_, so the order matters. Some problems only drop an instrument or
 * a site, while others stop the load. Separate locks guard the configured path and the run index.
 */
#include "framework/VLTestSiteManager.h"

#include <cstdlib>
#include <map>

#include "foundation/PropertyList.h"
#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTUtil.h"

const char* const kOrliskVLTAttributeBundleVersion = "OrliskVLTBundleVersion";
const char* const kOrliskVLTAttributeFrameworkVersion = "OrliskVLTFrameworkVersion";
// Used both to register the built-in bundle and to look it up in loadConfig and loadFlows, so the
// two must stay the same.
const char* const kVeluntaBundleIdentifier = "com.orlisk.Velunta";

namespace {

// The framework is not inside a bundle: this built-in one stands for its image.
const char kImageAnchor = 0;
// Registration happens during static initialization, so that later lookups by identifier can find
// the framework. The address of kImageAnchor tells which loaded image this code belongs to, and
// the version given here is what loadConfig copies into the station attributes.
const foundation::BundlePtr kFrameworkBundle = foundation::Bundle::registerBuiltIn(
    foundation::imageContaining(&kImageAnchor),
    {{"CFBundleIdentifier", kVeluntaBundleIdentifier}, {"CFBundleName", "Velunta"}, {"CFBundleVersion", VELUNTA_VERSION}});

const char* const kLoadInstrumentsFailed = "load instruments failed. Tests can not be run";
const char* const kLoadFlowFailed = "load flow failed. Tests can not be run";

// Property-list format numbers as the log line reports them.
int formatNumber(const std::optional<foundation::PropertyListFormat>& format) {
    // 0 means that no format was detected, because reading or parsing failed first.
    if (!format) return 0;
    return *format == foundation::PropertyListFormat::Xml ? 100 : 200;
}

// The bundle's TestConfig.plist, which must hold a dictionary; nothing, with the reason, otherwise.
std::optional<foundation::Value> readTestConfig(const foundation::BundlePtr& bundle, foundation::ErrorPtr& readError,
                                                std::optional<foundation::PropertyListFormat>& format) {
    if (!bundle) {
        readError = foundation::Error::make(foundation::kFoundationErrorDomain, 4, "no plug-in bundle");
        return std::nullopt;
    }
    std::optional<std::string> bytes = bundle->contentsOfResource("TestConfig", "plist", &readError);
    if (!bytes) return std::nullopt;
    foundation::PropertyListFormat detected{};
    std::optional<foundation::Value> plist = foundation::parsePropertyList(*bytes, &readError, &detected);
    if (!plist) return std::nullopt;
    // Stored before the dictionary check, so the log line can still name the format of a list that
    // parsed but has the wrong top-level type.
    format = detected;
    if (!plist->asDictionary()) {
        readError = foundation::Error::make(foundation::kFoundationErrorDomain, foundation::kPropertyListReadCorruptError,
                                            "TestConfig is not a dictionary");
        return std::nullopt;
    }
    return plist;
}

// A function-local static is created on first use, so the lock works even when another static
// initializer asks for the path.
std::mutex& pathMutex() {
    static std::mutex m;
    return m;
}

// Allocated once and not destroyed, so the path stays usable while other static objects are torn
// down. Access it only with pathMutex held.
std::string& configuredPath() {
    static auto* p = new std::string;
    return *p;
}

const foundation::Dictionary& emptyDictionary() {
    static const auto* d = new foundation::Dictionary;
    return *d;
}

// A missing key and a value of another type both give the shared empty dictionary, so callers can
// loop without checks. Otherwise the reference points into dict and holds only as long as that
// entry does.
const foundation::Dictionary& dictionaryFor(const foundation::Dictionary& dict, std::string_view key) {
    const foundation::Value* v = dict.find(key);
    const foundation::Dictionary* d = v ? v->asDictionary() : nullptr;
    return d ? *d : emptyDictionary();
}

// Missing and null values both count as no text. Values that are not strings come back in their
// description form, so a number in the configuration can serve as a name.
std::optional<std::string> textFor(const foundation::Dictionary& dict, std::string_view key) {
    const foundation::Value* v = dict.find(key);
    if (!v || v->isNull()) return std::nullopt;
    return v->description();
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b". Even an empty text gives one empty piece,
// so the result has at least one element.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// One instrument-table line: name, then "class", "sim" and the pairs of cell 4; nothing for a
// malformed line (logged, and kept in `skipped` when given).
std::optional<std::pair<std::string, foundation::Dictionary>> parseInstrumentLine(
    const std::string& line, std::vector<VLTestSiteManager::SkippedInstrumentLine>* skipped) {
    std::vector<std::string> cells = split(line, ',');
    for (std::string& cell : cells) cell = VLTFileUtil::trim(cell);
    // Shared exit for malformed lines: it logs the untrimmed line and returns nothing. Reading
    // cells[0] needs no check because split gives at least one piece.
    auto skip = [&](const std::string& why) {
        foundation::SystemLog("skipping instrument table line (" + why + "): " + line);
        if (skipped) skipped->push_back({cells[0], why, line});
        return std::nullopt;
    };
    // Cells after the fourth are ignored. A line "dmm, Meter, 0, port=5;rate=9" gives the entry
    // "dmm" with class "Meter", sim "0", port "5" and rate "9".
    if (cells.size() < 4) return skip("fewer than four cells");
    if (cells[3].empty()) return skip("no attributes");
    foundation::Dictionary entry{{"class", cells[1]}, {"sim", cells[2]}};
    for (const std::string& pair : split(cells[3], ';')) {
        if (pair.empty()) continue;  // a stray ";" separates nothing
        size_t eq = pair.find('=');
        // One bad pair drops the whole line, including the pairs already read.
        if (eq == std::string::npos) return skip("attribute without \"=\"");
        // The value ends at a second "=", so "a=b=c" stores "b" under "a".
        size_t end = pair.find('=', eq + 1);
        std::string value = pair.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
        entry.set(pair.substr(0, eq), value);
    }
    return std::make_pair(cells[0], std::move(entry));
}

}  // namespace

VLTestSiteManager::VLTestSiteManager() = default;
VLTestSiteManager::~VLTestSiteManager() = default;

std::shared_ptr<VLTestSiteManager> VLTestSiteManager::sharedInstance() {
    // The pointer itself is allocated and not freed, so the manager outlives static destruction.
    // Initialization of the local static is thread-safe.
    static auto* instance = new std::shared_ptr<VLTestSiteManager>(new VLTestSiteManager);
    return *instance;
}

// A path set in code comes first, then the environment variable, then the built-in default. An
// empty value counts as unset in the first two, so setTesterConfigPath with an empty string brings
// the fallbacks back.
std::string VLTestSiteManager::testerConfigPath() {
    {
        std::lock_guard<std::mutex> lock(pathMutex());
        // The copy for the caller is made while the lock is held, so a concurrent
        // setTesterConfigPath cannot change the string midway.
        if (!configuredPath().empty()) return configuredPath();
    }
    const char* env = std::getenv("VELUNTA_TESTER_CONFIG");
    return env && *env ? env : kDefaultTesterConfigPath;
}

void VLTestSiteManager::setTesterConfigPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(pathMutex());
    configuredPath() = path;
}

// Suites, instruments and station attributes of an earlier load are dropped before anything is
// read. A false return can come after some stages have finished, and what they stored stays in the
// members, so success is the only sign of a complete set of sites.
bool VLTestSiteManager::loadConfig(const foundation::BundlePtr& bundle, const foundation::Dictionary& stationInfo,
                                   foundation::ErrorRef error) {
    sites_.clear();
    instruments_.clear();
    stationAttributes_.clear();

    // 1. The configuration.
    foundation::ErrorPtr readError;
    std::optional<foundation::PropertyListFormat> format;
    std::optional<foundation::Value> plist = readTestConfig(bundle, readError, format);
    if (!plist) {
        std::string why = readError ? readError->description() : "unknown error";
        foundation::SystemLog("************Error reading plist: " + why + ", format " +
                              std::to_string(formatNumber(format)));
        foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorConfigRead, "error reading TestConfig plist: " + why));
        return false;
    }
    // Moved out of the local value; the dereference holds because readTestConfig returns a value
    // only when it contains a dictionary.
    config_ = std::move(*plist->asDictionary());

    // 2. Versions, then the configuration's station attributes.
    if (const foundation::Value* v = bundle->objectForInfoDictionaryKey("CFBundleVersion"))
        stationAttributes_.set(kOrliskVLTAttributeBundleVersion, *v);
    foundation::BundlePtr framework = foundation::Bundle::bundleWithIdentifier(kVeluntaBundleIdentifier);
    if (!framework) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        kVLTErrorConfigRead, std::string("framework bundle ") + kVeluntaBundleIdentifier + " not found"));
        return false;
    }
    if (const foundation::Value* v = framework->objectForInfoDictionaryKey("CFBundleVersion"))
        stationAttributes_.set(kOrliskVLTAttributeFrameworkVersion, *v);
    stationAttributes_.addEntriesFrom(dictionaryFor(*config_, "stationAttributes"));

    // 3. The principal class.
    auto principal = std::dynamic_pointer_cast<VLTestSuiteClass>(bundle->principalClass());
    // The cast gives null both when the bundle has no principal class and when that class is of
    // another kind, so one check covers both.
    if (!principal) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        kVLTErrorNoPrincipalClass, "no principal class " +
                                                    foundation::describe(bundle->objectForInfoDictionaryKey("NSPrincipalClass")) +
                                                    " in bundle"));
        return false;
    }

    // 4. The plug-in's changes to the configuration.
    if (principal->respondsToCustomizeConfig()) principal->customizeConfig(*config_, stationInfo);

    // 5-8. Instrument table, instruments, sites, flows.
    foundation::ErrorPtr stepError;
    // Runs after the plug-in's changes, so the tester's table replaces whatever those changes or
    // the plist put under "Instruments".
    if (!loadTesterConfig(&stepError)) {
        foundation::setError(error, VLTUtil::handleErrorExtraMessage(stepError, kLoadInstrumentsFailed));
        return false;
    }
    if (!loadInstruments(principal, stationInfo, &stepError)) {
        foundation::setError(error, VLTUtil::handleErrorExtraMessage(stepError, kLoadInstrumentsFailed));
        return false;
    }
    // The answer is not checked because loadSites returns true on every path; a site it leaves out
    // shows only through stepError and by its absence from sites_.
    loadSites(principal, &stepError);
    if (!loadFlows(bundle, &stepError)) {
        foundation::setError(error, VLTUtil::handleErrorExtraMessage(stepError, kLoadFlowFailed));
        return false;
    }
    // A skipped instrument or site leaves its error for a caller that looks.
    if (stepError) foundation::setError(error, stepError);

    // 9.
    std::lock_guard<std::mutex> lock(runIndexMutex_);
    // nextRunIndex increments before it answers, so the first run after a load gets index 1.
    runIndex_ = 0;
    return true;
}

bool VLTestSiteManager::loadTesterConfig(foundation::ErrorRef error) {
    std::string path = testerConfigPath();
    std::optional<std::vector<std::string>> lines = VLTFileUtil::readLines(path, error);
    if (!lines) return false;
    // Allows the table to be loaded with no configuration present; the dictionary then holds just
    // the instruments.
    if (!config_) config_.emplace();
    config_->set("Instruments", parseInstrumentTable(*lines));
    return true;
}

// Builds the table from lines already read and touches no member state. The optional lists let a
// caller see which lines were dropped or replaced, beyond the log entries.
foundation::Dictionary VLTestSiteManager::parseInstrumentTable(const std::vector<std::string>& lines,
                                                              std::vector<SkippedInstrumentLine>* skipped,
                                                              std::vector<ReplacedInstrumentLine>* replaced) {
    foundation::Dictionary table;
    std::map<std::string, const std::string*> lineOf;  // the line each entry of the table came from
    // The first line is the header, whatever it holds.
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty()) continue;
        auto parsed = parseInstrumentLine(line, skipped);
        // A malformed line is passed over before the name check, so it cannot replace a good
        // earlier line of the same name.
        if (!parsed) continue;
        // The later line holds, as it always has; a copy-paste slip must not go unseen.
        const std::string*& earlier = lineOf[parsed->first];
        // A new map entry starts as null, which marks the first line of that name. With three
        // lines of one name, the second and third each report the line just before them.
        if (earlier) {
            foundation::SystemLog("instrument table line replaced by a later line of the same name: " + *earlier);
            if (replaced) replaced->push_back({parsed->first, *earlier, line});
        }
        // Points into lines, which must stay unchanged until the function ends.
        earlier = &line;
        table.set(parsed->first, std::move(parsed->second));
    }
    return table;
}

// Three outcomes per entry: an instrument is stored under its table name, a known type that fails
// to build is logged and skipped, and a type that neither the factory nor the plug-in can make
// stops the load.
bool VLTestSiteManager::loadInstruments(const std::shared_ptr<VLTestSuiteClass>& principalClass,
                                        const foundation::Dictionary&, foundation::ErrorRef error) {
    if (!config_) return true;
    // Works on a copy, so the loop does not depend on config_ while plug-in code runs inside it.
    const foundation::Dictionary instrumentsConfig = dictionaryFor(*config_, "Instruments");
    for (const auto& [name, value] : instrumentsConfig) {
        const foundation::Dictionary* entry = value.asDictionary();
        if (!entry) {
            foundation::SystemLog("error loading instrument " + name + ":not an instrument dictionary");
            continue;
        }
        foundation::ErrorPtr factoryError;
        foundation::ObjectPtr instrument = VLTInstrumentFactory::create(*entry, &factoryError);
        // An unknown type is told apart from a null instrument. Only the former is offered to the
        // plug-in; null from the factory falls through to the logged skip below.
        if (VLTInstrumentFactory::isUnknownInstrument(instrument)) {
            std::string unknown = "unknown instrument type " + foundation::describe(entry->find("class"));
            if (!principalClass || !principalClass->respondsToCreateInstrument()) {
                foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorInstrumentLoad, unknown));
                return false;
            }
            foundation::ErrorPtr pluginError;
            instrument = principalClass->createInstrument(*entry, &pluginError);
            if (!instrument) {
                // The plug-in's own error is preferred, and the general message covers a plug-in
                // that gives no reason.
                foundation::setError(error, pluginError ? pluginError : VLTUtil::handleErrorWithMessage(kVLTErrorInstrumentLoad, unknown));
                return false;
            }
        }
        if (instrument) {
            instruments_.set(name, instrument);
        } else {
            foundation::SystemLog("error loading instrument " + name + ":" +
                                  (factoryError ? factoryError->description() : "(null)"));
            // The loop goes on after this, so a site that needs the instrument is left out later
            // by loadSites, while other sites still load.
            foundation::setError(error, factoryError);
        }
    }
    return true;
}

// Creates a suite per enabled site and links it to the instruments by alias. Must run after
// loadInstruments, since names are looked up in instruments_.
bool VLTestSiteManager::loadSites(const std::shared_ptr<VLTestSuiteClass>& principalClass, foundation::ErrorRef error) {
    if (!config_ || !principalClass) return true;
    for (const auto& [siteName, value] : dictionaryFor(*config_, "Sites")) {
        const foundation::Dictionary* site = value.asDictionary();
        // A site entry that is not a dictionary is treated as one without settings: it is enabled
        // and gets a suite with no resources.
        const foundation::Dictionary& siteConfig = site ? *site : emptyDictionary();
        if (const foundation::Value* disable = siteConfig.find("disable"); disable && disable->boolValue()) {
            foundation::SystemLog("site " + siteName + " is disabled. Skipping load...");
            continue;
        }
        std::shared_ptr<VLTestSuite> suite = principalClass->create(siteName);
        bool missing = false;
        for (const auto& [alias, instrumentName] : dictionaryFor(siteConfig, "Resources")) {
            // The configuration maps alias to instrument name; the name finds the instrument, and
            // the suite then knows it by the alias. Two sites naming the same instrument share one
            // object.
            const foundation::ObjectPtr* instrument = instruments_.find(instrumentName.description());
            if (!instrument) {
                foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                                kVLTErrorResourceMissing, "resource " + alias + " for site " + siteName +
                                                            " does not exist! This site will be disabled"));
                missing = true;
                break;
            }
            suite->addResource(*instrument, alias);
        }
        suite->siteAttributes().addEntriesFrom(stationAttributes_);
        // A suite with a missing resource is not stored, and loadFlows therefore builds no steps
        // for it.
        if (!missing) sites_.set(siteName, suite);
    }
    return true;
}

// Fills the flows of the suites in sites_. Steps are created anew for every site because each one
// is tied to its suite: 2 sites with 3 flows of 4 steps give 24 step objects.
bool VLTestSiteManager::loadFlows(const foundation::BundlePtr& bundle, foundation::ErrorRef error) {
    if (!config_) return true;
    const foundation::Dictionary& flows = dictionaryFor(*config_, "Flows");
    std::optional<std::string> defaultFlow = textFor(*config_, "defaultFlow");
    // The presence check must come before the type check, which dereferences what find returns. A
    // default flow that is not an array is refused here, before any site is touched.
    if (!defaultFlow || !flows.contains(*defaultFlow) || !flows.find(*defaultFlow)->asArray()) {
        foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                        kVLTErrorDefaultFlow, "defaultFlow " + (defaultFlow ? *defaultFlow : "(null)") +
                                                    " names no flow"));
        return false;
    }
    foundation::BundlePtr framework = foundation::Bundle::bundleWithIdentifier(kVeluntaBundleIdentifier);
    for (const auto& [siteName, suite] : sites_) {
        for (const auto& [flowName, flowValue] : flows) {
            auto flow = std::make_shared<VLTFlow>();
            // Handed over before it has steps; the pushes below go to this same flow object. A
            // flow whose value is not an array stays empty instead of failing the load.
            suite->setFlow(flow, flowName);
            const foundation::Array* steps = flowValue.asArray();
            if (!steps) continue;
            for (const foundation::Value& stepValue : *steps) {
                const foundation::Dictionary* step = stepValue.asDictionary();
                const foundation::Dictionary& stepConfig = step ? *step : emptyDictionary();

                std::vector<VLTSubTestInfo> infos;
                if (const foundation::Value* list = stepConfig.find("subTestInfos"); list && list->asArray()) {
                    for (const foundation::Value& item : *list->asArray()) {
                        // An item that is not a dictionary still adds a descriptor with default
                        // values, so the sub-tests after it keep their 1-based index.
                        const foundation::Dictionary& d = item.asDictionary() ? *item.asDictionary() : emptyDictionary();
                        VLTSubTestInfo info;
                        std::optional<std::string> name = textFor(d, "name");
                        info.setName(name);
                        const foundation::Value* priority = d.find("priority");
                        // A missing priority becomes 0 here, not the 3 that a bare VLTestResult
                        // starts with.
                        info.setPriority(priority ? priority->intValue() : 0);
                        info.setExpected(textFor(d, "expected").value_or(""));
                        // Limits depend on lowLimit: a highLimit alone is ignored, and a lowLimit
                        // alone gets 0 as its upper bound.
                        if (const foundation::Value* low = d.find("lowLimit")) {
                            const foundation::Value* high = d.find("highLimit");
                            info.setLimits(low->doubleValue(), high ? high->doubleValue() : 0.0);
                        }
                        std::optional<std::string> failMessage = textFor(d, "failMessage");
                        // A sub-test named "voltage" without its own message gets "failed
                        // voltage", which addResultAndCompare keeps when a value is out of range.
                        info.setFailMessage(failMessage ? *failMessage : "failed " + name.value_or("(null)"));
                        infos.push_back(std::move(info));
                    }
                }

                std::optional<std::string> className = textFor(stepConfig, "class");
                std::shared_ptr<VLTestMethodClass> stepClass;
                if (className) {
                    // The plug-in is searched first, so its class wins over a framework class of
                    // the same name. The cast turns a class that is not a step class into a miss,
                    // which lets the framework search go ahead.
                    if (bundle) stepClass = std::dynamic_pointer_cast<VLTestMethodClass>(bundle->classNamed(*className));
                    if (!stepClass && framework)
                        stepClass = std::dynamic_pointer_cast<VLTestMethodClass>(framework->classNamed(*className));
                }
                if (!stepClass) {
                    foundation::setError(error, VLTUtil::handleErrorWithMessage(
                                                    kVLTErrorUnknownTestMethod, "unrecognized test method class " + className.value_or("(null)")));
                    // One unknown class ends the whole load, although flows built so far remain in
                    // their suites.
                    return false;
                }
                std::shared_ptr<VLTestMethod> method = stepClass->create(
                    suite, suite->resources(), textFor(stepConfig, "displayName").value_or(""), infos);
                // Set after construction, so a step's constructor cannot read its parameters; they
                // are there by the time run is called.
                method->setParams(dictionaryFor(stepConfig, "params"));
                // A missing key leaves the default of VLTestMethod: no retest, and stop on
                // failure.
                if (const foundation::Value* retest = stepConfig.find("retest")) method->setAllowRetest(retest->boolValue());
                if (const foundation::Value* stop = stepConfig.find("stopOnFail"))
                    method->setShouldStopOnFail(stop->boolValue());
                flow->push_back(std::move(method));
            }
        }
        // Done after the loop, when the site's flows are all stored. The chosen flow is then set
        // under "default" as well, next to its own name.
        suite->setFlow(suite->flowForName(*defaultFlow), "default");
    }
    return true;
}

// The lock makes each call return a different number until the next loadConfig starts the count
// again.
int32_t VLTestSiteManager::nextRunIndex() {
    std::lock_guard<std::mutex> lock(runIndexMutex_);
    return ++runIndex_;
}

void VLTestSiteManager::setSuite(const std::shared_ptr<VLTestSuite>& suite, const std::string& site) {
    sites_.set(site, suite);
}

// Null means an unknown name, and also a site that was disabled or dropped for a missing resource.
std::shared_ptr<VLTestSuite> VLTestSiteManager::suiteForSite(const std::string& site) const {
    const std::shared_ptr<VLTestSuite>* suite = sites_.find(site);
    return suite ? *suite : nullptr;
}

std::vector<std::string> VLTestSiteManager::siteNames() const { return sites_.keys(); }
