/*
 * Keeps a bounded log of bus traffic and turns it into text. Add appends at the back and drops the
 * oldest record at the front when full, so the records stay in order of arrival. Select, Count and
 * Lines walk that queue and share SimRecordFilter::Matches, so they agree on what a filter picks.
 */
#include "sim/usb/SimRecorder.h"

#include <algorithm>
#include <cstdio>

namespace sim::usb {

namespace {

// Pads with zeros to Digits but never cuts: 0xA0 with 4 digits gives "00A0".
std::string Hex(uint32_t Value, int Digits) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "%0*X", Digits, Value);
    return Buf;
}

// Up to 16 bytes as hex pairs, then the count of the rest.
std::string Bytes(const std::vector<uint8_t>& Data, uint32_t Count) {
    std::string S;
    // Limited by Data as well as Count, since a pipe record may hold fewer bytes than were
    // transferred.
    const size_t Shown = std::min<size_t>({Data.size(), Count, 16});
    for (size_t I = 0; I < Shown; ++I) {
        if (I > 0) S += ' ';
        S += Hex(Data[I], 2);
    }
    // The number is the whole count: 20 bytes print 16 pairs and "... (20 bytes)".
    if (Count > Shown) S += " ... (" + std::to_string(Count) + " bytes)";
    return S;
}

std::string Outcome(UsbResult Result) { return Result == 0 ? "ok" : Hex(Result, 8); }

}  // namespace

std::string SimRecord::Line() const {
    switch (Kind) {
        case SimRecordKind::Open:
            return "open -> " + Outcome(Result);
        case SimRecordKind::Close:
            return "close";
        case SimRecordKind::InterfaceOpen:
            return "open " + std::to_string(Interface) + " -> " + Outcome(Result);
        case SimRecordKind::InterfaceClose:
            return "close " + std::to_string(Interface);
        case SimRecordKind::Control: {
            std::string S = Hex(Setup.RequestType, 2) + " " + Hex(Setup.Request, 2) + " " +
                            Hex(Setup.Value, 4) + " " + Hex(Setup.Index, 4) + " " + Hex(Setup.Length, 4);
            // Bytes sent stand before the arrow and bytes received after it.
            if (!Setup.IsIn() && Setup.Length > 0) S += " " + Bytes(Data, Setup.Length);
            S += " -> ";
            // An IN request that brought no bytes prints "ok", so the arrow always has something
            // after it.
            if (Result != 0 || !Setup.IsIn() || Done == 0)
                S += Outcome(Result);
            else
                S += Bytes(Data, Done);
            return S;
        }
        case SimRecordKind::PipeRead:
        case SimRecordKind::PipeWrite:
            return std::string(Kind == SimRecordKind::PipeRead ? "R " : "W ") + Hex(Endpoint, 2) + " " +
                   std::to_string(Asked) + " -> " + (Result == 0 ? std::to_string(Done) : Hex(Result, 8));
    }
    return {};
}

// An empty filter matches everything.
bool SimRecordFilter::Matches(const SimRecord& R) const {
    if (Kind && R.Kind != *Kind) return false;
    if (Location && R.Location != *Location) return false;
    // The kind is tested too, because Setup means nothing in other records and its content could
    // match by chance. The endpoint test below does the same for pipes.
    if (Request && (R.Kind != SimRecordKind::Control || R.Setup.Request != *Request)) return false;
    if (Endpoint && ((R.Kind != SimRecordKind::PipeRead && R.Kind != SimRecordKind::PipeWrite) ||
                     R.Endpoint != *Endpoint))
        return false;
    return true;
}

// Lowering the limit discards the oldest records at once and counts them as dropped.
void SimRecorder::SetCapacity(size_t Capacity) {
    FCapacity = Capacity;
    while (FRecords.size() > FCapacity) {
        FRecords.pop_front();
        ++FDropped;
    }
}

void SimRecorder::Clear() {
    FRecords.clear();
    FDropped = 0;
}

// Records offered while disabled are not counted as dropped.
void SimRecorder::Add(SimRecord Record) {
    if (!FEnabled) return;
    // Handled apart because the queue is empty at capacity 0 and pop_front on it would be
    // undefined.
    if (FCapacity == 0) {
        ++FDropped;
        return;
    }
    if (FRecords.size() >= FCapacity) {
        FRecords.pop_front();
        ++FDropped;
    }
    FRecords.push_back(std::move(Record));
}

// Returns copies, which stay valid when the recorder later drops the originals.
std::vector<SimRecord> SimRecorder::Select(const SimRecordFilter& Filter) const {
    std::vector<SimRecord> Out;
    for (const auto& R : FRecords)
        if (Filter.Matches(R)) Out.push_back(R);
    return Out;
}

size_t SimRecorder::Count(const SimRecordFilter& Filter) const {
    size_t N = 0;
    for (const auto& R : FRecords) N += Filter.Matches(R) ? 1 : 0;
    return N;
}

std::string SimRecorder::Lines(const SimRecordFilter& Filter) const {
    std::string S;
    for (const auto& R : FRecords)
        if (Filter.Matches(R)) S += R.Line() + "\n";
    return S;
}

}  // namespace sim::usb
