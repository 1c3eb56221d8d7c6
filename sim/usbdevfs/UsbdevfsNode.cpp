/*
 * Turns the usbdevfs ioctls of connected clients into calls on one simulated device. Client events
 * come in through glib callbacks that take the bus's lock: OnConnected makes a client's record and
 * opens a device handle, OnIoctl finds that record and completes the request before returning, and
 * a hang-up or a vanished client ends in Forget. A transfer runs inside Submit; its URB then sits
 * in Reapable for Reap to hand back, or in Waiting until Discard or Gone moves it to Reapable.
 * Owners is shared by the clients and settles who may use an interface.
 */
#include "sim/usbdevfs/UsbdevfsNode.h"

#include <dirent.h>
#include <glib-unix.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <unistd.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace sim::usbdevfs {

using namespace lumo::usb;

namespace {

constexpr long HighSpeed = 3;  // enum usb_device_speed: USB_SPEED_HIGH

// What the kernel leaves in a URB's status for a result of the simulated device.
int UrbStatus(UsbResult R) {
    // Submit deals with kUsbTransactionTimeout and kUsbBadArgument itself, so neither gets here. A
    // result without a case of its own reads as a protocol error.
    switch (R) {
        case kUsbSuccess: return 0;
        case kUsbPipeStalled: return -EPIPE;
        case kUsbNoDevice: return -ESHUTDOWN;
        case kUsbOverrun: return -EOVERFLOW;
        case kUsbAborted: return -ENOENT;
        default: return -EPROTO;
    }
}

// Positive, unlike a URB's status: an Answer carries errno beside a result of -1.
int ClaimErrno(UsbResult R) {
    switch (R) {
        case kUsbNoDevice: return ENODEV;
        case kUsbExclusiveAccess: return EBUSY;
        case kUsbNotPrivileged: return EACCES;
        default: return EINVAL;
    }
}

// The client's memory of Length bytes at Offset of Parent (a pointer there), referenced.
UMockdevIoctlData* Resolve(UMockdevIoctlData* Parent, size_t Offset, size_t Length) {
    // The error's details are dropped: callers see just a null, which they answer with EFAULT. A
    // non-null result is a reference the caller has to release.
    GError* Error = nullptr;
    UMockdevIoctlData* Data = umockdev_ioctl_data_resolve(Parent, Offset, Length, &Error);
    if (Error) g_error_free(Error);
    return Data;
}

// Little-endian, as USB sends its words: the bytes 0x12 0x00 give 18.
uint16_t Word(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }

usbdevfs_urb* UrbOf(UMockdevIoctlData* Data) { return reinterpret_cast<usbdevfs_urb*>(Data->data); }

// The testbed calls the handlers on its own thread, reached through glib's queues. glib is not
// instrumented, so ThreadSanitizer sees no order there: these tell it that what came before a
// node was handed over comes before every call from the testbed.
void HandedOver([[maybe_unused]] const UsbdevfsNode* Node) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<UsbdevfsNode*>(Node));
#endif
}
void CalledByTestbed([[maybe_unused]] const UsbdevfsNode* Node) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<UsbdevfsNode*>(Node));
#endif
}

}  // namespace

