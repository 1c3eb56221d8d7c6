#pragma once
// While an object lives, SIGINT, SIGTERM and SIGHUP (those the process does not ignore) are taken
// by a thread of its own instead of ending the process wherever it is: the thread runs `last`
// with the signal's number (for what must not be lost: the record that the run was interrupted,
// system-log lines still held in memory), then lets the signal end the process as it would have.
// It waits for `last` at most kLastLimit: a write that blocks there does not hold the end.
// SIGHUP (a remote session that dropped) is handled as SIGTERM is. Make it before any other
// thread starts, so every thread keeps the signals blocked.

#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

namespace host {

class SignalWatch {
public:
    explicit SignalWatch(std::function<void(int signal)> last);
    ~SignalWatch();  // stops watching; a signal that comes later acts as before
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    static constexpr std::chrono::seconds kLastLimit{2};

private:
    void Watch();
    // Runs `last` with the signal's number, waiting for it at most kLastLimit.
    void RunLast(int number) const;

    std::function<void(int)> last_;
    sigset_t watched_{};
    sigset_t previousMask_{};
    int signalFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace host
