#pragma once
// The diagnostics console of the device under test: one command line out, the reply collected
// until the console's prompt ":-)" arrives, handed back as lines.

#include "foundation/Object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/VLTSerial.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTDiags : public foundation::Object {
public:
    // The console's prompt, which ends each reply.
    static constexpr std::string_view kPrompt = ":-)";

    // Whether a reply line is the console's error line: its first word is "error", in any case,
    // up to a blank or ":" ("ERROR: unknown command").
    static bool isErrorLine(std::string_view line);
    // Whether a reply line can carry a value: it holds more than white space, does not hold
    // the prompt (the console answered before it printed one) and is no error line.
    static bool isValueLine(std::string_view line);
    // Whether reply lines are the reply to the command: their first line, the echo, is the
    // command (blanks and tabs at either end aside). A prompt alone answers only the empty command.
    static bool isReplyTo(const std::vector<std::string>& lines, std::string_view command);
    // Where the reply to the command begins in a text that ends at a prompt: 0 when the whole
    // text is the reply (isReplyTo), else the start of its first line that echoes the command
    // with a line after it; none when no line does.
    static std::optional<size_t> echoStart(std::string_view text, std::string_view command);

    // Opens a port at the device path with the default settings; null (logged) when it does not open.
    static std::shared_ptr<VLTDiags> init(const std::string& bsdPath);
    // A console over a port (normally open).
    static std::shared_ptr<VLTDiags> initWithPort(std::shared_ptr<VLTSerial> port);

    // Whether the console answers an empty command with its prompt as the last line.
    bool open(foundation::ErrorRef error);
    // The reply lines (echo, output, prompt), or nullopt with the error. The reply ends at its
    // prompt: bytes after it, in the same read or later, answer nothing and are discarded (and
    // logged) with the next command's. Bytes that wait before the command are discarded (and
    // logged); after a failed command, also what arrives until
    // the port has stayed quiet for its time-out, so that the late end of an earlier reply does
    // not end this one's. The reply begins at the line that echoes the command: lines before it
    // (a line the console printed on its own) are discarded and logged. A text up to a prompt
    // without the echo answers another command (a late reply, a stray prompt): it is discarded
    // and logged, and the reading goes on, within the time-out, for the reply that does. Limit:
    // a late reply to the same command sent again echoes it too, so it is read as this sending's.
    std::optional<std::vector<std::string>> sendCommand(const std::string& command, foundation::ErrorRef error);
    // Closes the port and opens it again.
    bool resetCommunication(foundation::ErrorRef error);
    // The last reply held no value where one was asked for: a failed exchange. The console may be
    // a reply behind (an early prompt ended the reply), so the next command first waits for the
    // line to stay quiet, as after a read that timed out.
    void noteReplyWithoutValue() { outOfStep_ = true; }

    const std::shared_ptr<VLTSerial>& com() const { return com_; }
    double timeOutInSeconds() const { return timeOutInSeconds_; }
    void setTimeOutInSeconds(double seconds) { timeOutInSeconds_ = seconds; }

    std::string description() const override { return "VLTDiags " + (com_ ? com_->bsdPath() : ""); }

private:
    explicit VLTDiags(std::shared_ptr<VLTSerial> port) : com_(std::move(port)) {}

    std::shared_ptr<VLTSerial> com_;
    double timeOutInSeconds_ = 12.0;
    bool outOfStep_ = false;  // the last command failed: the rest of its reply may still come
    std::string afterReply_;  // read after the last reply's prompt, or before its time-out: discarded next
};