UsbdevfsNode::UsbdevfsNode(std::shared_ptr<UsbBackendDevice> Device, std::string DevNode, uint32_t DevNum,
                           std::string Socket, std::mutex& Lock, std::function<void()> Opened)
    : FDevice(std::move(Device)), FDevNode(std::move(DevNode)), FDevNum(DevNum), FSocket(std::move(Socket)), Lock(Lock),
      Opened(std::move(Opened)), FHandler(umockdev_ioctl_base_new()) {
    // The handlers get this node as a bare pointer that holds nothing alive, so the node must stay
    // at its address and disconnect them before it dies.
    g_signal_connect(FHandler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(FHandler, "client-connected", G_CALLBACK(OnConnected), this);
    g_signal_connect(FHandler, "client-vanished", G_CALLBACK(OnVanished), this);
    // Comes last, so that the fields and signal connections made above count as written before the
    // testbed's first call.
    HandedOver(this);
}

UsbdevfsNode::~UsbdevfsNode() {
    // The signals go first, so that none reaches a node half torn down. Forget then erases one
    // client per call, which is what ends the loop, and the handler's reference goes last.
    g_signal_handlers_disconnect_by_data(FHandler, this);
    while (!FClients.empty()) Forget(FClients.begin()->first);
    g_object_unref(FHandler);
}

// An Urb holds a plain pointer, so clearing the queues would release nothing: the references have
// to be given up one by one first. The hang-up watch and the map entry are left to Forget.
void UsbdevfsNode::Drop(Client& Cl) {
    for (const Urb& U : Cl.Reapable) g_object_unref(U.Data);
    for (const Urb& U : Cl.Waiting) g_object_unref(U.Data);
    Cl.Reapable.clear();
    Cl.Waiting.clear();
    Cl.Handle.reset();
}

void UsbdevfsNode::Gone() {
    FGone = true;
    for (auto& [C, Cl] : FClients) {
        // The reference moves along with the pointer, so none is taken or released. URBs that had
        // already ended keep their own status and are reaped before these.
        for (Urb& U : Cl.Waiting) Cl.Reapable.push_back({U.Data, -ESHUTDOWN});
        Cl.Waiting.clear();
    }
}

size_t UsbdevfsNode::UrbsOutstanding() const {
    size_t N = 0;
    // A URB leaves the count when Reap pops it, although its data is still referenced until that
    // ioctl completes. Two reapable and one waiting give 3.
    for (const auto& [C, Cl] : FClients) N += Cl.Reapable.size() + Cl.Waiting.size();
    return N;
}

void UsbdevfsNode::OnConnected(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self) {
    CalledByTestbed(Self);
    std::lock_guard<std::mutex> L(Self->Lock);
    // Indexing creates the record when the client is new. Its Fd is still -1 while AcceptedFd
    // looks through FClients, so it cannot pass for the owner of a descriptor.
    Client& Cl = Self->FClients[C];
    if (Cl.Watch == nullptr) {
        // Held while its connection is open, so that no later client takes its address.
        g_object_ref(C);
        Cl.Fd = Self->AcceptedFd();
        if (Cl.Fd >= 0) {
            // Asks for hang-up and error but not for input, so the client's requests do not wake
            // this watch. The source does not own the descriptor; the reference returned here is
            // kept in Watch and released by Forget.
            Cl.Watch = g_unix_fd_source_new(Cl.Fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR));
            // GLib calls the callback of a descriptor source with the descriptor, the condition
            // and the data, which is OnHungUp's signature; the casts just get it through the
            // generic parameter type. The Watched record belongs to the source and is deleted with
            // it.
            g_source_set_callback(Cl.Watch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(OnHungUp)),
                                  new Watched{Self, C}, [](gpointer W) { delete static_cast<Watched*>(W); });
            // This runs on the testbed's thread, so its default context is the one whose loop will
            // run OnHungUp. The context is returned referenced, hence the unref once the source is
            // attached.
            GMainContext* Testbed = g_main_context_ref_thread_default();
            g_source_attach(Cl.Watch, Testbed);
            g_main_context_unref(Testbed);
        }
    }
    // Whether the open worked is judged later by Handle: without one, Ioctl answers EACCES. A node
    // whose device has left opens nothing, and its clients get ENODEV.
    if (!Self->FGone && !Cl.Handle) Self->FDevice->Open(Cl.Handle);
    // The bus's lock is held here and std::mutex is not recursive, so the callback must not take
    // it again.
    if (Self->Opened) Self->Opened();
}

