/*
 * Paces passes with a timed wait on a condition variable, which a stop under the same mutex cuts
 * short.
 */
#include "uart/UARTTickSource.h"

bool UARTIntervalTicks::waitForNextPass() {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, interval_, [this] { return stopped_; });
}

void UARTIntervalTicks::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    wake_.notify_all();
}
