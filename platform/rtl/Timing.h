// Waiting through a replaceable sleep, and a virtual time for tests and simulations.
#pragma once

#include <cstdint>
#include <functional>

#include "rtl/DateTime.h"

namespace lumo {

using SleepFunction = std::function<void(uint32_t Milliseconds)>;

// Waits Milliseconds through the replaceable sleep (the system sleep by default).
void Sleep(uint32_t Milliseconds);
// Replaces the sleep (an empty function restores the system sleep); returns the previous one.
SleepFunction SetSleep(SleepFunction Fn);

// A virtual time for the lifetime of the object: the run-time clock reads it and the sleep
// advances it instead of waiting. The previous clock and sleep come back when it ends.
class VirtualTime {
public:
    explicit VirtualTime(TDateTime Start = 45000.0);
    ~VirtualTime();
    VirtualTime(const VirtualTime&) = delete;
    VirtualTime& operator=(const VirtualTime&) = delete;

    TDateTime Now() const { return Current; }
    void Advance(double Milliseconds);
    void Set(TDateTime Time) { Current = Time; }

private:
    TDateTime Current;
    ClockFunction PreviousClock;
    SleepFunction PreviousSleep;
};

}  // namespace lumo