int UsbdevfsNode::AcceptedFd() const {
    // The kernel's table of sockets names the node's path beside the connected sockets accepted
    // on it; the process's descriptors name their sockets' inodes. Only those descriptors are
    // touched: another thread may be opening or closing any other.
    std::set<unsigned long> Accepted;
    if (FILE* Table = std::fopen("/proc/net/unix", "re")) {
        // Room for a path of 4096 bytes and the columns in front of it.
        char Line[4096 + 128];
        while (std::fgets(Line, sizeof Line, Table)) {
            unsigned State = 0;
            unsigned long Inode = 0;
            int PathAt = 0;
            // Skips five columns, then reads the state in hexadecimal and the inode in decimal; %n
            // notes where the path starts and is not counted in sscanf's result. The table's
            // heading fails at the state column and is passed over.
            if (std::sscanf(Line, "%*s %*s %*s %*s %*s %x %lu %n", &State, &Inode, &PathAt) < 2 || PathAt == 0) continue;
            std::string Path = Line + PathAt;
            while (!Path.empty() && (Path.back() == '\n' || Path.back() == ' ')) Path.pop_back();
            // The listening socket carries the same path but is not in the connected state, so
            // this test keeps it out.
            if (State == 3 && Path == FSocket) Accepted.insert(Inode);  // SS_CONNECTED
        }
        std::fclose(Table);
    }
    DIR* Fds = opendir("/proc/self/fd");
    if (!Fds) return -1;
    int Found = -1;
    while (const dirent* E = readdir(Fds)) {
        char* End = nullptr;
        const long Fd = std::strtol(E->d_name, &End, 10);
        // Passes over "." and "..", which are no numbers.
        if (End == E->d_name || *End != '\0') continue;
        char Link[64] = {};
        const std::string Entry = std::string("/proc/self/fd/") + E->d_name;
        unsigned long Inode = 0;
        // readlink writes no terminator, so the zeroed buffer keeps its last byte free for one. A
        // link such as "socket:[12345]" yields inode 12345; a descriptor closed since the listing,
        // or one that is no socket, is skipped.
        if (readlink(Entry.c_str(), Link, sizeof Link - 1) <= 0 || std::sscanf(Link, "socket:[%lu]", &Inode) != 1 ||
            Accepted.count(Inode) == 0)
            continue;
        bool Taken = false;
        // With descriptors 12 and 15 both accepted, the first client gets 12; for the second, 12
        // is taken and 15 is left.
        for (const auto& [Other, Cl] : FClients) Taken = Taken || Cl.Fd == Fd;
        // One whose client left already is no new connection.
        pollfd P{static_cast<int>(Fd), POLLRDHUP, 0};
        if (Taken || (poll(&P, 1, 0) > 0 && (P.revents & (POLLRDHUP | POLLHUP)) != 0)) continue;
        // Descriptors are given lowest first: of two accepted before either was announced, the
        // first is the lower.
        if (Found < 0 || Fd < Found) Found = static_cast<int>(Fd);
    }
    closedir(Fds);
    return Found;
}

gboolean UsbdevfsNode::OnHungUp(int, unsigned, void* Data) {
    // Copied because Forget destroys the source that owns this record.
    const Watched W = *static_cast<Watched*>(Data);
    CalledByTestbed(W.Node);
    std::lock_guard<std::mutex> L(W.Node->Lock);
    W.Node->Forget(W.C);
    return G_SOURCE_REMOVE;
}

void UsbdevfsNode::Forget(UMockdevIoctlClient* C) {
    const auto It = FClients.find(C);
    // A hang-up and a vanished signal may both come for one client; the second finds nothing and
    // must not release again.
    if (It == FClients.end()) return;
    // The claims are struck out without calling ReleaseInterface, as Drop closes the device handle
    // right after. Left in place, they would answer EBUSY to later clients on behalf of one that
    // is gone.
    std::erase_if(Owners, [C](const auto& Owner) { return Owner.second == C; });
    Drop(It->second);
    if (GSource* Watch = It->second.Watch) {
        // Destroying detaches the source from the testbed's loop, so OnHungUp cannot run for this
        // client again; the unref gives up the node's own reference.
        g_source_destroy(Watch);
        g_source_unref(Watch);
    }
    g_object_unref(C);
    FClients.erase(It);
}

