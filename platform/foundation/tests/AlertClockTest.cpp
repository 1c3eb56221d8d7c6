/*
 * Checks that alerts reach an installed handler or else the system log, and that a virtual clock
 * moves without real waiting. Handlers, log captures and scoped clocks replace process-wide state,
 * so each test puts back what it replaced before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "foundation/Alert.h"
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"

namespace alert_clock_test {

using namespace std::chrono_literals;

TEST(Alert, GoesToTheHostHandlerOrToTheSystemLog) {
    std::vector<foundation::Alert> shown;
    // The handler refers to the local vector, so the previous handler has to be back before that
    // vector goes away.
    auto previous = foundation::SetAlertHandler([&](const foundation::Alert& a) { shown.push_back(a); });
    foundation::RunModalAlertForError(foundation::Error::make("Velunta Framework Error Domain", -21000, "bad reply"));
    foundation::SetAlertHandler(previous);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].messageText, "bad reply");
    EXPECT_EQ(shown[0].informativeText, "Velunta Framework Error Domain (-21000)");

    foundation::SystemLogCapture log;
    foundation::RunModalAlert({"headless", "detail"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"alert: headless - detail"});
}

TEST(Clock, VirtualClockAdvancesOnlyWhenSleptOrAdvanced) {
    auto clock = std::make_shared<foundation::VirtualClock>();
    foundation::ScopedClock use(clock);
    foundation::Clock& current = foundation::CurrentClock();
    auto start = current.now();
    current.sleepFor(2s);
    current.sleepFor(-1s);
    current.sleepFor(0s);
    current.sleepFor(1500us);
    clock->advance(1h);
    // The -1s and 0s sleeps neither move the clock nor get recorded. The one-hour advance moves
    // the time but does not count as a sleep, which leaves two sleeps totalling 2s + 1500us.
    EXPECT_EQ(current.now() - start, 1h + 2s + 1500us);
    EXPECT_EQ(clock->recentSleeps(), (std::vector<foundation::Clock::Duration>{2s, 1500us}));
    EXPECT_EQ(clock->sleepCount(), 2u);
    EXPECT_EQ(clock->totalSlept(), 2s + 1500us);
}

TEST(Clock, VirtualClockKeepsNoMoreThanTheLastSleeps) {
    using foundation::Clock;
    constexpr std::size_t cap = foundation::VirtualClock::recentSleepCap;
    constexpr std::uint64_t count = 1'000'000;
    // Sleep i lasts 1 + i % 7 us.
    auto length = [](std::uint64_t i) { return Clock::Duration(1 + static_cast<std::int64_t>(i % 7)); };
    foundation::VirtualClock clock;
    const Clock::TimePoint start = clock.now();
    Clock::Duration total{0};
    for (std::uint64_t i = 0; i < count; ++i) {
        clock.sleepFor(length(i));
        total += length(i);
        // Checks every step until the history has filled and been replaced once over, then only
        // samples, to keep a million iterations cheap.
        if (i < 2 * cap || i % 9973 == 0) {
            ASSERT_EQ(clock.recentSleeps().size(), std::min<std::uint64_t>(i + 1, cap)) << i;
        }
    }
    EXPECT_EQ(clock.sleepCount(), count);
    EXPECT_EQ(clock.totalSlept(), total);
    EXPECT_EQ(clock.now() - start, total);
    std::vector<Clock::Duration> last;
    // Rebuilds the expected history, oldest first. Neighbouring sleeps differ in length, so a
    // history shifted by one entry would not match.
    for (std::uint64_t i = count - cap; i < count; ++i) last.push_back(length(i));
    EXPECT_EQ(clock.recentSleeps(), last);
}

// The virtual clock is current only inside the inner block; after it, the current clock has to be
// the system one and agree with wall time to within a minute.
TEST(Clock, ScopedClockRestoresTheSystemClock) {
    {
        foundation::ScopedClock use(std::make_shared<foundation::VirtualClock>());
        EXPECT_NE(dynamic_cast<foundation::VirtualClock*>(&foundation::CurrentClock()), nullptr);
    }
    EXPECT_NE(dynamic_cast<foundation::SystemClock*>(&foundation::CurrentClock()), nullptr);
    auto wall = std::chrono::system_clock::now();
    EXPECT_LT(std::chrono::abs(foundation::CurrentClock().now() - wall), 60s);
}

}  // namespace alert_clock_test
