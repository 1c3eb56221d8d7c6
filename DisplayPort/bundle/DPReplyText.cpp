/*
 * Picks values out of replies already split into lines or fields, without keeping any state.
 * Console readers first reject a reply that ErrorLineOf finds an error line in, then work on what
 * ValueLines lets through: ValueLine and ChecksumOf want exactly one such line, SerialNumberOf
 * exactly one that can be a serial number. ShownLine goes the other way and picks the text that
 * explains a failed read. Absence comes back as an empty text or an empty optional.
 */
#include "bundle/DPReplyText.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "files/CsvCell.h"
#include "framework/VLTDiags.h"
#include "rtl/NumberText.h"

namespace dp {

// The test for n >= 1 comes first because n - 1 would wrap round for 0; callers may therefore pass
// 0, as ShownLine does for an empty reply.
std::string PartOf(const Lines& parts, size_t n) {
    return n >= 1 && n <= parts.size() ? parts[n - 1] : std::string();
}

std::string Join(const Lines& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

std::string QuotedJoin(const Lines& parts, std::string_view separator) {
    return station::files::CsvCell(Join(parts, separator), station::files::CsvQuoting::Always);
}

std::string TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of blanks only must leave here: substr would throw for a start of npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

namespace {

// The byte offset of the character after the first count characters (the text's size for a
// shorter text). A character is a byte that does not continue a UTF-8 sequence, with the bytes
// that continue it, so a U+FFFD in place of line noise is never cut.
size_t AfterCharacters(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t seen = 0; at < text.size(); ++at) {
        const bool continuation = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
        // Stops on the lead byte of character count + 1, so trailing continuation bytes stay with
        // their character. For "aéb" and count 2 the loop passes bytes 0 to 2 and stops at 3: Head
        // gives "aé", Tail "b".
        if (!continuation && seen++ == count) break;
    }
    return at;
}

}  // namespace

std::string Head(const std::string& text, size_t count) { return text.substr(0, AfterCharacters(text, count)); }

std::string Tail(const std::string& text, size_t count) { return text.substr(AfterCharacters(text, count)); }

std::string SerialNumberFromLine(const std::string& line) {
    const auto colon = line.rfind(':');
    return TrimBlanks(colon == std::string::npos ? std::string_view(line)
                                                 : std::string_view(line).substr(colon + 1));
}

std::optional<std::string> ChecksumFromLine(const std::string& line) {
    const auto first = line.find('=');
    if (first == std::string::npos) return std::nullopt;
    const auto next = line.find('=', first + 1);
    const auto end = next == std::string::npos ? line.size() : next;
    // For "a=1F=b", first is 1 and end is 4, so two characters from offset 2 are taken: "1F".
    return TrimBlanks(std::string_view(line).substr(first + 1, end - first - 1));
}

Lines ValueLines(const Lines& reply) {
    Lines values;
    if (reply.empty()) return values;
    const std::string echo = TrimBlanks(reply.front());
    // Starts behind the echo and stops at the prompt; a reply without a prompt is read to its end.
    // A line that holds the prompt is dropped whole, even with text before it.
    for (size_t i = 1; i < reply.size() && reply[i].find(VLTDiags::kPrompt) == std::string::npos; ++i)
        if (VLTDiags::isValueLine(reply[i]) && TrimBlanks(reply[i]) != echo) values.push_back(reply[i]);
    return values;
}

std::optional<std::string> ValueLine(const Lines& reply) {
    // ErrorLineOf also looks at lines after the prompt, which ValueLines never reaches.
    if (ErrorLineOf(reply)) return std::nullopt;
    Lines values = ValueLines(reply);
    if (values.size() != 1) return std::nullopt;
    return std::move(values.front());
}

namespace {

// Turns the empty text ChecksumFromLine gives for a line ending in "=" into none, so it cannot
// pass for a checksum.
std::optional<std::string> NonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

// A serial number is one word: a text with white space inside is a message, not an answer.
bool CanBeSerialNumber(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return std::isspace(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

std::optional<std::string> SerialNumberOf(const Lines& reply) {
    if (ErrorLineOf(reply)) return std::nullopt;
    std::optional<std::string> serial;
    for (const std::string& line : ValueLines(reply)) {
        std::string candidate = SerialNumberFromLine(line);
        if (!CanBeSerialNumber(candidate)) continue;
        // Two lines with the same serial number also end here, since the texts are not compared.
        if (serial) return std::nullopt;  // two lines could be the answer: neither is taken
        serial = std::move(candidate);
    }
    return serial;
}

std::optional<std::string> ChecksumOf(const Lines& reply) {
    const std::optional<std::string> line = ValueLine(reply);
    return line ? NonEmpty(ChecksumFromLine(*line)) : std::nullopt;
}

std::string ShownLine(const Lines& reply) {
    if (std::optional<std::string> refusal = ErrorLineOf(reply)) return std::move(*refusal);
    const Lines values = ValueLines(reply);
    if (!values.empty()) return Join(values, " | ");
    // A reply of the echo alone shows the echo; an empty reply asks for part 0 and shows "".
    return PartOf(reply, std::min<size_t>(2, reply.size()));
}

std::optional<double> NumberOf(const std::string& text) {
    lumo::Extended value = 0;
    if (!lumo::TextToFloat(TrimBlanks(text), value, '.')) return std::nullopt;
    const double number = static_cast<double>(value);
    // Tested after the conversion, because a value too large for a double shows as infinity only
    // then.
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

std::optional<std::string> ErrorLineOf(const Lines& reply) {
    // Index 0 is the echo, so a command whose own text looks like an error is not taken for one.
    for (size_t i = 1; i < reply.size(); ++i)
        if (VLTDiags::isErrorLine(reply[i])) return reply[i];
    return std::nullopt;
}

// Always gives at least one piece: "" gives one empty piece and "a " gives "a" and "". Keeping the
// empty pieces keeps later positions fixed for callers that pick by number.
Lines SplitAtBlanks(const std::string& text) {
    Lines pieces;
    size_t start = 0;
    for (;;) {
        const auto blank = text.find(' ', start);
        if (blank == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

}  // namespace dp