void UsbdevfsNode::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self) {
    CalledByTestbed(Self);
    std::lock_guard<std::mutex> L(Self->Lock);
    Self->Forget(C);
}

int UsbdevfsNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* C, UsbdevfsNode* Self) {
    CalledByTestbed(Self);
    std::lock_guard<std::mutex> L(Self->Lock);
    const auto Cl = Self->FClients.find(C);
    // None: its connection closed meanwhile.
    const Answer A = Cl == Self->FClients.end() ? Answer{-1, ENODEV} : Self->Ioctl(C, Cl->second);
    umockdev_ioctl_client_complete(C, A.Result, A.Errno);
    // Reap parks its references in Reaped because the ioctl still uses that data until it is
    // completed above.
    for (UMockdevIoctlData* D : Self->Reaped) g_object_unref(D);
    Self->Reaped.clear();
    // Tells umockdev that the request was dealt with here.
    return TRUE;
}

size_t UsbdevfsNode::InterfaceIndex(unsigned Number) const {
    const auto& Interfaces = FDevice->Description().Interfaces;
    // Numbers need not match indexes: with interfaces numbered 0 and 2, number 2 gives index 1,
    // and number 1 gives 2, the count, which means none.
    size_t I = 0;
    while (I < Interfaces.size() && Interfaces[I].Number != Number) ++I;
    return I;
}

UsbdevfsNode::Answer UsbdevfsNode::Ioctl(UMockdevIoctlClient* C, Client& Cl) {
    const unsigned long Request = umockdev_ioctl_client_get_request(C);
    UMockdevIoctlData* Arg = umockdev_ioctl_client_get_arg(C);
    // Reaping what ended before the device left still works; nothing else does.
    if (Request == USBDEVFS_REAPURBNDELAY || Request == USBDEVFS_REAPURB) return Reap(C, Cl);
    // Tested before the handle, so that a client which connected after the departure gets ENODEV
    // rather than EACCES.
    if (FGone) return {-1, ENODEV};
    if (!Cl.Handle) return {-1, EACCES};

    const auto Number = [&](size_t Size) -> UMockdevIoctlData* { return Resolve(Arg, 0, Size); };
    switch (Request) {
        case USBDEVFS_GET_CAPABILITIES: {
            UMockdevIoctlData* Caps = Number(sizeof(uint32_t));
            if (!Caps) return {-1, EFAULT};
            // One URB per transfer, of any length.
            const uint32_t Value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_ZERO_PACKET;
            std::memcpy(Caps->data, &Value, sizeof Value);
            g_object_unref(Caps);
            return {0, 0};
        }
        case USBDEVFS_GET_SPEED:
            // The speed is the ioctl's return value; nothing is written through the argument.
            return {HighSpeed, 0};
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            const bool Disconnect = Request == USBDEVFS_DISCONNECT_CLAIM;
            UMockdevIoctlData* D = Number(Disconnect ? sizeof(usbdevfs_disconnect_claim) : sizeof(unsigned));
            if (!D) return {-1, EFAULT};
            unsigned Interface = 0;
            std::memcpy(&Interface, D->data, sizeof Interface);  // the first field of both
            g_object_unref(D);
            // A disconnect-and-claim is a plain claim here: its flags and driver name are not
            // read.
            return Request == USBDEVFS_RELEASEINTERFACE ? Release(C, Cl, Interface) : Claim(C, Cl, Interface);
        }
        case USBDEVFS_SUBMITURB:
            return Submit(C, Cl);
        case USBDEVFS_DISCARDURB:
            return Discard(C, Cl);
        case USBDEVFS_IOCTL:
        case USBDEVFS_GETDRIVER:
            return {-1, ENODATA};  // no kernel driver to reconnect or name
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP:
        case USBDEVFS_SETINTERFACE:
        case USBDEVFS_SETCONFIGURATION:
            // These succeed without a call to the simulated device.
            return {0, 0};
        default:
            return {-1, ENOTTY};
    }
}

