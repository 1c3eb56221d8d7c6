#pragma once
// The clock that the framework reads and sleeps on. Production code calls CurrentClock(); tests
// install a VirtualClock, whose time moves only when code sleeps on it or the test advances
// it, so waits and time stamps are exact and cost no real time.
//
//     auto clock = std::make_shared<foundation::VirtualClock>();
//     foundation::ScopedClock use(clock);
//     ... code under test sleeps 2 s ...
//     EXPECT_EQ(clock->totalSlept(), std::chrono::seconds(2));

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/FoundationExport.h"

namespace foundation {

class FOUNDATION_EXPORT Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Duration = std::chrono::microseconds;

    virtual ~Clock();
    // The current moment (wall-clock time, UTC).
    virtual TimePoint now() = 0;
    // Blocks the calling thread for the duration; zero or negative durations return at once.
    virtual void sleepFor(Duration duration) = 0;
};

class FOUNDATION_EXPORT SystemClock : public Clock {
public:
    TimePoint now() override;
    void sleepFor(Duration duration) override;
};

// Time that advances only by sleepFor and advance; sleeps return at once. Of the positive
// sleeps it keeps their number, their sum and the last few only, so a long run on the clock (a
// host, a fuzz rig) takes no more memory than a short one.
class FOUNDATION_EXPORT VirtualClock : public Clock {
public:
    static constexpr std::size_t recentSleepCap = 16;

    explicit VirtualClock(TimePoint start = TimePoint(std::chrono::seconds(1700000000)));
    TimePoint now() override;
    void sleepFor(Duration duration) override;

    void advance(Duration duration);
    void setNow(TimePoint t);
    std::uint64_t sleepCount() const;
    Duration totalSlept() const;
    // The last positive sleeps, oldest first: all of them up to recentSleepCap.
    std::vector<Duration> recentSleeps() const;

private:
    mutable std::mutex mutex_;
    TimePoint now_;
    std::uint64_t sleepCount_ = 0;
    Duration totalSlept_{0};
    std::array<Duration, recentSleepCap> recent_{};  // a ring; the next sleep goes to sleepCount_ % cap
};

// The clock in use (the system clock unless one was set).
FOUNDATION_EXPORT Clock& CurrentClock();
// Installs a clock (null restores the system clock); returns the previous one.
FOUNDATION_EXPORT std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock);

// Installs a clock for the life of the object.
class FOUNDATION_EXPORT ScopedClock {
public:
    explicit ScopedClock(std::shared_ptr<Clock> clock) : previous_(SetClock(std::move(clock))) {}
    ~ScopedClock() { SetClock(std::move(previous_)); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::shared_ptr<Clock> previous_;
};

}  // namespace foundation
