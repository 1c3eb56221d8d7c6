// The traffic of the simulated bus as records with virtual time and location, for tests and
// failure messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "usb/UsbBackend.h"

namespace sim::usb {

using lumo::usb::UsbResult;
using lumo::usb::UsbSetup;

enum class SimRecordKind { Open, Close, InterfaceOpen, InterfaceClose, Control, PipeRead, PipeWrite };

struct SimRecord {
    SimRecordKind Kind = SimRecordKind::Control;
    uint64_t Time = 0;  // virtual ms
    uint32_t Location = 0;
    UsbSetup Setup;           // Control
    uint8_t Interface = 0;    // InterfaceOpen, InterfaceClose, pipes
    uint8_t Endpoint = 0;     // pipes
    std::vector<uint8_t> Data;  // control data stage; the first bytes of a pipe transfer
    uint32_t Asked = 0;       // pipes: bytes asked or offered
    uint32_t Done = 0;        // bytes transferred
    UsbResult Result = 0;
    uint32_t NoDataTimeout = 0;
    uint32_t CompletionTimeout = 0;

    // One compact line: "C0 A0 E600 0000 0001 -> 01", "40 A0 E600 0000 0001 01 -> ok",
    // "R 82 512 -> 510", "W 01 4 -> E000404F", "open -> ok", "open 0 -> ok", "close 0", "close".
    std::string Line() const;
};

// Every field set must match.
struct SimRecordFilter {
    std::optional<SimRecordKind> Kind;
    std::optional<uint32_t> Location;
    std::optional<uint8_t> Request;   // Control records only
    std::optional<uint8_t> Endpoint;  // pipe records only
    bool Matches(const SimRecord& R) const;

    static SimRecordFilter Of(SimRecordKind Kind) {
        SimRecordFilter F;
        F.Kind = Kind;
        return F;
    }
    static SimRecordFilter ControlOf(uint8_t Request) {
        SimRecordFilter F;
        F.Request = Request;
        return F;
    }
};

class SimRecorder {
public:
    // Pipe records keep this many bytes of their data.
    static constexpr size_t PipeDataKept = 64;

    void SetEnabled(bool On) { FEnabled = On; }
    bool Enabled() const { return FEnabled; }
    // At most Capacity records are kept; older ones are dropped and counted.
    void SetCapacity(size_t Capacity);
    size_t Dropped() const { return FDropped; }
    void Clear();

    void Add(SimRecord Record);
    const std::deque<SimRecord>& Records() const { return FRecords; }
    std::vector<SimRecord> Select(const SimRecordFilter& Filter) const;
    size_t Count(const SimRecordFilter& Filter) const;
    // The compact lines of the matching records, each followed by "\n".
    std::string Lines(const SimRecordFilter& Filter = {}) const;

private:
    bool FEnabled = true;
    size_t FCapacity = 100000;
    size_t FDropped = 0;
    std::deque<SimRecord> FRecords;
};

}  // namespace sim::usb
