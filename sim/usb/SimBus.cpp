/*
 * Simulates a USB bus in memory behind the backend interfaces. Each slot pairs a plugged device
 * with its current attachment; opening the attachment gives a handle, whose requests go through
 * the device's planned faults and then its model, and end up in the recorder. Detaching clears the
 * attachment's bus pointer, and from then on its handles answer "no device". Start must succeed
 * before the sink hears of arrivals and removals. Time is virtual: a transfer that times out moves
 * the bus clock instead of waiting.
 */
#include "sim/usb/SimBus.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sim::usb {

using namespace lumo::usb;

// One enumeration of a device. It outlives its time on the bus (handles keep it) and then
// answers "no device".
class SimAttachment final : public UsbBackendDevice {
public:
    // The description is copied, so an old attachment keeps the location it had even when the
    // device is plugged elsewhere later. It is read through this->Device because the parameter has
    // been moved from by then.
    SimAttachment(SimBus& Bus, std::shared_ptr<SimDevice> Device)
        : Bus(&Bus), Device(std::move(Device)), FDescription(this->Device->Description()) {}

    const UsbDeviceDescription& Description() const override { return FDescription; }
    bool Attached() const override { return Bus != nullptr; }
    UsbResult Open(std::unique_ptr<UsbBackendHandle>& Handle) override;

    SimBus* Bus;  // null once detached
    const std::shared_ptr<SimDevice> Device;

private:
    const UsbDeviceDescription FDescription;
};

class SimHandle final : public UsbBackendHandle {
public:
    explicit SimHandle(std::shared_ptr<SimAttachment> Attachment) : A(std::move(Attachment)) {}
    ~SimHandle() override {
        // Interfaces still claimed are released first, so their close records come before the
        // handle's own. After a detach neither is recorded.
        for (size_t I = 0; I < Claimed.size(); ++I)
            if (Claimed[I]) ReleaseInterface(static_cast<uint8_t>(I));
        if (A->Bus) A->Bus->FRecorder.Add(Record(SimRecordKind::Close));
    }

    UsbResult ControlRequest(const UsbSetup& Setup, uint8_t* Data, uint32_t NoDataTimeout,
                             uint32_t CompletionTimeout, uint32_t& Done) override {
        Done = 0;
        if (!A->Bus) return kUsbNoDevice;
        SimBus& Bus = *A->Bus;  // the model may take the device off the bus meanwhile
        SimRecord R = Record(SimRecordKind::Control);
        R.Setup = Setup;
        R.NoDataTimeout = NoDataTimeout;
        R.CompletionTimeout = CompletionTimeout;
        if (!Setup.IsIn() && Data) R.Data.assign(Data, Data + Setup.Length);
        // A planned fault answers in place of the model, which then never sees the request, and
        // Done stays 0.
        if (const auto Fault = A->Device->Faults().ControlFault(Setup))
            R.Result = *Fault;
        else
            R.Result = A->Device->ControlRequest(Setup, Data, Done);
        Done = std::min<uint32_t>(Done, Setup.Length);
        // A failed read reports no bytes, whatever the model counted; a failed write keeps its
        // count.
        if (R.Result != kUsbSuccess && Setup.IsIn()) Done = 0;
        R.Done = Done;
        if (Setup.IsIn() && Data) R.Data.assign(Data, Data + Done);
        return Finish(Bus, std::move(R), NoDataTimeout, CompletionTimeout);
    }

    UsbResult ClaimInterface(uint8_t Index) override {
        if (!A->Bus) return kUsbNoDevice;
        SimRecord R = Record(SimRecordKind::InterfaceOpen);
        R.Interface = Index;
        R.Result = A->Device->Faults().InterfaceOpenResult();
        if (R.Result == kUsbSuccess) {
            // Grows on demand: claiming interface 3 first makes four entries, with 0 to 2
            // unclaimed. A refused claim is recorded but not marked, so it gets no close record.
            if (Claimed.size() <= Index) Claimed.resize(Index + 1u, false);
            Claimed[Index] = true;
        }
        const UsbResult Result = R.Result;
        A->Bus->FRecorder.Add(std::move(R));
        return Result;
    }

    void ReleaseInterface(uint8_t Index) override {
        // A second release, or one without a claim, leaves no record.
        if (Index >= Claimed.size() || !Claimed[Index]) return;
        Claimed[Index] = false;
        if (!A->Bus) return;
        SimRecord R = Record(SimRecordKind::InterfaceClose);
        R.Interface = Index;
        A->Bus->FRecorder.Add(std::move(R));
    }

