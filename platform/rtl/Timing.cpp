/*
 * Waits through a replaceable sleep function, falling back to nanosleep, and lets VirtualTime swap
 * in a clock and a sleep that both work on its own time.
 */
#include "rtl/Timing.h"

#include <time.h>

#include <cerrno>

#include "seam/Seam.h"

namespace lumo {

namespace {

station::Seam<SleepFunction>& SleepSeam() {
    // The spectrometer library's unload may still read or restore it at process exit.
    static station::NeverDestroyed<station::Seam<SleepFunction>> S;
    return S.Get();
}

void SystemSleep(uint32_t Milliseconds) {
    timespec Left{static_cast<time_t>(Milliseconds / 1000),
                  static_cast<long>(Milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in Left, so the loop waits only
    // for the rest.
    while (nanosleep(&Left, &Left) != 0 && errno == EINTR) {
    }
}

constexpr double MillisecondsPerDay = 86400000.0;

}  // namespace

void Sleep(uint32_t Milliseconds) {
    const SleepFunction Fn = SleepSeam().Get();
    if (Fn)
        Fn(Milliseconds);
    else
        SystemSleep(Milliseconds);
}

SleepFunction SetSleep(SleepFunction Fn) { return SleepSeam().Set(std::move(Fn)); }

VirtualTime::VirtualTime(TDateTime Start) : Current(Start) {
    PreviousClock = SetClock([this] { return Current; });
    PreviousSleep = SetSleep([this](uint32_t Ms) { Advance(Ms); });
}

// Nested objects must end innermost first; otherwise the inner one would put back functions that
// capture a destroyed object.
VirtualTime::~VirtualTime() {
    SetSleep(std::move(PreviousSleep));
    SetClock(std::move(PreviousClock));
}

void VirtualTime::Advance(double Milliseconds) { Current += Milliseconds / MillisecondsPerDay; }

}  // namespace lumo
