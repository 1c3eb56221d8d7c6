#pragma once
// The serial-port manager: a live list of the USB serial adapters attached to the station, told
// to watchers whenever it changes, and handed out so that one adapter has one user at a time.
//
// The process-wide manager (sharedInstance) starts on first use and rescans every second on a
// thread of its own until the process ends. Watchers receive UARTListChanged() on that thread
// after the list changes, on the caller's thread after a port is opened or freed, and once when
// they register. They are always called without the manager's lock held, so they may call back
// into the manager.

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brackwell/Reflector.h"
#include "uart/UARTPortSource.h"
#include "uart/UARTTickSource.h"
#include "uart/UART_t.h"
#include "uart/WirrelExport.h"
#include "uart/uart_description_t.h"

class UARTMgr {
public:
    // The process-wide manager, started at the first call: it lists the ports of /sys/class/tty
    // as /dev/<name> (WIRREL_TTY_CLASS_DIR and WIRREL_DEV_DIR name other folders). Never freed.
    WIRREL_EXPORT static UARTMgr* sharedInstance();
    // The process-wide manager if it has been started, else null.
    WIRREL_EXPORT static UARTMgr* existingInstance();

    // A manager of its own on the given ports and ticks: scans and publishes the first list, then
    // starts the scanner thread. The destructor stops and joins it.
    WIRREL_EXPORT UARTMgr(std::shared_ptr<UARTPortSource> ports, std::shared_ptr<UARTTickSource> ticks);
    WIRREL_EXPORT ~UARTMgr();
    UARTMgr(const UARTMgr&) = delete;
    UARTMgr& operator=(const UARTMgr&) = delete;

    // Ends the scanner thread and waits for it; the list stays as it was.
    WIRREL_EXPORT void stop();

    // A copy of the current list.
    WIRREL_EXPORT std::vector<uart_description_t> listUARTS();

    // Opens the first free listed port whose base name or callout device is `name` at 115200
    // baud and marks it in use. A match that does not open (held by another port or program,
    // gone, or its line not taking 115200) stays free and the next free match is tried; null when
    // none is free or none opens.
    // Deleting the port frees the record it holds and notifies, while the list still has that
    // record: an adapter that went away and came back is a new record, which the dead port's
    // deletion leaves to whoever holds it now. Delete the ports of a manager of your own before
    // the manager, or on the thread that destroys it.
    WIRREL_EXPORT UART_t* OpenUART(const std::string& name);

    // Frees every record that matches `name`, whoever holds it; notifies when one of them was in
    // use.
    WIRREL_EXPORT void notifyFreeUART(const std::string& name);

    // Adds a watcher (held weakly: one destroyed without unregistering is never called) and
    // calls it once at once. Keep the returned proxy to unregister.
    WIRREL_EXPORT std::shared_ptr<brackwell::Reflector> registerForNotification(
        std::weak_ptr<brackwell::Reflectable> watcher);
    WIRREL_EXPORT void unregisterForNotification(const std::shared_ptr<brackwell::Reflector>& proxy);

private:
    friend class UARTImplementation_t;  // frees the record it holds when deleted

    // A port's hold on a record: the record keeps it while the port holds the record, the port
    // keeps it weakly and frees the record by it, so a record freed or replaced since is never
    // touched.
    struct Hold {};
    struct Record {
        uart_description_t port;     // in_use is worked out from `hold` when listed
        std::shared_ptr<Hold> hold;  // set while a port holds the record
    };

    // Frees the record that `hold` marks, if the list still has it; notifies when it did.
    void releaseHold(const void* hold);
    bool clearHold(const void* hold);

    static UARTMgr* create_instance__internal();
    static bool match_uart(const uart_description_t& port, const std::string& name);

    std::vector<uart_description_t> scan();
    void update_uart_database(std::vector<uart_description_t> ports);
    void notify_uart_mgr_clients();
    void uart_scanner();

    std::shared_ptr<UARTPortSource> ports_;
    std::shared_ptr<UARTTickSource> ticks_;

    std::mutex lock_;  // guards known_uarts_ and watchers_
    std::vector<Record> known_uarts_;
    std::set<std::shared_ptr<brackwell::Reflector>> watchers_;

    std::vector<uart_description_t> previous_pass_;  // the scanner thread's own copy
    std::thread scanner_;
};

// The interesting ports of a scan, in order: those whose base name contains "usbserial",
// "USA19H", "tamsk" or "usbmodem".
WIRREL_EXPORT std::vector<uart_description_t> filter_interesting_uarts(
    const std::vector<uart_description_t>& ports);

// Frees the process-wide manager's records of `name`; does nothing when it was never started.
WIRREL_EXPORT void notify_free_uart(const std::string& name);

// The process-wide manager's operations for callers that do not hold it.
namespace UARTMgr_t {
// The port through the manager (115200 baud), or null.
WIRREL_EXPORT UART_t* OpenUART(const std::string& name);
// The manager's current list.
WIRREL_EXPORT std::vector<uart_description_t> ListUARTS();
}  // namespace UARTMgr_t
