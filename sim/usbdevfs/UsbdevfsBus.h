// The simulated USB bus behind the kernel's usbdevfs interface, through umockdev: each device on
// the bus shows in the testbed's sysfs as libusb enumerates it, with a node whose ioctls reach
// the device (UsbdevfsNode). Arrivals and departures become uevents; every arrival takes a new
// device number. The process, and every program it starts for the devices, must run under
// umockdev's preload (UsbdevfsPreload.h). One bus per process at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/usb/SimBus.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim::usbdevfs {

class UsbdevfsNode;

class UsbdevfsBus final : private lumo::usb::UsbEventSink {
public:
    UsbdevfsBus();
    ~UsbdevfsBus();
    UsbdevfsBus(const UsbdevfsBus&) = delete;
    UsbdevfsBus& operator=(const UsbdevfsBus&) = delete;

    // Plugs the devices of a devices file (docs/devices-file.md); raises sim::usb::SimConfigError
    // for a file it refuses.
    void LoadDevicesFile(const std::string& Path);
    // As SimBus::Plug and SimBus::Unplug; each returns once the change shows through usbdevfs.
    void Plug(std::shared_ptr<sim::usb::SimDevice> Device, uint32_t Location);
    bool Unplug(uint32_t Location);
    // Unplugs the device at Location after Ms, from the bus's own thread, so a transfer under way
    // in the caller's thread sees it leave.
    void UnplugAfter(uint32_t Location, uint32_t Ms);
    // Plugs the device that UnplugAfter took from Location back there after Ms (nothing when it
    // was not taken by then).
    void PlugBackAfter(uint32_t Location, uint32_t Ms);
    // Runs Action (on the testbed's thread, with nothing else calling into the simulator; it may
    // post timed changes) when a client first opens a device node: when the program on the bus
    // begins to use it.
    void AtFirstOpen(std::function<void()> Action);
    // A device that leaves and arrives again at its location (after a firmware download, or
    // SimBus::Replug) shows again only Ms after it left, as real devices take their time to
    // renumerate. 0 (the default) shows it at once.
    void SetReturnDelay(uint32_t Ms);
    // The device at Location shows with a node of mode 000, which no one without the capability
    // to pass file modes may open (libusb's open fails with its access error).
    void SetUnreadable(uint32_t Location);

    // Runs Action on the simulated bus while nothing else calls into the simulator, then shows
    // what it changed. Action must not wait for the testbed.
    template <class F>
    auto WithBus(F&& Action) {
        struct Shown {
            UsbdevfsBus& Bus;
            ~Shown() { Bus.Settle(); }
        } Settled{*this};
        std::lock_guard<std::mutex> L(SimLock);
        return Action(Bus);
    }

    // Waits until every change due by now shows through usbdevfs.
    void Settle();
    // The device number of the device shown at Location, 0 while none is.
    uint32_t DeviceNumber(uint32_t Location) const;
    // URBs submitted and not yet reaped, over every node: 0 once every transfer ended.
    size_t UrbsOutstanding() const;
    // The testbed's sysfs folder, and the folder it is in.
    std::string SysfsFolder() const;
    std::string RootDir() const;

private:
    using Clock = std::chrono::steady_clock;

    void DeviceArrived(std::shared_ptr<lumo::usb::UsbBackendDevice> Device) override;
    void DeviceRemoved(const lumo::usb::UsbRemoval& Removal) override;

    // Runs Action on the bus's thread at When.
    void Post(Clock::time_point When, std::function<void()> Action);
    void Run();
    // Testbed changes, on the bus's thread.
    void Show(const std::shared_ptr<lumo::usb::UsbBackendDevice>& Device);
    void Hide(UsbdevfsNode& Node);
    // The sysfs path of a device entry made with Descriptors; DevNum 0 adds no node.
    std::string AddEntry(const std::string& Name, const std::string& Parent, uint8_t BusNumber, uint32_t DevNum,
                         const std::vector<uint8_t>& Descriptors, UsbdevfsNode* Node);
    // The sysfs path of the hub at Ports on Bus, made when needed ("" for the root hub).
    std::string HubPath(uint8_t BusNumber, const std::vector<uint8_t>& Ports);
    uint32_t NextDevNum(uint8_t BusNumber);
    // umockdev's preload binds each process's uevent monitor to "event<descriptor>" in the
    // testbed's folder, so a second process with the same descriptor would take the first one's
    // place. The watcher moves each such socket to a name of its own as it appears, where the
    // testbed still sends it every uevent; those of processes that ended go.
    void WatchEventSockets();
    void KeepMonitor(const std::string& Name);

    UMockdevTestbed* Testbed;

    // The simulator, the nodes and what the sink decides, under SimLock.
    mutable std::mutex SimLock;
    sim::usb::SimBus Bus;
    std::vector<std::unique_ptr<UsbdevfsNode>> Nodes;  // kept to the end: the testbed may call a gone one
    std::map<const UsbdevfsNode*, std::string> Shown;   // sysfs path of each node shown
    std::set<uint32_t> Renumerating;                    // locations whose next arrival is held
    uint32_t ReturnDelay = 0;
    std::set<uint32_t> Unreadable;                      // locations whose nodes cannot be opened
    std::map<uint32_t, std::shared_ptr<sim::usb::SimDevice>> TakenOff;  // by UnplugAfter, by location
    std::function<void()> FirstOpen;                    // AtFirstOpen's, until it ran

    // The bus's own thread: testbed changes and timed actions, in time order.
    std::mutex QueueLock;
    std::condition_variable QueueChanged;
    std::multimap<Clock::time_point, std::function<void()>> Queue;
    bool Running = false;  // an action is under way
    bool Stopping = false;
    std::map<uint8_t, uint32_t> DevNums;       // last device number per bus
    std::set<std::string> NodesInUse;          // nodes of the devices and hubs shown
    std::map<std::string, std::string> Hubs;   // sysfs name -> path
    std::thread Worker;

    // The uevent monitors' watcher.
    int EventSockets = -1;  // inotify on the testbed's folder
    int WakeWatcher = -1;   // eventfd that ends it
    std::thread Watcher;
};

}  // namespace sim::usbdevfs
