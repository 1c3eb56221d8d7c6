#pragma once
// Log files meeting a full disk: a child process whose files may grow only so far.

#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "foundation/SystemLog.h"
#include "testing/SaveTargets.h"

namespace wirrel_test {

// Lets this process's files grow to `bytes` (none: as far as the hard limit allows); a write past
// that fails with EFBIG once SIGXFSZ is ignored. False when the limit cannot be set.
inline bool LimitFileSize(std::optional<rlim_t> bytes) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    limit.rlim_cur = bytes.value_or(limit.rlim_max);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

// Space comes back: the limit is lifted again.
inline bool RoomAgain() { return LimitFileSize(std::nullopt); }

// Runs `action` in a child whose files may grow to `bytes`; returns what it returns, then each
// line it wrote to the system log after a line feed.
inline std::string WithFileSizeLimit(rlim_t bytes, const std::function<std::string()>& action) {
    return station::test::InChild([&] {
        foundation::SystemLogCapture log;
        if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || !LimitFileSize(bytes)) return std::string("(no limit)");
        std::string output = action();
        for (const std::string& line : log.lines()) output += "\n" + line;
        return output;
    });
}

}  // namespace wirrel_test