UsbdevfsNode::Answer UsbdevfsNode::Claim(UMockdevIoctlClient* C, Client& Cl, unsigned Interface) {
    const size_t I = InterfaceIndex(Interface);
    if (I >= FDevice->Description().Interfaces.size()) return {-1, ENOENT};
    return ClaimIndex(C, Cl, I);
}

UsbdevfsNode::Answer UsbdevfsNode::ClaimIndex(UMockdevIoctlClient* C, Client& Cl, size_t Index) {
    const auto Owner = Owners.find(Index);
    // A repeated claim by the owner succeeds without asking the device again. Submit depends on
    // this, since it claims before each bulk or interrupt transfer.
    if (Owner != Owners.end()) return Owner->second == C ? Answer{0, 0} : Answer{-1, EBUSY};
    const UsbResult R = Cl.Handle->ClaimInterface(static_cast<uint8_t>(Index));
    // Owners is written after the device agreed, so a refused claim leaves the interface free for
    // others.
    if (R != kUsbSuccess) return {-1, ClaimErrno(R)};
    Owners[Index] = C;
    return {0, 0};
}

UsbdevfsNode::Answer UsbdevfsNode::Release(UMockdevIoctlClient* C, Client& Cl, unsigned Interface) {
    const size_t I = InterfaceIndex(Interface);
    const auto Owner = Owners.find(I);
    // An unknown number gives an index past the interfaces, which Owners never holds, so it ends
    // in EINVAL here too.
    if (Owner == Owners.end() || Owner->second != C) return {-1, EINVAL};
    Owners.erase(Owner);
    Cl.Handle->ReleaseInterface(static_cast<uint8_t>(I));
    return {0, 0};
}

// A failure of the transfer itself is not a failure of the ioctl: a stalled one answers 0 here and
// reports -EPIPE when reaped. On success the reference to the URB passes to one of the two queues;
// the paths that return an error release it.
UsbdevfsNode::Answer UsbdevfsNode::Submit(UMockdevIoctlClient* C, Client& Cl) {
    UMockdevIoctlData* UrbData = Resolve(umockdev_ioctl_client_get_arg(C), 0, sizeof(usbdevfs_urb));
    if (!UrbData) return {-1, EFAULT};
    usbdevfs_urb* U = UrbOf(UrbData);
    const size_t Length = U->buffer_length > 0 ? static_cast<size_t>(U->buffer_length) : 0;
    UMockdevIoctlData* Buffer = Length > 0 ? Resolve(UrbData, offsetof(usbdevfs_urb, buffer), Length) : nullptr;
    if (Length > 0 && !Buffer) {
        g_object_unref(UrbData);
        return {-1, EFAULT};
    }
    uint8_t* Bytes = Buffer ? Buffer->data : nullptr;

    // Doubles as the mark that nothing ran: a control URB too short for its data, another URB type
    // or an endpoint no interface has leaves it unchanged and ends in EINVAL. It also keeps the
    // outer loop going until the endpoint is found.
    UsbResult R = kUsbBadArgument;
    uint32_t Done = 0;
    if (U->type == USBDEVFS_URB_TYPE_CONTROL && Length >= 8) {
        const UsbSetup Setup{Bytes[0], Bytes[1], Word(Bytes + 2), Word(Bytes + 4), Word(Bytes + 6)};
        // The buffer is the 8-byte setup followed by the data. With 26 bytes, a setup length of 18
        // just fits (8 + 18 = 26), while 19 would run past the end and is refused.
        if (8u + Setup.Length <= Length) R = Cl.Handle->ControlRequest(Setup, Bytes + 8, 0, 0, Done);
    } else if (U->type == USBDEVFS_URB_TYPE_BULK || U->type == USBDEVFS_URB_TYPE_INTERRUPT) {
        const auto& Interfaces = FDevice->Description().Interfaces;
        for (size_t I = 0; I < Interfaces.size() && R == kUsbBadArgument; ++I)
            for (const UsbEndpoint& E : Interfaces[I].Endpoints)
                if (E.Address == U->endpoint) {
                    // A refused claim, such as EBUSY for another client's interface, becomes the
                    // answer of the submit itself; the URB is never queued and has nothing to
                    // reap.
                    if (const Answer Claimed = ClaimIndex(C, Cl, I); Claimed.Result != 0) {
                        if (Buffer) g_object_unref(Buffer);
                        g_object_unref(UrbData);
                        return Claimed;
                    }
                    // Holds the buffer's size going in and the bytes moved coming out, which
                    // become actual_length.
                    Done = static_cast<uint32_t>(Length);
                    R = Cl.Handle->Transfer(static_cast<uint8_t>(I), E, Bytes, Done, 0, 0);
                    break;
                }
    }
    if (Buffer) g_object_unref(Buffer);
    if (R == kUsbBadArgument) {
        g_object_unref(UrbData);
        return {-1, EINVAL};
    }
    U->actual_length = static_cast<int>(Done);
    // A transfer that would wait for the device stays submitted until it is discarded, or the
    // device leaves (which may have happened during the call).
    if (R == kUsbTransactionTimeout && !FGone) {
        U->status = -EINPROGRESS;
        Cl.Waiting.push_back({UrbData, 0});
    } else {
        // If the device left during the transfer, Gone could not find this URB in Waiting yet, so
        // it gets the same status here.
        const int Status = R == kUsbTransactionTimeout ? -ESHUTDOWN : UrbStatus(R);
        U->status = Status;
        Cl.Reapable.push_back({UrbData, Status});
    }
    return {0, 0};
}