    UsbResult Transfer(uint8_t Index, const UsbEndpoint& Endpoint, uint8_t* Data, uint32_t& Size,
                       uint32_t NoDataTimeout, uint32_t CompletionTimeout) override {
        const uint32_t Asked = Size;
        Size = 0;
        if (!A->Bus) return kUsbNoDevice;
        SimBus& Bus = *A->Bus;
        SimRecord R = Record(Endpoint.IsIn() ? SimRecordKind::PipeRead : SimRecordKind::PipeWrite);
        R.Interface = Index;
        R.Endpoint = Endpoint.Address;
        R.Asked = Asked;
        R.NoDataTimeout = NoDataTimeout;
        R.CompletionTimeout = CompletionTimeout;
        uint32_t Done = 0;
        if (Endpoint.IsIn()) {
            const SimFaults::ReadPlan Plan = A->Device->Faults().PlanRead(Endpoint.Address);
            if (Plan.TimeOut) {
                R.Result = kUsbTransactionTimeout;
            } else if (Plan.ZeroLength) {
                R.Result = kUsbSuccess;
            } else {
                // Done goes in as the room offered and comes back as the count. Limit narrows what
                // the model is asked for, while Keep drops bytes it has already handed over: with
                // 512 asked, Limit 64 and Keep 10, a model that fills its 64 bytes yields 10 to
                // the caller.
                Done = std::min(Asked, Plan.Limit);
                R.Result = A->Device->ReadPipe(Endpoint.Address, Data, Done);
                Done = std::min({Done, Asked, Plan.Keep});
            }
            if (Data) R.Data.assign(Data, Data + std::min<size_t>(Done, SimRecorder::PipeDataKept));
        } else {
            // The record holds the start of what was offered, even if the device takes less; Done
            // tells how much it took.
            if (Data) R.Data.assign(Data, Data + std::min<size_t>(Asked, SimRecorder::PipeDataKept));
            Done = Asked;
            R.Result = A->Device->WritePipe(Endpoint.Address, Data, Done);
            Done = std::min(Done, Asked);
        }
        Size = Done;
        R.Done = Done;
        return Finish(Bus, std::move(R), NoDataTimeout, CompletionTimeout);
    }

private:
    SimRecord Record(SimRecordKind Kind) const {
        SimRecord R;
        R.Kind = Kind;
        R.Location = A->Description().LocationID;
        // Stamped when the request starts, so a time-out's own wait is not in its record's time.
        R.Time = A->Bus ? A->Bus->Clock : 0;
        return R;
    }

    // Waiting for a time-out costs virtual time; then the record, and a planned disconnect.
    UsbResult Finish(SimBus& Bus, SimRecord R, uint32_t NoDataTimeout, uint32_t CompletionTimeout) {
        // The completion time-out counts when it is set: 50 and 200 advance the clock by 200, 50
        // and 0 by 50.
        if (R.Result == kUsbTransactionTimeout)
            Bus.Advance(CompletionTimeout != 0 ? CompletionTimeout : NoDataTimeout);
        const UsbResult Result = R.Result;
        Bus.FRecorder.Add(std::move(R));
        // Unplugging comes after the record, so the log shows the transfer before what the removal
        // causes, and the caller still gets the transfer's own result.
        if (A->Device->Faults().CountTransfer()) Bus.Unplug(A->Device->Location());
        return Result;
    }

    std::shared_ptr<SimAttachment> A;
    std::vector<bool> Claimed;
};

UsbResult SimAttachment::Open(std::unique_ptr<UsbBackendHandle>& Handle) {
    if (!Bus) return kUsbNoDevice;
    SimRecord R;
    R.Kind = SimRecordKind::Open;
    R.Location = FDescription.LocationID;
    R.Time = Bus->Milliseconds();
    R.Result = Device->Faults().OpenResult();
    // Recorded before the result is checked, so refused opens show in the log too.
    Bus->FRecorder.Add(R);
    if (R.Result != kUsbSuccess) return R.Result;
    // The bus holds the attachment while the device is on it.
    for (auto& S : Bus->Slots)
        if (S.Attachment.get() == this) Handle = std::make_unique<SimHandle>(S.Attachment);
    return Handle ? kUsbSuccess : kUsbNoDevice;
}

SimBus::SimBus() = default;

// Attachments and devices may outlive the bus. Clearing both pointers makes remaining handles
// answer "no device" and lets the devices be plugged into another bus.
SimBus::~SimBus() {
    for (auto& S : Slots) {
        S.Attachment->Bus = nullptr;
        S.Device->FBus = nullptr;
    }
}

