#pragma once
// The system log: one line-oriented sink shared by the framework and the UART library.
// Lines go to standard error by default (or to syslog); tests capture them.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// Writes one message as a line of the system log. Never throws.
void SystemLog(std::string_view message);

// printf-style convenience for callers that build C-formatted messages.
void SystemLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

using SystemLogSink = std::function<void(std::string_view line)>;

// Replaces the sink (an empty function restores the default); returns the previous one.
SystemLogSink SetSystemLogSink(SystemLogSink sink);

// Sends the default sink's lines to syslog(3) instead of standard error.
void UseSyslog(bool enabled);

// Collects every system-log line while it lives (restores the previous sink afterwards).
class SystemLogCapture {
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture&) = delete;
    SystemLogCapture& operator=(const SystemLogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    struct State;
    State* state_;
    SystemLogSink previous_;
};

}  // namespace foundation