UsbdevfsNode::Answer UsbdevfsNode::Reap(UMockdevIoctlClient* C, Client& Cl) {
    // An empty queue never blocks, for either reap request: the client is told to try again, or
    // that the device is gone.
    if (Cl.Reapable.empty()) return {-1, FGone ? ENODEV : EAGAIN};
    const Urb U = Cl.Reapable.front();
    Cl.Reapable.pop_front();
    // Discard and Gone set the status in the Urb record alone, so a URB that waited still reads
    // -EINPROGRESS until it is overwritten here.
    UrbOf(U.Data)->status = U.Status;
    // The argument points at the client's URB pointer, which is set to the URB reaped.
    UMockdevIoctlData* Pointer = Resolve(umockdev_ioctl_client_get_arg(C), 0, sizeof(void*));
    // Parked before the pointer is checked, so that the reference is released on the EFAULT path
    // as well.
    Reaped.push_back(U.Data);  // the references go once the reap completed
    if (!Pointer) return {-1, EFAULT};
    umockdev_ioctl_data_set_ptr(Pointer, 0, U.Data);
    Reaped.push_back(Pointer);
    return {0, 0};
}

UsbdevfsNode::Answer UsbdevfsNode::Discard(UMockdevIoctlClient* C, Client& Cl) {
    gulong Address = 0;
    UMockdevIoctlData* Arg = umockdev_ioctl_client_get_arg(C);
    // Here the argument is itself the address of the URB, an identity to compare and not memory to
    // follow, so its bytes are read directly.
    std::memcpy(&Address, Arg->data, std::min(sizeof Address, static_cast<size_t>(Arg->data_len)));
    for (auto It = Cl.Waiting.begin(); It != Cl.Waiting.end(); ++It) {
        if (It->Data->client_addr != Address) continue;
        // Discarding does not finish the URB for the client, which still has to reap it and then
        // sees -ENOENT. The entry is copied before the erase destroys it.
        Cl.Reapable.push_back({It->Data, -ENOENT});
        Cl.Waiting.erase(It);
        return {0, 0};
    }
    return {-1, EINVAL};  // ended already, or never submitted
}

}  // namespace sim::usbdevfs
