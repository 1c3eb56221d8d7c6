// Console replies from untrusted bytes, read the way the DisplayPort steps read them: every part
// a step takes (lines, fields, serial number, checksum, number, EDID dump) must be read within
// the reply, a value is never empty, the prompt, an error line or one of two candidates, a serial
// number is one word, a number is a whole line, and
// the EDID comparison must
// answer with or without a mismatch error.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "bundle/DPReplyText.h"
#include "bundle/OrliskVLTDPHelper.h"
#include "framework/VLTDiags.h"
#include "foundation/SystemLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A mismatch is logged on almost every input: the log would cost more than the target.
    static const auto quiet = foundation::SetSystemLogSink([](std::string_view) {});
    (void)quiet;
    if (size > 20000) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    dp::Lines lines;
    size_t start = 0;
    for (size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(input.substr(start, end - start));
    lines.push_back(input.substr(start));

    for (size_t n = 0; n <= lines.size() + 1; ++n) {
        const std::string line = dp::PartOf(lines, n);
        if (n >= 1 && n <= lines.size() && line != lines[n - 1]) std::abort();
        if (dp::SerialNumberFromLine(line).size() > line.size()) std::abort();
        const auto checksum = dp::ChecksumFromLine(line);
        if (checksum.has_value() != (line.find('=') != std::string::npos) || (checksum && checksum->size() >= line.size()))
            std::abort();
        // A number is the whole line, finite, and never a piece of a text ("0x7", "2,5").
        const std::optional<double> number = dp::NumberOf(line);
        if (number && (!std::isfinite(*number) || line.find_first_of(",xX:") != std::string::npos)) std::abort();
        const dp::Lines pieces = dp::SplitAtBlanks(line);
        if (dp::Join(pieces, " ") != line) std::abort();
        if (dp::Tail(line, 4).size() + dp::Head(line, 4).size() != line.size()) std::abort();
    }
    if (dp::QuotedJoin(lines, ";").size() < input.size() + 2) std::abort();

    // A value comes only from the one line after the echo that can carry one, and is never empty.
    const dp::Lines valueLines = dp::ValueLines(lines);
    for (const std::string& line : valueLines)
        if (!VLTDiags::isValueLine(line) || std::find(lines.begin() + 1, lines.end(), line) == lines.end()) std::abort();
    const auto valueLine = dp::ValueLine(lines);
    if (valueLine && (valueLines.size() != 1 || *valueLine != valueLines.front())) std::abort();
    if (valueLine && (valueLine->find(VLTDiags::kPrompt) != std::string::npos ||
                      valueLine->find_first_not_of(" \t\r\n") == std::string::npos))
        std::abort();
    // An error line comes from after the echo and is one.
    if (const auto refusal = dp::ErrorLineOf(lines))
        if (lines.size() < 2 || std::find(lines.begin() + 1, lines.end(), *refusal) == lines.end() ||
            !VLTDiags::isErrorLine(*refusal))
            std::abort();
    if (const auto checksum = dp::ChecksumOf(lines))
        if (checksum->empty() || !valueLine || checksum->size() > valueLine->size()) std::abort();
    // A serial number is one word of one of those lines.
    if (const auto serial = dp::SerialNumberOf(lines))
        if (serial->empty() || serial->find_first_of(" \t\r\n\v\f") != std::string::npos ||
            std::none_of(valueLines.begin(), valueLines.end(),
                         [&](const std::string& line) { return line.find(*serial) != std::string::npos; }))
            std::abort();
    // The shown line is the reply's text: its value lines joined by " | " in place of line ends.
    if (dp::ShownLine(lines).size() > input.size() + 2 * lines.size()) std::abort();

    // The expected text is the input's first line: a match leaves no error, a mismatch one.
    foundation::ErrorPtr error;
    const bool matched = OrliskVLTDPHelper::matchEDID(lines, dp::PartOf(lines, 1), &error);
    if (matched == static_cast<bool>(error)) std::abort();
    return 0;
}