// The pointer leads into Slots and holds only until a slot is added or erased.
SimBus::Slot* SimBus::Find(uint32_t Location) {
    for (auto& S : Slots)
        if (S.Device->Location() == Location) return &S;
    return nullptr;
}

void SimBus::Plug(std::shared_ptr<SimDevice> Device, uint32_t Location) {
    if (!Device) throw std::invalid_argument("no device to plug");
    if (Device->FBus) throw std::invalid_argument("the device is on a bus already");
    if (Find(Location)) throw std::invalid_argument("location taken");
    Device->FBus = this;
    // Set before Enumerate, because the attachment copies the description when it is made.
    Device->FDescription.LocationID = Location;
    Slots.push_back({std::move(Device), nullptr});
    Enumerate(Slots.back());
}

void SimBus::Enumerate(Slot& S) {
    // Each enumeration gets a new attachment; handles of the former one keep that one and stay
    // dead. Without a sink nothing is announced, and the device shows up through PresentDevices.
    S.Attachment = std::make_shared<SimAttachment>(*this, S.Device);
    if (FSink) FSink->DeviceArrived(S.Attachment);
}

void SimBus::Detach(Slot& S, bool PowerLost) {
    // Cleared before the model and the sink are told, so both already find the attachment
    // detached.
    S.Attachment->Bus = nullptr;
    if (PowerLost) S.Device->Unplugged();
    if (!FSink) return;
    UsbRemoval Removal;
    // A test can replace the removal's properties; otherwise they come from the attachment's own
    // copy of the description.
    if (const auto& Override = S.Device->Faults().RemovalProperties()) {
        Removal = *Override;
    } else {
        const UsbDeviceDescription& D = S.Attachment->Description();
        Removal.LocationID = UsbNumber{UsbNumberType::SInt32, D.LocationID};
        Removal.VendorID = UsbNumber{UsbNumberType::SInt32, D.VendorID};
        Removal.ProductID = UsbNumber{UsbNumberType::SInt32, D.ProductID};
    }
    FSink->DeviceRemoved(Removal);
}

bool SimBus::Unplug(uint32_t Location) {
    Slot* S = Find(Location);
    if (!S) return false;
    // The slot is taken out before anyone is told, so a sink that lists the devices during the
    // removal no longer finds this one. Gone keeps device and attachment alive until Detach is
    // done.
    Slot Gone = std::move(*S);
    Slots.erase(Slots.begin() + (S - Slots.data()));
    Gone.Device->FBus = nullptr;
    Detach(Gone, true);
    return true;
}

bool SimBus::Replug(uint32_t Location) {
    Slot* S = Find(Location);
    if (!S) return false;
    // Unlike Unplug, the slot stays in place, so the device keeps its location and its order in
    // the list.
    Detach(*S, true);
    Enumerate(*S);
    return true;
}

void SimBus::Reenumerate(SimDevice& Device) {
    if (Slot* S = Find(Device.Location())) {
        // The device keeps its power, so its model is not told of an unplug, but handles opened
        // before go dead all the same.
        Detach(*S, false);
        Enumerate(*S);
    }
}

std::shared_ptr<SimDevice> SimBus::DeviceAt(uint32_t Location) const {
    for (const auto& S : Slots)
        if (S.Device->Location() == Location) return S.Device;
    return nullptr;
}

std::vector<uint32_t> SimBus::Locations() const {
    std::vector<uint32_t> L;
    for (const auto& S : Slots) L.push_back(S.Device->Location());
    return L;
}

void SimBus::FailStart(UsbResult Result, std::string Reason) {
    StartFailure = {Result, std::move(Reason)};
}

UsbStartResult SimBus::Start(UsbEventSink& Sink) {
    // After a planned failure the sink is not kept, so nothing is announced. FailStart with
    // kUsbSuccess lets a later Start succeed.
    if (StartFailure.Result != kUsbSuccess) return StartFailure;
    FSink = &Sink;
    return {};
}

// Start does not announce devices plugged before it; this list is how the caller learns of them.
std::vector<std::shared_ptr<UsbBackendDevice>> SimBus::PresentDevices() {
    if (StartFailure.Result != kUsbSuccess) return {};
    std::vector<std::shared_ptr<UsbBackendDevice>> Present;
    for (const auto& S : Slots) Present.push_back(S.Attachment);
    return Present;
}

}  // namespace sim::usb
