// The station's instrument table from untrusted bytes: every input gives a table of texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTestSiteManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = foundation::SetSystemLogSink([](std::string_view) {});
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    foundation::Dictionary table = VLTestSiteManager::parseInstrumentTable(VLTFileUtil::splitLines(text));
    for (const auto& [name, entry] : table) {
        const foundation::Dictionary* d = entry.asDictionary();
        if (!d || !d->find("class") || !d->find("class")->asString()) std::abort();
    }
    return 0;
}
