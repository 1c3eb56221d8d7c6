#pragma once
// What paces the port manager's rescans: a pause of one second between passes, or ticks that a
// test drives.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "uart/WirrelExport.h"

class WIRREL_EXPORT UARTTickSource {
public:
    virtual ~UARTTickSource() = default;
    // Blocks until the next pass is due; false once stop() was called.
    virtual bool waitForNextPass() = 0;
    // Wakes a waiting scanner and makes every later wait answer false.
    virtual void stop() = 0;
};

// A pass every `interval` (one second by default).
class WIRREL_EXPORT UARTIntervalTicks final : public UARTTickSource {
public:
    explicit UARTIntervalTicks(std::chrono::milliseconds interval = std::chrono::seconds(1))
        : interval_(interval) {}
    bool waitForNextPass() override;
    void stop() override;

private:
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};
