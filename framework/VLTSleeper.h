#pragma once
// The sleep resource that every suite holds under the alias "sleeper". Sleeps go through the
// Foundation clock, so tests run them on a virtual clock.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Object.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTSleeper : public foundation::Object {
public:
    static std::shared_ptr<VLTSleeper> sleeper();

    // Logs "delaying <seconds> Seconds" and sleeps seconds x 1000000 microseconds (truncated);
    // negative or NaN seconds do not sleep.
    void sleep(double seconds);
    // Logs "delaying <microseconds> microSeconds" and sleeps that long (negative: no sleep).
    void microSleep(int32_t microseconds);
    // Sleeps as many seconds as the text's integer value.
    void sendCommand(const std::string& text);
};
