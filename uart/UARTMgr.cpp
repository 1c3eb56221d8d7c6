/*
 * Keeps a list of attached adapters up to date from a scanner thread and lends them out one user
 * at a time. A pass scans, compares the result with the last pass and, on a change, replaces the
 * list and calls the watchers. A record is in use while it has a Hold; OpenUART() sets one before
 * opening the device, and clearing it frees the record. lock_ covers the list and the watcher set,
 * and is let go before a device is opened or a watcher called.
 */
#include "uart/UARTMgr.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>

#include "uart/UARTImplementation_t.h"

namespace {

constexpr const char* kUsefulBaseNames[] = {"usbserial", "USA19H", "tamsk", "usbmodem"};
constexpr unsigned kManagerBaud = 115200;

// Stays null until the constructor has returned, so existingInstance() never sees a half-built
// manager.
std::atomic<UARTMgr*> theInstance{nullptr};
std::once_flag init_uart_once;

std::string environmentOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

}  // namespace

std::vector<uart_description_t> filter_interesting_uarts(const std::vector<uart_description_t>& ports) {
    std::vector<uart_description_t> interesting;
    for (const uart_description_t& port : ports) {
        for (const char* pattern : kUsefulBaseNames) {
            if (port.base_name.find(pattern) != std::string::npos) {
                interesting.push_back(port);
                break;
            }
        }
    }
    return interesting;
}

UARTMgr* UARTMgr::create_instance__internal() {
    auto ports = std::make_shared<SysfsUARTPortSource>(
        environmentOr("WIRREL_TTY_CLASS_DIR", "/sys/class/tty"), environmentOr("WIRREL_DEV_DIR", "/dev"));
    // Never deleted: the scanner thread runs until the process ends, and the library is never
    // unloaded (-z nodelete), so nothing it touches may go away under it.
    return new UARTMgr(std::move(ports), std::make_shared<UARTIntervalTicks>());
}

UARTMgr* UARTMgr::sharedInstance() {
    std::call_once(init_uart_once, [] { theInstance.store(create_instance__internal()); });
    return theInstance.load();
}

UARTMgr* UARTMgr::existingInstance() { return theInstance.load(); }

UARTMgr::UARTMgr(std::shared_ptr<UARTPortSource> ports, std::shared_ptr<UARTTickSource> ticks)
    : ports_(std::move(ports)), ticks_(std::move(ticks)) {
    // The first list is published here, on the caller's thread, so listUARTS() has it as soon as
    // the constructor returns. previous_pass_ stays empty, so the scanner's first pass publishes a
    // non-empty list once more.
    update_uart_database(scan());
    scanner_ = std::thread([this] { uart_scanner(); });
}

UARTMgr::~UARTMgr() { stop(); }

void UARTMgr::stop() {
    // The ticks stop first, because the scanner leaves its loop only when waitForNextPass()
    // returns false. Do not call this from a watcher on the scanner thread, which cannot join
    // itself. A second call finds nothing to join.
    ticks_->stop();
    if (scanner_.joinable()) scanner_.join();
}

std::vector<uart_description_t> UARTMgr::scan() {
    return filter_interesting_uarts(ports_->collect_uart_info());
}

void UARTMgr::uart_scanner() {
    do {
        std::vector<uart_description_t> ports = scan();
        if (ports != previous_pass_) {
            previous_pass_ = ports;
            update_uart_database(std::move(ports));
        }
    } while (ticks_->waitForNextPass());
}

void UARTMgr::update_uart_database(std::vector<uart_description_t> ports) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::vector<Record> records;
        records.reserve(ports.size());
        for (uart_description_t& port : ports) {
            Record record{std::move(port), nullptr};
            // A port that is still attached stays held by whoever opened it.
            for (Record& known : known_uarts_) {
                if (known.hold && known.port == record.port) {
                    // Moved, not copied, so one hold cannot mark two equal records. Holds of ports
                    // no longer listed go with the old list, which lets the weak reference in the
                    // open port expire.
                    record.hold = std::move(known.hold);
                    break;
                }
            }
            records.push_back(std::move(record));
        }
        known_uarts_ = std::move(records);
    }
    notify_uart_mgr_clients();
}

void UARTMgr::notify_uart_mgr_clients() {
    std::vector<std::shared_ptr<brackwell::Reflector>> snapshot;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // The copies keep the proxies alive during the calls; one unregistered meanwhile may still
        // be called this once.
        snapshot.assign(watchers_.begin(), watchers_.end());
    }
    for (const auto& proxy : snapshot) proxy->UARTListChanged();
}

// A base name can fit several adapters ("usbserial" is the name of every ttyUSB port), a callout
// device such as "/dev/ttyUSB0" just one.
bool UARTMgr::match_uart(const uart_description_t& port, const std::string& name) {
    return name == port.base_name || name == port.callout_device;
}

