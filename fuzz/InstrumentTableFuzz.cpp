// The station's instrument table from untrusted bytes: every input gives a table of texts, and
// every line after the header is an entry, a skipped line, or a line replaced by a later one of
// its name; skipped and replaced lines carry the name of their first cell.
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
    std::vector<VLTestSiteManager::ReplacedInstrumentLine> replaced;
    foundation::Dictionary table = VLTestSiteManager::parseInstrumentTable(lines, &skipped, &replaced);
    size_t filled = 0;
    for (size_t i = 1; i < lines.size(); ++i) filled += !lines[i].empty();
    // Every line is an entry, skipped, or replaced by a later line of its name: none vanishes.
    if (table.size() + skipped.size() + replaced.size() != filled) std::abort();
    const auto nameOf = [](const std::string& line) { return VLTFileUtil::trim(line.substr(0, line.find(','))); };
    for (const auto& line : skipped)
        if (line.reason.empty() || nameOf(line.line) != line.name) std::abort();
    for (const auto& line : replaced)
        if (nameOf(line.line) != line.name || nameOf(line.laterLine) != line.name || !table.find(line.name)) std::abort();
    for (const auto& [name, entry] : table) {
        const foundation::Dictionary* d = entry.asDictionary();
        if (!d || !d->find("class") || !d->find("class")->asString()) std::abort();
    }
    return 0;
}
