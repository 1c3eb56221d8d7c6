/*
 * Passes each message to one process-wide sink that can be replaced, and falls back to standard
 * error or syslog while none is set. SystemLogf only formats its text and then goes through
 * SystemLog. A capture is itself a sink: it appends lines to its own locked list and puts the
 * previous sink back when destroyed, so nested captures have to end in reverse order of creation.
 */
#include "foundation/SystemLog.h"

#include <syslog.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "files/Files.h"
#include "seam/Seam.h"

namespace foundation {
namespace {

station::Seam<SystemLogSink>& sinkSeam() {
    // Allocated once and not destroyed, so code that logs during static destruction still finds
    // it.
    static auto* seam = new station::Seam<SystemLogSink>;
    return *seam;
}

std::atomic<bool> g_useSyslog{false};

void defaultSink(std::string_view line) {
    if (g_useSyslog.load()) {
        // The explicit length is needed because a string_view need not end in a null, and the
        // fixed format keeps percent signs in the message literal.
        syslog(LOG_NOTICE, "%.*s", static_cast<int>(line.size()), line.data());
        return;
    }
    (void)station::files::WriteStdErrLine(line);  // nowhere left to report to
}

}  // namespace

void SystemLog(std::string_view message) {
    SystemLogSink sink = sinkSeam().Get();
    try {
        if (sink)
            sink(message);
        else
            defaultSink(message);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void SystemLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so the first pass works on a copy and the second on the
    // original.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // An empty result or a formatting failure (negative n) logs an empty line.
    if (n > 0) {
        // One extra character takes the null that vsnprintf writes: "abc" gives n = 3, a buffer of
        // 4, then a cut back to 3.
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    SystemLog(text);
}

SystemLogSink SetSystemLogSink(SystemLogSink sink) { return sinkSeam().Set(std::move(sink)); }

void UseSyslog(bool enabled) { g_useSyslog.store(enabled); }

struct SystemLogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

SystemLogCapture::SystemLogCapture() : state_(new State) {
    State* state = state_;
    previous_ = SetSystemLogSink([state](std::string_view line) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.emplace_back(line);
    });
}

SystemLogCapture::~SystemLogCapture() {
    // The sink holds a raw pointer to the state, so it is replaced before the state is freed.
    SetSystemLogSink(std::move(previous_));
    delete state_;
}

std::vector<std::string> SystemLogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

bool SystemLogCapture::contains(std::string_view fragment) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const std::string& line : state_->lines)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace foundation
