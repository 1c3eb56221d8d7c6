/*
 * Provides the clock behind the framework's time reads and sleeps, in a real and a simulated form.
 * SetClock puts a clock into one shared seam, and CurrentClock reads that seam on each call,
 * falling back to a single system clock when it is empty. The simulated clock guards its time and
 * sleep records with one mutex, so threads sleeping on it push the same time forward.
 */
#include "foundation/Clock.h"

#include <algorithm>
#include <thread>

#include "seam/Seam.h"

namespace foundation {
namespace {

// Holds the installed clock; empty while the system clock is in use.
station::Seam<std::shared_ptr<Clock>>& clockSeam() {
    static auto* seam = new station::Seam<std::shared_ptr<Clock>>;
    return *seam;
}

const std::shared_ptr<Clock>& systemClock() {
    static auto* c = new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return *c;
}

// Keeps the clock alive while a caller uses it, even if another thread replaces it meanwhile.
thread_local std::shared_ptr<Clock> tlsInUse;

}  // namespace

Clock::~Clock() = default;

Clock::TimePoint SystemClock::now() { return std::chrono::system_clock::now(); }

void SystemClock::sleepFor(Duration duration) {
    if (duration > Duration::zero()) std::this_thread::sleep_for(duration);
}

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

Clock::TimePoint VirtualClock::now() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void VirtualClock::sleepFor(Duration duration) {
    if (duration <= Duration::zero()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += duration;
    recent_[sleepCount_ % recentSleepCap] = duration;
    ++sleepCount_;
    totalSlept_ += duration;
}

void VirtualClock::advance(Duration duration) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ += duration;
}

void VirtualClock::setNow(TimePoint t) {
    std::lock_guard<std::mutex> lock(mutex_);
    now_ = t;
}

std::uint64_t VirtualClock::sleepCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sleepCount_;
}

Clock::Duration VirtualClock::totalSlept() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return totalSlept_;
}

std::vector<Clock::Duration> VirtualClock::recentSleeps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t kept = std::min<std::uint64_t>(sleepCount_, recentSleepCap);
    std::vector<Duration> result;
    result.reserve(kept);
    // After 20 sleeps, kept is 16 and i runs from 4 to 19, reading slots 4 to 15 and then 0 to 3,
    // which is oldest first.
    for (std::uint64_t i = sleepCount_ - kept; i < sleepCount_; ++i) result.push_back(recent_[i % recentSleepCap]);
    return result;
}

Clock& CurrentClock() {
    std::shared_ptr<Clock> clock = clockSeam().Get();
    // The reference returned below is kept alive only until this thread's next CurrentClock call,
    // so callers should fetch it again rather than store it.
    tlsInUse = clock ? std::move(clock) : systemClock();
    return *tlsInUse;
}

std::shared_ptr<Clock> SetClock(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> previous = clockSeam().Set(std::move(clock));
    // An empty seam is reported as the system clock, so the result can be handed back to SetClock
    // to restore the earlier behaviour.
    return previous ? previous : systemClock();
}

}  // namespace foundation
