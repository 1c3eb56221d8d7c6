#pragma once
// Test doubles for the port manager: a port list the test sets, scanner passes the test drives
// one at a time, and watchers that count their notifications.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "brackwell/Reflectable.h"
#include "uart/UARTPortSource.h"
#include "uart/UARTTickSource.h"

namespace wirrel_test {

class FakePortSource final : public UARTPortSource {
public:
    void set(std::vector<uart_description_t> ports) {
        std::lock_guard<std::mutex> lock(mutex_);
        ports_ = std::move(ports);
    }
    std::vector<uart_description_t> collect_uart_info() override {
        std::lock_guard<std::mutex> lock(mutex_);
        return ports_;
    }

private:
    std::mutex mutex_;
    std::vector<uart_description_t> ports_;
};

// The scanner runs a pass only when the test asks for one, and the test learns when it is done.
class DrivenTicks final : public UARTTickSource {
public:
    bool waitForNextPass() override {
        std::unique_lock<std::mutex> lock(mutex_);
        ++passesDone_;
        idle_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return pending_ > 0 || stopped_; });
        idle_ = false;
        if (stopped_) return false;
        --pending_;
        return true;
    }

    void stop() override {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

    // Waits until the scanner has finished its current pass and waits for the next tick.
    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(changed_.wait_for(lock, kDeadline, [this] { return (idle_ && pending_ == 0) || stopped_; }))
            << "scanner did not come back to wait";
    }

    // Runs exactly one pass and waits until it is done (its notifications included).
    void runPass() {
        waitIdle();
        std::unique_lock<std::mutex> lock(mutex_);
        const int target = passesDone_ + 1;
        ++pending_;
        changed_.notify_all();
        ASSERT_TRUE(changed_.wait_for(lock, kDeadline, [&] { return passesDone_ >= target || stopped_; }))
            << "scanner pass did not finish";
    }

private:
    static constexpr std::chrono::seconds kDeadline{30};
    std::mutex mutex_;
    std::condition_variable changed_;
    int passesDone_ = 0;
    int pending_ = 0;
    bool idle_ = false;
    bool stopped_ = false;
};

class CountingWatcher : public brackwell::Reflectable {
public:
    void UARTListChanged() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++calls_;
            threads_.push_back(std::this_thread::get_id());
        }
        if (onChange) onChange();
    }
    int calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

    std::function<void()> onChange;  // runs inside the notification; set before registering

private:
    mutable std::mutex mutex_;
    int calls_ = 0;
    std::vector<std::thread::id> threads_;
};

inline uart_description_t Port(std::string base, std::string device) {
    return {std::move(base), device, device, false};
}

}  // namespace wirrel_test
