// One simulated device behind its usbdevfs node: the ioctls a client sends to the node, answered
// by calling the device on the simulated bus. This is the one place that knows usbdevfs.
//
// Every method runs with the bus's lock held (the simulator has no locks of its own); the
// testbed's worker thread calls Ioctl and Connected through the handler's signals, and HungUp
// when a client's connection closes.
//
// As the kernel ends what an open file held when the file is closed, however its process ends,
// a client ends when its end of the node's connection closes (its descriptor closed, or its
// process gone): umockdev's own "client vanished" does not come for a client that closed or
// died, so the node watches the connection itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glib.h>

#include "usb/UsbBackend.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace sim::usbdevfs {

class UsbdevfsNode {
public:
    // Device: one enumeration of a device on the simulated bus. Socket: the path of the socket
    // the testbed serves the node's clients on.
    // Lock: the bus's lock, taken for every call from the testbed. Opened, when set, runs (lock
    // held) each time a client opens the node.
    UsbdevfsNode(std::shared_ptr<lumo::usb::UsbBackendDevice> Device, std::string DevNode, uint32_t DevNum,
                 std::string Socket, std::mutex& Lock, std::function<void()> Opened = {});
    ~UsbdevfsNode();
    UsbdevfsNode(const UsbdevfsNode&) = delete;
    UsbdevfsNode& operator=(const UsbdevfsNode&) = delete;

    // The handler to attach to the node.
    UMockdevIoctlBase* Handler() const { return FHandler; }
    const std::string& DevNode() const { return FDevNode; }
    uint32_t DevNum() const { return FDevNum; }
    const lumo::usb::UsbBackendDevice& Device() const { return *FDevice; }

    // The device left the bus: URBs still waiting end with ESHUTDOWN, every later ioctl but a
    // reap of those answers ENODEV. Lock held.
    void Gone();
    bool IsGone() const { return FGone; }
    // URBs submitted and not yet reaped. Lock held.
    size_t UrbsOutstanding() const;
    // Clients whose connection is open. Lock held.
    size_t Clients() const { return FClients.size(); }

private:
    struct Urb {
        UMockdevIoctlData* Data;  // the client's usbdevfs_urb, referenced
        int Status;
    };
    struct Client {
        std::unique_ptr<lumo::usb::UsbBackendHandle> Handle;
        std::deque<Urb> Reapable;
        std::vector<Urb> Waiting;  // would wait for the device: only a discard ends them
        int Fd = -1;               // the testbed's end of the client's connection
        GSource* Watch = nullptr;  // its hang-up, on the testbed's thread
    };
    struct Watched {
        UsbdevfsNode* Node;
        UMockdevIoctlClient* C;
    };

    static int OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self);
    static void OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self);
    static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self);
    static gboolean OnHungUp(int Fd, unsigned Condition, void* Data);
    // The testbed's end of the connection just accepted: the open socket of this process bound
    // to the node's path that no client has yet; -1 when there is none.
    int AcceptedFd() const;
    // Forgets a client: its claims and URBs go, and the reference that kept it. Lock held.
    void Forget(UMockdevIoctlClient* C);

    // The ioctl's result and errno.
    struct Answer {
        long Result;
        int Errno;
    };
    Answer Ioctl(UMockdevIoctlClient* C, Client& Cl);
    // As the kernel, an interface belongs to the one open file that claimed it: another one's
    // claim answers EBUSY, its release EINVAL, and the claim goes when the file is closed. A
    // transfer on an interface its file has not claimed claims it first.
    Answer Claim(UMockdevIoctlClient* C, Client& Cl, unsigned Interface);
    Answer Release(UMockdevIoctlClient* C, Client& Cl, unsigned Interface);
    Answer ClaimIndex(UMockdevIoctlClient* C, Client& Cl, size_t Index);
    Answer Submit(UMockdevIoctlClient* C, Client& Cl);
    Answer Reap(UMockdevIoctlClient* C, Client& Cl);
    Answer Discard(UMockdevIoctlClient* C, Client& Cl);
    // The index of the interface with this number; none past the interfaces.
    size_t InterfaceIndex(unsigned Number) const;
    static void Drop(Client& Cl);

    std::shared_ptr<lumo::usb::UsbBackendDevice> FDevice;
    const std::string FDevNode;
    const uint32_t FDevNum;
    const std::string FSocket;
    std::mutex& Lock;
    const std::function<void()> Opened;
    UMockdevIoctlBase* FHandler;
    std::map<UMockdevIoctlClient*, Client> FClients;  // each referenced while its connection is open
    std::map<size_t, UMockdevIoctlClient*> Owners;  // interface index -> the client that claimed it
    std::vector<UMockdevIoctlData*> Reaped;  // handed back by the ioctl under way
    bool FGone = false;
};

}  // namespace sim::usbdevfs
