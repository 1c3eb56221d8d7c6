#pragma once
// Reading the parts of console and fixture replies. A reply the steps expect to hold a line,
// field or piece that is not there reads as empty text (or NaN for a number), so a short reply
// fails the comparison that follows instead of reading out of bounds.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dp {

using Lines = std::vector<std::string>;

// The 1-based nth part (line of a console reply, field of a fixture reply), or "" when absent.
std::string PartOf(const Lines& parts, size_t n);

// The parts joined with the separator, between one pair of double quotes (the "return" extra);
// a double quote inside is doubled.
std::string QuotedJoin(const Lines& parts, std::string_view separator);

// The text without blanks and tabs at both ends.
std::string TrimBlanks(std::string_view text);

// The first count characters (all of a shorter text). Characters of UTF-8 text: a multi-byte
// character (U+FFFD in place of line noise) counts once and is never cut.
std::string Head(const std::string& text, size_t count);

// The text without its first count characters ("" for a shorter text), counted as Head does.
std::string Tail(const std::string& text, size_t count);

// The text after the last ":" (the whole line without one), trimmed of blanks and tabs.
std::string SerialNumberFromLine(const std::string& line);

// The text between the first "=" and the next "=" (or the end), trimmed of blanks and tabs;
// none when the line holds no "=" (a line without a checksum).
std::optional<std::string> ChecksumFromLine(const std::string& line);

// The lines of a console reply that can carry a value: after the echo, up to the first line
// that holds the prompt, each that can (VLTDiags::isValueLine) and is not the echo printed again.
Lines ValueLines(const Lines& reply);

// The value line of a console reply to a query of one value: its only value line; none when the
// reply holds none, more than one (a line the console printed on its own inside the reply: which
// one is the answer cannot be told) or an error line. Such a reply answered without a value.
std::optional<std::string> ValueLine(const Lines& reply);

// The serial number of a console reply: SerialNumberFromLine of the one value line whose text
// after the last ":" can be a serial number (not empty, no white space inside: a log line such
// as "usb 1-1: new high-speed USB device number 7" cannot); none when no line or more than one
// can, or the reply holds an error line. A unit never starts under a line that is not its answer.
std::optional<std::string> SerialNumberOf(const Lines& reply);

// The EDID checksum of a console reply: ChecksumFromLine of its value line; none when there is no
// value line, it holds no "=" or nothing stands after it.
std::optional<std::string> ChecksumOf(const Lines& reply);

// What shows why a reply holds no value: its error line; else its value lines joined with
// " | "; else line 2, or the last line of a shorter reply.
std::string ShownLine(const Lines& reply);

// The text, blanks and tabs at either end aside, read whole as one number in the locale-free
// float grammar (lumo::TextToFloat with "."): "3.5", "-0.7", "1e2"; none for any other text
// ("0x7", "2,5", "3 V", "") and for a value a double cannot hold.
std::optional<double> NumberOf(const std::string& text);

// The first error line (VLTDiags::isErrorLine) after the echo of a console reply; none when the
// console printed none. A command whose output no step reads still fails on it.
std::optional<std::string> ErrorLineOf(const Lines& reply);

// The pieces of a text split at every single blank (neighbouring blanks give empty pieces).
Lines SplitAtBlanks(const std::string& text);

// The parts joined with the separator between neighbours.
std::string Join(const Lines& parts, std::string_view separator);

}  // namespace dp
