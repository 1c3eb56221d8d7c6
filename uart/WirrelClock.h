#pragma once
// The library's wall clock: log-file names and traffic-log times read it; tests replace it.

#include <chrono>
#include <functional>
#include <string>

namespace wirrel {

using WallClock = std::function<std::chrono::system_clock::time_point()>;

std::chrono::system_clock::time_point Now();

// Replaces the clock (an empty function restores the system clock); returns the previous one.
WallClock SetClock(WallClock clock);

// Seconds since the reference date 2001-01-01 00:00:00 UTC, the traffic log's time base.
double SecondsSinceReferenceDate(std::chrono::system_clock::time_point when);

// "yyyyMMdd-HHmmss" in UTC, the time part of log-file names.
std::string UTCFileStamp(std::chrono::system_clock::time_point when);

}  // namespace wirrel
