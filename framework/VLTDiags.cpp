#include "framework/VLTDiags.h"

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTUtil.h"

namespace {

std::string trim(const std::string& text, const char* characters) {
    size_t start = text.find_first_not_of(characters);
    if (start == std::string::npos) return "";
    size_t end = text.find_last_not_of(characters);
    return text.substr(start, end - start + 1);
}

// The reply's lines: the buffer trimmed of blanks and tabs, split at "\n", each piece trimmed of
// line ends.
std::vector<std::string> replyLines(const std::string& buffer) {
    std::string body = trim(buffer, " \t");
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('\n', start);
        lines.push_back(trim(body.substr(start, end == std::string::npos ? std::string::npos : end - start), "\r\n"));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool VLTDiags::isErrorLine(std::string_view line) {
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    const std::string_view word = line.substr(first, line.find_first_of(" \t\r\n:", first) - first);
    constexpr std::string_view kError = "error";
    return word.size() == kError.size() &&
           std::equal(word.begin(), word.end(), kError.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool VLTDiags::isValueLine(std::string_view line) {
    if (line.find_first_not_of(" \t\r\n") == std::string_view::npos || line.find(kPrompt) != std::string_view::npos)
        return false;
    return !isErrorLine(line);
}

bool VLTDiags::isReplyTo(const std::vector<std::string>& lines, std::string_view command) {
    const std::string echoed = trim(std::string(command), " \t");
    if (lines.size() < 2) return echoed.empty();
    return trim(lines.front(), " \t") == echoed;
}

std::optional<size_t> VLTDiags::echoStart(std::string_view text, std::string_view command) {
    if (isReplyTo(replyLines(std::string(text)), command)) return 0;
    // After a line of its own, the reply needs the echo line: a prompt alone there ends that
    // line's text, it answers nothing.
    for (size_t start = text.find('\n'); start != std::string_view::npos; start = text.find('\n', start)) {
        ++start;
        const std::vector<std::string> lines = replyLines(std::string(text.substr(start)));
        if (lines.size() >= 2 && isReplyTo(lines, command)) return start;
    }
    return std::nullopt;
}

std::shared_ptr<VLTDiags> VLTDiags::init(const std::string& bsdPath) {
    auto port = std::make_shared<VLTSerial>(bsdPath);
    foundation::ErrorPtr error;
    if (!port->open(&error)) {
        foundation::SystemLog("error opening comport for diag: " + (error ? error->description() : "(null)"));
        return nullptr;
    }
    return initWithPort(std::move(port));
}

std::shared_ptr<VLTDiags> VLTDiags::initWithPort(std::shared_ptr<VLTSerial> port) {
    if (!port) return nullptr;
    return std::shared_ptr<VLTDiags>(new VLTDiags(std::move(port)));
}

std::optional<std::vector<std::string>> VLTDiags::sendCommand(const std::string& command,
                                                              foundation::ErrorRef error) {
    // What came after the last reply's prompt answers nothing either: it goes with what waits now.
    std::string stale = std::exchange(afterReply_, {});
    stale += com_->discardStaleInput(outOfStep_);
    VLTLogDiscardedInput("Diags_Discard", com_->bsdPath(), stale);
    outOfStep_ = true;  // until the prompt arrives
    if (!com_->write(command + "\n", error)) return std::nullopt;
    foundation::Clock& clock = foundation::CurrentClock();
    const auto start = clock.now();
    const auto limit = std::chrono::duration<double>(timeOutInSeconds_);
    std::string buffer;
    for (;;) {
        // Each reply ends at a prompt and begins at the line that echoes this command. What comes
        // before that line answers nothing of this command: a reply that came after its own
        // command timed out, a stray prompt, a line the console printed on its own (a status
        // message, a bare line end). A console handles commands in order, so this command's
        // reply may still follow a text up to a prompt that holds no echo.
        for (size_t prompt; (prompt = buffer.find(kPrompt)) != std::string::npos;) {
            const size_t end = prompt + kPrompt.size();
            if (const std::optional<size_t> echo = echoStart(std::string_view(buffer).substr(0, end), command)) {
                VLTLogDiscardedInput("Diags_Discard", com_->bsdPath(), std::string_view(buffer).substr(0, *echo));
                outOfStep_ = false;
                // The reply ends at its prompt. What came after it in the same read (a status line,
                // the prompt printed again) is the console's own, as it would be had it come a
                // moment later: the next command discards it.
                // Blanks right after the prompt pad it (":-) ").
                afterReply_ = buffer.substr(std::min(buffer.find_first_not_of(" \t", end), buffer.size()));
                return replyLines(buffer.substr(*echo, end - *echo));
            }
            VLTLogDiscardedInput("Diags_Discard", com_->bsdPath(), std::string_view(buffer).substr(0, end));
            buffer.erase(0, end);
        }
        if (clock.now() - start > limit) {
            afterReply_ = std::move(buffer);  // logged with the next command's discard
            foundation::SystemLog("timeout reading from diags");
            foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorSerialRead, "timeout trying to read from diags"));
            return std::nullopt;
        }
        clock.sleepFor(std::chrono::milliseconds(10));
        // A failed read adds nothing; the wait ends in the time-out.
        if (std::optional<std::string> text = com_->read(5000, nullptr)) buffer += *text;
    }
}

bool VLTDiags::open(foundation::ErrorRef error) {
    std::optional<std::vector<std::string>> reply = sendCommand("", nullptr);
    if (reply && !reply->empty() && reply->back() == kPrompt) return true;
    foundation::setError(error, VLTUtil::handleErrorWithMessage(kVLTErrorDiagsNoPrompt, "No diags prompot found"));
    return false;
}

bool VLTDiags::resetCommunication(foundation::ErrorRef error) {
    com_->close(error);
    return com_->open(error);
}
