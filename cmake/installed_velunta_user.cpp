// A host program built against the installed headers and libVelunta only: reads a property list
// into a value, gives a site suite a flow and the list's attributes.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "foundation/PropertyList.h"
#include "foundation/Value.h"
#include "framework/VLTestSuite.h"

int main() {
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict><key>sites</key><integer>2</integer></dict></plist>\n";
    foundation::ErrorPtr error;
    std::optional<foundation::Value> config = foundation::parsePropertyList(plist, &error);
    if (!config || !config->asDictionary()) {
        std::fprintf(stderr, "property list not read: %s\n", error ? error->description().c_str() : "no error");
        return 1;
    }

    auto suite = std::make_shared<VLTestSuite>("site1");
    suite->setFlow(std::make_shared<VLTFlow>(), "main");
    suite->siteAttributes().addEntriesFrom(*config->asDictionary());
    const foundation::Value* sites = suite->siteAttributes().find("sites");
    if (!sites || sites->intValue() != 2 || suite->flowNames().size() != 1 || !suite->flowForName("main")) {
        std::fprintf(stderr, "unexpected suite: %s\n", foundation::describe(sites).c_str());
        return 1;
    }
    std::printf("%s: sites %s\n", suite->siteName().c_str(), sites->description().c_str());
    return 0;
}
