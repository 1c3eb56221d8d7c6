/*
 * Turns second and microsecond delays into sleeps on the current Foundation clock, logging each
 * request before it waits.
 */
#include "framework/VLTSleeper.h"

#include <cmath>
#include <limits>

#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "foundation/TextFormat.h"
#include "framework/VLTUtil.h"

std::shared_ptr<VLTSleeper> VLTSleeper::sleeper() { return std::make_shared<VLTSleeper>(); }

void VLTSleeper::sleep(double seconds) {
    foundation::SystemLog("delaying " + foundation::formatFixed(seconds) + " Seconds");
    double micro = seconds * 1000000.0;
    // Negated so that NaN, which fails every comparison, returns here along with zero and negative
    // values.
    if (!(micro > 0)) return;
    // Beyond this the sleep would outlast any station; the conversion must stay defined.
    constexpr double kLongest = static_cast<double>(std::numeric_limits<int64_t>::max() / 2);
    // The fraction of a microsecond is dropped; 2.5 seconds gives 2500000.
    int64_t us = micro >= kLongest ? static_cast<int64_t>(kLongest) : static_cast<int64_t>(micro);
    foundation::CurrentClock().sleepFor(foundation::Clock::Duration(us));
}

void VLTSleeper::microSleep(int32_t microseconds) {
    foundation::SystemLog("delaying " + foundation::formatFixed(static_cast<double>(microseconds)) + " microSeconds");
    foundation::CurrentClock().sleepFor(foundation::Clock::Duration(microseconds));
}

// The text is read as decimal: "10" sleeps ten seconds, while "ff" gives 0 and does not sleep.
void VLTSleeper::sendCommand(const std::string& text) { sleep(VLTUtil::hex2int(text)); }
