// The station's instrument table from untrusted bytes: every input gives a table of texts, and
// every line after the header is an entry or a skipped line whose name is its first cell.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/SystemLog.h"
#include "framework/VLTFileUtil.h"
#include "framework/VLTestSiteManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto quiet = foundation::SetSystemLogSink([](std::string_view) {});
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = VLTFileUtil::splitLines(text);
    std::vector<VLTestSiteManager::SkippedInstrumentLine> skipped;
    foundation::Dictionary table = VLTestSiteManager::parseInstrumentTable(lines, &skipped);
    size_t filled = 0;
    for (size_t i = 1; i < lines.size(); ++i) filled += !lines[i].empty();
    if (table.size() + skipped.size() > filled) std::abort();
    for (const auto& line : skipped)
        if (line.reason.empty() || VLTFileUtil::trim(line.line.substr(0, line.line.find(','))) != line.name) std::abort();
    for (const auto& [name, entry] : table) {
        const foundation::Dictionary* d = entry.asDictionary();
        if (!d || !d->find("class") || !d->find("class")->asString()) std::abort();
    }
    return 0;
}
