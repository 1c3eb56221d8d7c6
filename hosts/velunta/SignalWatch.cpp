#include "velunta/SignalWatch.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <future>
#include <memory>

namespace host {

SignalWatch::SignalWatch(std::function<void(int)> last) : last_(std::move(last)) {
    sigemptyset(&watched_);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A signal ignored at start (a background job's SIGINT) stays ignored.
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&watched_, number);
    }
    pthread_sigmask(SIG_BLOCK, &watched_, &previousMask_);
    signalFd_ = signalfd(-1, &watched_, SFD_CLOEXEC);
    stopFd_ = eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || stopFd_ < 0) {
        // Without them the signals act as before.
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
        return;
    }
    thread_ = std::thread([this] { Watch(); });
}

SignalWatch::~SignalWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (::write(stopFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (signalFd_ >= 0) ::close(signalFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
    pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void SignalWatch::RunLast(int number) const {
    // On a thread of its own: what `last` writes may block (a standard error that nobody reads,
    // a lock that a thread blocked there holds), and the signal ends the process all the same.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([last = last_, number, done] {
        last(number);
        done->set_value();
    }).detach();
    finished.wait_for(kLastLimit);
}

void SignalWatch::Watch() {
    pollfd waits[2] = {{signalFd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(waits, 2, -1) < 0) continue;  // EINTR
        if (waits[1].revents != 0) return;
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) != sizeof info) continue;
        const int number = static_cast<int>(info.ssi_signo);
        if (last_) RunLast(number);
        // The signal's own end, from this thread: its default action ends the process.
        signal(number, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, number);
        pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        raise(number);
        return;
    }
}

}  // namespace host
