/*
 * Serves canned replies from a map that is replaced as a whole: install swaps a shared pointer
 * under the mutex, and replyFor copies it under the same mutex and searches unlocked, so a lookup
 * under way keeps the map it began with.
 */
#include "framework/VLTSimResponseMap.h"

#include <chrono>

void VLTSimResponseMap::install(foundation::Dictionary map) {
    auto installed = std::make_shared<const foundation::Dictionary>(std::move(map));
    std::lock_guard<std::mutex> lock(mutex_);
    map_ = std::move(installed);
}

std::optional<std::string> VLTSimResponseMap::replyFor(const std::string& command) const {
    std::shared_ptr<const foundation::Dictionary> map;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        map = map_;
    }
    if (!map) return std::nullopt;
    const foundation::Value* reply = map->find(command);
    if (!reply) return std::nullopt;
    if (const std::string* text = reply->asString()) return *text;
    // An entry that is not a string is answered with its description.
    return reply->description();
}

bool VLTSimResponseMap::replyIsDue(const std::optional<foundation::Clock::TimePoint>& writeDate,
                                   double delaySeconds) {
    if (!writeDate) return false;
    auto elapsed = foundation::CurrentClock().now() - *writeDate;
    return std::chrono::duration<double>(elapsed).count() >= delaySeconds;
}
