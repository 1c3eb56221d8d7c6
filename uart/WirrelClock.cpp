/*
 * Answers the current time through a replaceable clock, and turns time points into seconds since
 * 2001 or a UTC stamp.
 */
#include "uart/WirrelClock.h"

#include <cstdio>
#include <ctime>
#include "seam/Seam.h"

namespace wirrel {
namespace {

station::Seam<WallClock>& clockSeam() {
    // Allocated once and never deleted, so the clock still answers code that runs during static
    // destruction.
    static auto* seam = new station::Seam<WallClock>;
    return *seam;
}

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr std::chrono::seconds kReferenceDate{978307200};

}  // namespace

std::chrono::system_clock::time_point Now() {
    WallClock clock = clockSeam().Get();
    return clock ? clock() : std::chrono::system_clock::now();
}

WallClock SetClock(WallClock clock) { return clockSeam().Set(std::move(clock)); }

double SecondsSinceReferenceDate(std::chrono::system_clock::time_point when) {
    return std::chrono::duration<double>(when.time_since_epoch() - kReferenceDate).count();
}

std::string UTCFileStamp(std::chrono::system_clock::time_point when) {
    // Flooring matters before 1970: half a second before the epoch becomes -1, where plain
    // truncation would give 0.
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(when));
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace wirrel
