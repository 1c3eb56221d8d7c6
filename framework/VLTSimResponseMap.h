#pragma once
// A class-wide response map of the simulated transports, with their reply timing: a map is
// installed whole and read by every simulated transport of its class.

#include "foundation/Clock.h"
#include "foundation/Value.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class VLTSimResponseMap {
public:
    void install(foundation::Dictionary map);
    // The reply for the exact command, or nullopt when no map is installed or it has no entry.
    std::optional<std::string> replyFor(const std::string& command) const;

    // Whether `delaySeconds` have passed on the framework's clock since the write.
    static bool replyIsDue(const std::optional<foundation::Clock::TimePoint>& writeDate, double delaySeconds);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const foundation::Dictionary> map_;
};
