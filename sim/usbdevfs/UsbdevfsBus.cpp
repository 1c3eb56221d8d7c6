/*
 * Mirrors a simulated USB bus into a umockdev testbed, so that libusb finds its devices. Callers
 * change the SimBus under SimLock; its arrival and removal calls only mark nodes and post actions
 * to a queue. One worker thread runs these in time order and makes or takes away the sysfs
 * entries, device nodes and uevents, while Settle lets a caller wait for what is due. SimLock may
 * be held when QueueLock is taken, not the reverse: the worker lets go of QueueLock before an
 * action. DevNums, NodesInUse and Hubs have no lock because only posted actions touch them.
 */
#include "sim/usbdevfs/UsbdevfsBus.h"

#include <sys/stat.h>
#include <umockdev.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

#include "files/Files.h"
#include "sim/usb/SimDevicesFile.h"
#include "sim/usbdevfs/UsbdevfsNode.h"
#include "sim/usbdevfs/UsbdevfsSysfs.h"

namespace sim::usbdevfs {

using lumo::usb::UsbBackendDevice;

namespace {

std::string Printed(const char* Format, unsigned Value) {
    char Text[16];
    std::snprintf(Text, sizeof Text, Format, Value);
    return Text;
}

// Bus 20 and device 2 give /dev/bus/usb/020/002. The same text is the key in NodesInUse, the name
// the ioctl handler is attached to and the file's path below the testbed's root.
std::string DevNodeOf(uint8_t BusNumber, uint32_t DevNum) {
    return "/dev/bus/usb/" + Printed("%03u", BusNumber) + "/" + Printed("%03u", DevNum);
}

// A NULL-terminated array of the texts, for umockdev's vector calls.
std::vector<gchar*> Strings(std::vector<std::string>& Texts) {
    std::vector<gchar*> Out;
    for (std::string& T : Texts) Out.push_back(T.data());
    Out.push_back(nullptr);
    return Out;
}

void Check(gboolean Ok, GError* Error, const std::string& What) {
    if (Ok) return;
    // The message belongs to the GError, so it is copied before that is freed.
    const std::string Why = Error ? Error->message : "failed";
    if (Error) g_error_free(Error);
    throw std::runtime_error(What + ": " + Why);
}

}  // namespace

UsbdevfsBus::UsbdevfsBus() : Testbed(umockdev_testbed_new()) {
    // Needs no SimLock, since the worker that could compete for the bus starts only on the next
    // line.
    Bus.Start(*this);
    Worker = std::thread([this] { Run(); });
}

// The worker is joined first, after finishing an action under way; waiting actions, and any posted
// from here on, never run. Stopping is set under QueueLock so that the worker cannot miss it
// between its check and its wait.
UsbdevfsBus::~UsbdevfsBus() {
    {
        std::lock_guard<std::mutex> L(QueueLock);
        Stopping = true;
    }
    QueueChanged.notify_all();
    Worker.join();
    {
        std::lock_guard<std::mutex> L(SimLock);
        Bus.Stop();
    }
    for (const auto& Node : Nodes) umockdev_testbed_detach_ioctl(Testbed, Node->DevNode().c_str(), nullptr);
    // The testbed's worker thread ends with it; only then may the nodes go.
    g_object_unref(Testbed);
    Nodes.clear();
}

void UsbdevfsBus::LoadDevicesFile(const std::string& Path) {
    // Read before the bus is touched: a refused file raises here, with no device plugged and no
    // lock held.
    std::vector<sim::usb::SimPlannedDevice> Devices = sim::usb::ReadDevicesFile(Path);
    WithBus([&](sim::usb::SimBus& B) {
        for (auto& D : Devices) B.Plug(std::move(D.Device), D.Location);
    });
}

void UsbdevfsBus::Plug(std::shared_ptr<sim::usb::SimDevice> Device, uint32_t Location) {
    // WithBus gives up SimLock before it settles; the worker's Show needs that lock, so waiting
    // with it held would never end.
    WithBus([&](sim::usb::SimBus& B) { B.Plug(std::move(Device), Location); });
}

bool UsbdevfsBus::Unplug(uint32_t Location) {
    return WithBus([&](sim::usb::SimBus& B) { return B.Unplug(Location); });
}

void UsbdevfsBus::UnplugAfter(uint32_t Location, uint32_t Ms) {
    Post(Clock::now() + std::chrono::milliseconds(Ms), [this, Location] {
        // On the bus's thread: what the change posts runs after this.
        std::lock_guard<std::mutex> L(SimLock);
        // Fetched before the unplugging, after which the location no longer leads to the device.
        std::shared_ptr<sim::usb::SimDevice> Device = Bus.DeviceAt(Location);
        if (Bus.Unplug(Location)) TakenOff[Location] = std::move(Device);
    });
}

void UsbdevfsBus::PlugBackAfter(uint32_t Location, uint32_t Ms) {
    // Ms counts from this call, not from the departure: UnplugAfter with 50 and PlugBackAfter with
    // 200, called together, leave the device away for about 150 ms.
    Post(Clock::now() + std::chrono::milliseconds(Ms), [this, Location] {
        std::lock_guard<std::mutex> L(SimLock);
        const auto Taken = TakenOff.find(Location);
        // With another device at the location the taken one stays in TakenOff, so a later call can
        // still plug it back.
        if (Taken == TakenOff.end() || Bus.DeviceAt(Location)) return;
        Bus.Plug(Taken->second, Location);
        TakenOff.erase(Taken);
    });
}

void UsbdevfsBus::AtFirstOpen(std::function<void()> Action) {
    std::lock_guard<std::mutex> L(SimLock);
    FirstOpen = std::move(Action);
}

void UsbdevfsBus::SetReturnDelay(uint32_t Ms) {
    std::lock_guard<std::mutex> L(SimLock);
    ReturnDelay = Ms;
}

void UsbdevfsBus::SetUnreadable(uint32_t Location) {
    std::lock_guard<std::mutex> L(SimLock);
    // Read when a node's file is made, so a device already shown keeps its mode; the mark then
    // holds for each later arrival there.
    Unreadable.insert(Location);
}

void UsbdevfsBus::DeviceArrived(std::shared_ptr<UsbBackendDevice> Device) {
    const uint32_t Location = Device->Description().LocationID;
    // Taking the mark away limits the delay to this one arrival. The delay is fixed now; a later
    // SetReturnDelay does not move an arrival already queued.
    const uint32_t Delay = Renumerating.erase(Location) > 0 ? ReturnDelay : 0;
    Post(Clock::now() + std::chrono::milliseconds(Delay), [this, Device] { Show(Device); });
}

void UsbdevfsBus::DeviceRemoved(const lumo::usb::UsbRemoval&) {
    // The removal's properties may be a fault's; the nodes tell which device left.
    for (const auto& Node : Nodes) {
        // Gone nodes stay in Nodes, so they are passed over here, or each later removal would hide
        // them again.
        if (Node->IsGone() || Node->Device().Attached()) continue;
        Node->Gone();
        const uint32_t Location = Node->Device().Description().LocationID;
        // Still on the bus: it re-enumerates, and its arrival follows at once.
        if (Bus.DeviceAt(Location)) Renumerating.insert(Location);
        UsbdevfsNode* Gone = Node.get();
        // Posted because this runs under SimLock, which Hide takes itself. The bare pointer holds:
        // Nodes is cleared only after the worker was joined.
        Post(Clock::now(), [this, Gone] { Hide(*Gone); });
    }
}

void UsbdevfsBus::Post(Clock::time_point When, std::function<void()> Action) {
    {
        std::lock_guard<std::mutex> L(QueueLock);
        // Entries of equal time keep the order of their posting, so the Hide of a re-enumerating
        // device runs before the Show of its return.
        Queue.emplace(When, std::move(Action));
    }
    QueueChanged.notify_all();
}

void UsbdevfsBus::Run() {
    std::unique_lock<std::mutex> L(QueueLock);
    while (!Stopping) {
        if (Queue.empty()) {
            QueueChanged.wait(L);
            continue;
        }
        if (Queue.begin()->first > Clock::now()) {
            // Wakes early when something is posted, and the loop then looks again at which entry
            // comes first.
            QueueChanged.wait_until(L, Queue.begin()->first);
            continue;
        }
        // Taken out of the queue before it runs, without QueueLock, so that an action can post
        // others.
        std::function<void()> Action = std::move(Queue.begin()->second);
        Queue.erase(Queue.begin());
        Running = true;
        L.unlock();
        Action();
        L.lock();
        Running = false;
        QueueChanged.notify_all();
    }
}

// Now is taken once, so actions timed for later do not hold the caller. Running covers an action
// already out of the queue. Calling this from a posted action would wait for itself, and with
// SimLock held for a worker that needs it.
void UsbdevfsBus::Settle() {
    std::unique_lock<std::mutex> L(QueueLock);
    const Clock::time_point Now = Clock::now();
    QueueChanged.wait(L, [&] { return Stopping || (!Running && (Queue.empty() || Queue.begin()->first > Now)); });
}

uint32_t UsbdevfsBus::NextDevNum(uint8_t BusNumber) {
    // As the kernel: the number after the last one given, from 2 again after 127 (1 is the root
    // hub's), past those still in use.
    uint32_t& Last = DevNums[BusNumber];
    // 126 tries, one for each number from 2 to 127. A new bus starts at 0 and gives 2, 5 leads to
    // 6, and 127 back to 2. The insertion both tests and reserves the number; Hide frees it.
    for (int Tried = 2; Tried <= 127; ++Tried) {
        Last = Last < 2 || Last >= 127 ? 2 : Last + 1;
        if (NodesInUse.insert(DevNodeOf(BusNumber, Last)).second) return Last;
    }
    throw std::runtime_error("no free device number on bus " + std::to_string(BusNumber));
}

void UsbdevfsBus::Show(const std::shared_ptr<UsbBackendDevice>& Device) {
    const UsbdevfsPlace Place = PlaceOf(Device->Description().LocationID);
    UsbdevfsNode* Node = nullptr;
    {
        std::lock_guard<std::mutex> L(SimLock);
        // The device may have left since this was posted, above all during a return delay. A place
        // without ports has no entry to hang a device on.
        if (!Device->Attached() || Place.Ports.empty()) return;
        const uint32_t DevNum = NextDevNum(Place.Bus);
        // The node's opening runs with SimLock held.
        const auto Opened = [this] {
            // Emptied before the call, so the action runs for the first opening only.
            if (std::function<void()> Action = std::exchange(FirstOpen, nullptr)) Action();
        };
        Nodes.push_back(std::make_unique<UsbdevfsNode>(Device, DevNodeOf(Place.Bus, DevNum), DevNum, SimLock, Opened));
        Node = Nodes.back().get();
    }
    // Outside SimLock, which AddEntry takes itself. For ports 1 and 4 the parent is the hub at
    // port 1; if that hub is new, it gets its device number after the device got its own.
    const std::string Parent = HubPath(Place.Bus, {Place.Ports.begin(), Place.Ports.end() - 1});
    const std::string Path = AddEntry(SysfsName(Place), Parent, Place.Bus, Node->DevNum(),
                                      DescriptorsFile(Device->Description()), Node);
    std::lock_guard<std::mutex> L(SimLock);
    // A departure during the steps above has queued its Hide behind this action, so it finds the
    // path recorded here.
    Shown[Node] = Path;
}

void UsbdevfsBus::Hide(UsbdevfsNode& Node) {
    std::string Path;
    {
        std::lock_guard<std::mutex> L(SimLock);
        auto It = Shown.find(&Node);
        // Not in the map means never shown or hidden already.
        if (It == Shown.end()) return;
        Path = It->second;
        Shown.erase(It);
    }
    // The removal names the node, from which libusb takes the bus and device numbers.
    umockdev_testbed_uevent(Testbed, Path.c_str(), "remove");
    umockdev_testbed_detach_ioctl(Testbed, Node.DevNode().c_str(), nullptr);
    umockdev_testbed_remove_device(Testbed, Path.c_str());
    NodesInUse.erase(Node.DevNode());
}

// Calls itself for the hub above until no ports are left, so hubs are made from the root
// downwards. They are kept in Hubs and not taken away again, so their numbers stay in use.
std::string UsbdevfsBus::HubPath(uint8_t BusNumber, const std::vector<uint8_t>& Ports) {
    if (Ports.empty()) return "";
    const std::string Name = SysfsName({BusNumber, Ports});
    if (auto It = Hubs.find(Name); It != Hubs.end()) return It->second;
    const std::string Parent = HubPath(BusNumber, {Ports.begin(), Ports.end() - 1});
    const std::string Path = AddEntry(Name, Parent, BusNumber, NextDevNum(BusNumber),
                                      DescriptorsFile(HubDescription()), nullptr);
    Hubs[Name] = Path;
    return Path;
}

std::string UsbdevfsBus::AddEntry(const std::string& Name, const std::string& Parent, uint8_t BusNumber,
                                  uint32_t DevNum, const std::vector<uint8_t>& Descriptors, UsbdevfsNode* Node) {
    // A device descriptor holds its numbers low byte first: bytes 8 and 9 of 02 11 make 0x1102.
    // Descriptors must have at least 12 bytes.
    const uint16_t Vendor = static_cast<uint16_t>(Descriptors[8] | Descriptors[9] << 8);
    const uint16_t Product = static_cast<uint16_t>(Descriptors[10] | Descriptors[11] << 8);
    std::vector<std::string> Attributes = {
        "busnum",       std::to_string(BusNumber), "devnum",    std::to_string(DevNum),
        "speed",        "480",                     "idVendor",  Printed("%04x", Vendor),
        "idProduct",    Printed("%04x", Product),  "bDeviceClass", Printed("%02x", Descriptors[4]),
        "bConfigurationValue", "1",               "bNumConfigurations", "1",
    };
    // No node yet: libusb ignores an arrival without one, so the first "add" goes unseen until
    // the entry is complete.
    std::vector<std::string> Properties = {"BUSNUM", Printed("%03u", BusNumber), "DEVNUM", Printed("%03u", DevNum)};
    // Both lists alternate name and value, and must live through the call below, which reads them
    // through these pointers.
    std::vector<gchar*> A = Strings(Attributes), P = Strings(Properties);
    gchar* Made = umockdev_testbed_add_devicev(Testbed, "usb", Name.c_str(), Parent.empty() ? nullptr : Parent.c_str(),
                                               A.data(), P.data());
    if (!Made) throw std::runtime_error("umockdev refused the sysfs entry " + Name);
    const std::string Path = Made;
    g_free(Made);
    umockdev_testbed_set_attribute_binary(Testbed, Path.c_str(), "descriptors",
                                          const_cast<guint8*>(Descriptors.data()), static_cast<gint>(Descriptors.size()));
    const std::string DevNode = DevNodeOf(BusNumber, DevNum);
    // Hubs pass no node and get no ioctl handler. For a device it is attached before its node is
    // announced, so the first client to open it already reaches the handler.
    if (Node) {
        GError* Error = nullptr;
        Check(umockdev_testbed_attach_ioctl(Testbed, DevNode.c_str(), Node->Handler(), &Error), Error,
              "attaching " + DevNode);
    }
    gchar* Root = umockdev_testbed_get_root_dir(Testbed);
    const std::string NodeFile = std::string(Root) + DevNode;
    g_free(Root);
    if (const int Error = station::files::MakeFolders(NodeFile.substr(0, NodeFile.rfind('/')), 0755); Error != 0)
        throw std::runtime_error("making the folder of " + NodeFile + ": " + station::files::ErrorText(Error));
    if (const int Error = station::files::ReplaceFile(NodeFile, ""); Error != 0)
        throw std::runtime_error("making " + NodeFile + ": " + station::files::ErrorText(Error));
    if (Node) {
        std::lock_guard<std::mutex> L(SimLock);
        // Done before DEVNAME is set, so no client is told of the node while it can still be
        // opened.
        if (Unreadable.count(Node->Device().Description().LocationID) > 0) ::chmod(NodeFile.c_str(), 0);
    }
    umockdev_testbed_set_property(Testbed, Path.c_str(), "DEVNAME", DevNode.c_str());
    umockdev_testbed_set_property(Testbed, Path.c_str(), "DEVTYPE", "usb_device");
    umockdev_testbed_uevent(Testbed, Path.c_str(), "add");
    return Path;
}

uint32_t UsbdevfsBus::DeviceNumber(uint32_t Location) const {
    std::lock_guard<std::mutex> L(SimLock);
    for (const auto& [Node, Path] : Shown)
        if (Node->Device().Description().LocationID == Location && !Node->IsGone()) return Node->DevNum();
    return 0;
}

size_t UsbdevfsBus::UrbsOutstanding() const {
    std::lock_guard<std::mutex> L(SimLock);
    size_t N = 0;
    // Covers nodes of departed devices too, so URBs a client has not reaped since stay visible.
    for (const auto& Node : Nodes) N += Node->UrbsOutstanding();
    return N;
}

std::string UsbdevfsBus::SysfsFolder() const {
    gchar* Dir = umockdev_testbed_get_sys_dir(Testbed);
    std::string Folder = Dir;
    g_free(Dir);
    return Folder;
}

}  // namespace sim::usbdevfs