std::vector<uart_description_t> UARTMgr::listUARTS() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<uart_description_t> list;
    list.reserve(known_uarts_.size());
    for (const Record& known : known_uarts_) {
        list.push_back(known.port);
        list.back().in_use = known.hold != nullptr;
    }
    return list;
}

// Tries the free matches in list order until one opens: a match that cannot be opened (another
// program holds it, it is gone, its line does not take the speed) is skipped, not the answer.
UART_t* UARTMgr::OpenUART(const std::string& name) {
    std::set<std::string> tried;  // devices, as a rescan between two tries may replace the list
    // The loop ends because `tried` grows with each failure. Take "usbserial" with ttyUSB0 claimed
    // by another program and ttyUSB1 free: the first round marks ttyUSB0, fails and unmarks it;
    // the second passes over it and opens ttyUSB1.
    for (;;) {
        auto hold = std::make_shared<Hold>();
        std::string device;
        {
            std::lock_guard<std::mutex> lock(lock_);
            auto found = std::find_if(known_uarts_.begin(), known_uarts_.end(), [&](const Record& known) {
                return !known.hold && match_uart(known.port, name) && !tried.count(known.port.callout_device);
            });
            if (found == known_uarts_.end()) return nullptr;
            // Marked under the same lock as the search, so two callers cannot pick the same
            // record.
            found->hold = hold;
            device = found->port.callout_device;
        }
        tried.insert(device);
        // Opened outside the lock: an open can block, and the mark keeps others off the port.
        auto port = UARTImplementation_t::openTerminal(device, kManagerBaud);
        if (!port) {
            // Unmarks without notifying, since this try told no watcher of the mark.
            clearHold(hold.get());
            continue;
        }
        port->holdManagerRecord(this, hold);
        notify_uart_mgr_clients();
        return port.release();
    }
}

// Compares by address. `hold` must not be null, since a free record's null hold would match.
bool UARTMgr::clearHold(const void* hold) {
    std::lock_guard<std::mutex> lock(lock_);
    for (Record& known : known_uarts_) {
        if (known.hold.get() == hold) {
            known.hold.reset();
            return true;
        }
    }
    return false;
}

void UARTMgr::releaseHold(const void* hold) {
    if (clearHold(hold)) notify_uart_mgr_clients();
}

void UARTMgr::notifyFreeUART(const std::string& name) {
    bool freed = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (Record& known : known_uarts_) {
            if (match_uart(known.port, name)) {
                // One name can free several records, with a single notification after the loop.
                // Ports already open on them are not closed here.
                freed = freed || known.hold != nullptr;
                known.hold.reset();
            }
        }
    }
    if (freed) notify_uart_mgr_clients();
}

std::shared_ptr<brackwell::Reflector> UARTMgr::registerForNotification(
    std::weak_ptr<brackwell::Reflectable> watcher) {
    std::shared_ptr<brackwell::Reflector> proxy = brackwell::Reflector::createForObject(watcher);
    {
        std::lock_guard<std::mutex> lock(lock_);
        watchers_.insert(proxy);
    }
    // The proxy is added before this first call, so a change that comes in between reaches the
    // watcher too. An expired watcher is skipped.
    if (std::shared_ptr<brackwell::Reflectable> object = watcher.lock()) object->UARTListChanged();
    return proxy;
}

void UARTMgr::unregisterForNotification(const std::shared_ptr<brackwell::Reflector>& proxy) {
    std::shared_ptr<brackwell::Reflector> released;  // let go of outside the lock
    std::lock_guard<std::mutex> lock(lock_);
    auto found = watchers_.find(proxy);
    if (found == watchers_.end()) return;
    released = *found;
    watchers_.erase(found);
}

void notify_free_uart(const std::string& name) {
    if (UARTMgr* manager = UARTMgr::existingInstance()) manager->notifyFreeUART(name);
}

namespace UARTMgr_t {

UART_t* OpenUART(const std::string& name) { return UARTMgr::sharedInstance()->OpenUART(name); }

std::vector<uart_description_t> ListUARTS() { return UARTMgr::sharedInstance()->listUARTS(); }

}  // namespace UARTMgr_t

UART_t* OpenUART(const std::string& name, unsigned baud) {
    // The adapter is opened at 115200 first, so a line that refuses that speed gives null whatever
    // `baud` is. Configure() returns true when it fails.
    std::unique_ptr<UART_t> port(UARTMgr::sharedInstance()->OpenUART(name));
    // Refused like a port that does not open; deleting it frees the adapter again.
    if (!port || port->Configure(baud)) return nullptr;
    return port.release();
}
