/*
 * Turns the text of a devices file into device models and plugs them into a bus. ReadDevicesText
 * works in two passes: the first splits lines into sections and keys, the second takes out the
 * common keys, checks the rest against the chosen model and calls its Make with a SimKeys reader.
 * Errors in the text travel as SimConfigError up to LoadDevicesFile, which turns them into a
 * failed bus start.
 */
#include "sim/usb/SimDevicesFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>

#include "files/Files.h"
#include "sim/usb/SimBus.h"

namespace sim::usb {

namespace {

// Folds only the ASCII letters, so the result doesn't depend on the locale; other bytes must match
// exactly.
bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
        const auto Lower = [](char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : C; };
        if (Lower(A[I]) != Lower(B[I])) return false;
    }
    return true;
}

// The result is a view into the caller's text and lives no longer than it. Dropping '\r' lets
// files with CRLF line ends read the same as those with LF.
std::string_view Trim(std::string_view S) {
    const auto Blank = [](char C) { return C == ' ' || C == '\t' || C == '\r'; };
    while (!S.empty() && Blank(S.front())) S.remove_prefix(1);
    while (!S.empty() && Blank(S.back())) S.remove_suffix(1);
    return S;
}

// Decimal or 0x hexadecimal without sign; false when it is neither or exceeds Max.
bool ParseNumber(std::string_view S, uint32_t Max, uint32_t& Value) {
    uint64_t V = 0;
    unsigned Base = 10;
    // A bare "0x" is too short for this branch, so it is read as decimal and refused at the 'x'. A
    // leading zero alone does not change the base: "010" is ten.
    if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
        Base = 16;
        S.remove_prefix(2);
    }
    if (S.empty()) return false;
    for (char C : S) {
        unsigned D;
        if (C >= '0' && C <= '9')
            D = static_cast<unsigned>(C - '0');
        else if (Base == 16 && C >= 'a' && C <= 'f')
            D = static_cast<unsigned>(C - 'a' + 10);
        else if (Base == 16 && C >= 'A' && C <= 'F')
            D = static_cast<unsigned>(C - 'A' + 10);
        else
            return false;
        V = V * Base + D;
        // Checking after each digit keeps V at or below a 32-bit Max before the next step, so V *
        // 16 + 15 fits in 64 bits and a long run of digits cannot wrap round to a small value.
        if (V > Max) return false;
    }
    Value = static_cast<uint32_t>(V);
    return true;
}

// Makes file text fit for a one-line message: control characters become '?' and anything past 64
// bytes is cut. The cast to unsigned keeps bytes from 0x80 up from counting as negative and being
// replaced.
std::string Quoted(std::string_view S) {
    std::string Q = "\"";
    for (char C : S.substr(0, 64)) Q += (static_cast<unsigned char>(C) < 0x20) ? '?' : C;
    if (S.size() > 64) Q += "...";
    return Q + "\"";
}

// Being noreturn, it lets callers use the parsed value right after a failed check without a return
// of their own.
[[noreturn]] void Fail(const std::string& File, int Line, const std::string& Reason) {
    throw SimConfigError(File + ":" + std::to_string(Line) + ": " + Reason);
}

const SimModel* FindModel(std::string_view Name) {
    for (const auto& M : SimModels())
        if (SameText(M.Name, Name)) return &M;
    return nullptr;
}

}  // namespace

const SimKey* SimKeys::Find(std::string_view Name) const {
    for (const auto& K : Section.Keys)
        if (SameText(K.Name, Name)) return &K;
    return nullptr;
}

// The qualified name is needed: inside the class, plain Fail would find this member and not the
// function above.
void SimKeys::Fail(int Line, const std::string& Reason) const { sim::usb::Fail(File, Line, Reason); }

// Default is returned as given, without a check against Max. A key that is present but empty is an
// error, not a request for the default.
uint32_t SimKeys::Number(std::string_view Name, uint32_t Max, uint32_t Default) const {
    const SimKey* K = Find(Name);
    if (!K) return Default;
    uint32_t V = 0;
    if (!ParseNumber(K->Value, Max, V))
        Fail(K->Line, "bad number " + Quoted(K->Value) + " for " + K->Name + " (at most " +
                          std::to_string(Max) + ")");
    return V;
}

// A missing key and an empty value both give an empty list.
std::vector<uint32_t> SimKeys::Numbers(std::string_view Name, uint32_t Max) const {
    std::vector<uint32_t> Values;
    const SimKey* K = Find(Name);
    if (!K) return Values;
    std::string_view Rest = K->Value;
    while (!Rest.empty()) {
        const size_t Comma = Rest.find(',');
        const std::string_view Item = Trim(Rest.substr(0, Comma));
        uint32_t V = 0;
        if (!ParseNumber(Item, Max, V))
            Fail(K->Line, "bad number " + Quoted(Item) + " in " + K->Name);
        Values.push_back(V);
        if (Comma == std::string_view::npos) break;
        Rest.remove_prefix(Comma + 1);
        // Without this check "1,2," would end the loop quietly and pass as two items. An empty
        // item in the middle, as in "1,,2", is refused by ParseNumber.
        if (Rest.empty()) Fail(K->Line, "empty item in " + K->Name);
    }
    return Values;
}

bool SimParseReal(std::string_view Text, double& Value) {
    Text = Trim(Text);
    // std::from_chars takes a leading minus but no plus, so the plus is removed first.
    if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
    if (Text.empty()) return false;
    double V = 0;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), V);
    // The whole text must be used up, which refuses "1.5x"; isfinite refuses "inf" and "nan",
    // which from_chars accepts. Value stays untouched on failure.
    if (Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(V)) return false;
    Value = V;
    return true;
}

double SimKeys::Real(std::string_view Name, double Min, double Max, double Default) const {
    const SimKey* K = Find(Name);
    if (!K) return Default;
    double V = 0;
    if (!SimParseReal(K->Value, V) || V < Min || V > Max)
        Fail(K->Line, "bad number " + Quoted(K->Value) + " for " + K->Name);
    return V;
}

// Unlike Numbers, the loop runs at least once, so a key with an empty value is refused. A trailing
// comma leaves an empty last item, which SimParseReal refuses as well.
std::vector<double> SimKeys::Reals(std::string_view Name) const {
    std::vector<double> Values;
    const SimKey* K = Find(Name);
    if (!K) return Values;
    std::string_view Rest = K->Value;
    while (true) {
        const size_t Comma = Rest.find(',');
        const std::string_view Item = Rest.substr(0, Comma);
        double V = 0;
        if (!SimParseReal(Item, V)) Fail(K->Line, "bad number " + Quoted(Trim(Item)) + " in " + K->Name);
        Values.push_back(V);
        if (Comma == std::string_view::npos) break;
        Rest.remove_prefix(Comma + 1);
    }
    return Values;
}

// A key that is present with an empty value gives the empty string, not Default.
std::string SimKeys::Text(std::string_view Name, std::string Default) const {
    const SimKey* K = Find(Name);
    return K ? K->Value : std::move(Default);
}

std::vector<SimPlannedDevice> ReadDevicesText(std::string_view Text, const std::string& File) {
    // ReadDevicesFile has its own size limit; this one covers text handed in directly.
    if (Text.size() > MaxDevicesFileBytes)
        throw SimConfigError(File + ": file larger than " + std::to_string(MaxDevicesFileBytes) + " bytes");
    std::vector<SimDeviceSection> Sections;
    std::vector<int> LocationLines;
    int LineNo = 0;
    Text = station::files::WithoutByteOrderMark(Text);
    while (!Text.empty()) {
        ++LineNo;
        const size_t End = Text.find('\n');
        std::string_view Raw = Text.substr(0, End);
        Text.remove_prefix(End == std::string_view::npos ? Text.size() : End + 1);
        // Measured before trimming and before comments are skipped, so an overlong comment line
        // refuses the file too.
        if (Raw.size() > MaxDevicesFileLine)
            Fail(File, LineNo, "line longer than " + std::to_string(MaxDevicesFileLine) + " bytes");
        const std::string_view Line = Trim(Raw);
        if (Line.empty() || Line.front() == ';') continue;
        if (Line.front() == '[') {
            if (Line.back() != ']') Fail(File, LineNo, "section header without \"]\"");
            // A lone "[" has already failed the check for "]", so the line has at least two
            // characters here and the length cannot wrap below zero.
            const std::string_view Name = Trim(Line.substr(1, Line.size() - 2));
            if (Name.empty()) Fail(File, LineNo, "section without a name");
            if (Sections.size() == MaxDevices)
                Fail(File, LineNo, "more than " + std::to_string(MaxDevices) + " devices");
            SimDeviceSection Section;
            Section.Name = std::string(Name);
            Section.Line = LineNo;
            Sections.push_back(std::move(Section));
            LocationLines.push_back(0);
            continue;
        }
        // Only the first '=' separates, so a value may itself contain '='.
        const size_t Eq = Line.find('=');
        if (Eq == std::string_view::npos) Fail(File, LineNo, "expected key = value");
        if (Sections.empty()) Fail(File, LineNo, "key outside a device section");
        const std::string_view Key = Trim(Line.substr(0, Eq));
        const std::string_view Value = Trim(Line.substr(Eq + 1));
        if (Key.empty()) Fail(File, LineNo, "empty key");
        SimDeviceSection& S = Sections.back();
        for (const auto& K : S.Keys)
            if (SameText(K.Name, Key)) Fail(File, LineNo, "duplicate key " + Quoted(Key));
        S.Keys.push_back({std::string(Key), std::string(Value), LineNo});
    }

    std::vector<SimPlannedDevice> Devices;
    std::set<uint32_t> Locations;
    for (SimDeviceSection& S : Sections) {
        // Model, Location and DisconnectAfter are every device's; the rest belongs to the model.
        const SimModel* Model = FindModel("generic");
        // A separate flag is needed because 0 is a valid location and also the field's initial
        // value.
        bool HasLocation = false;
        std::vector<SimKey> ModelKeys;
        for (SimKey& K : S.Keys) {
            if (SameText(K.Name, "Model")) {
                Model = FindModel(K.Value);
                if (!Model) Fail(File, K.Line, "unknown model " + Quoted(K.Value));
                S.Model = std::string(Model->Name);
            } else if (SameText(K.Name, "Location")) {
                if (!ParseNumber(K.Value, 0xFFFFFFFF, S.Location))
                    Fail(File, K.Line, "bad number " + Quoted(K.Value) + " for Location");
                // Compares the parsed numbers, so "16" and "0x10" count as the same location.
                if (!Locations.insert(S.Location).second)
                    Fail(File, K.Line, "location " + K.Value + " used twice");
                HasLocation = true;
            } else if (SameText(K.Name, "DisconnectAfter")) {
                // Zero is refused because in the section it stands for a device that never leaves.
                if (!ParseNumber(K.Value, 0xFFFFFFFF, S.DisconnectAfter) || S.DisconnectAfter == 0)
                    Fail(File, K.Line, "bad number " + Quoted(K.Value) + " for DisconnectAfter (1 .. 4294967295)");
            } else {
                ModelKeys.push_back(std::move(K));
            }
        }
        if (!HasLocation) Fail(File, S.Line, "device " + Quoted(S.Name) + " has no Location");
        // Runs after the loop above because the Model line may come after the keys that belong to
        // it.
        for (const SimKey& K : ModelKeys) {
            bool Known = false;
            for (std::string_view Name : Model->Keys) Known = Known || SameText(Name, K.Name);
            if (!Known) Fail(File, K.Line, "unknown key " + Quoted(K.Name) + " for model " + S.Model);
        }
        S.Keys = std::move(ModelKeys);
        // SimKeys holds references to File and S and is a temporary, so a Make that stored it
        // would be left with dangling references. S.Keys must hold just the model's keys by now.
        Devices.push_back({S.Location, Model->Make(SimKeys(File, S))});
        if (S.DisconnectAfter != 0) Devices.back().Device->Faults().DisconnectAfter(S.DisconnectAfter);
    }
    return Devices;
}

std::vector<SimPlannedDevice> ReadDevicesFile(const std::string& Path) {
    // A FIFO or device is refused at once, never waited at.
    std::string Text;
    const int Error = station::files::ReadRegularFile(Path, Text, static_cast<int64_t>(MaxDevicesFileBytes));
    if (Error == EFBIG)
        throw SimConfigError(Path + ": file larger than " + std::to_string(MaxDevicesFileBytes) + " bytes");
    if (Error != 0) throw SimConfigError(Path + ": cannot read: " + station::files::ErrorText(Error));
    return ReadDevicesText(Text, Path);
}

void LoadDevicesFile(SimBus& Bus, const std::string& Path) {
    if (Path.empty()) {
        Bus.FailStart(lumo::usb::kUsbError, "no devices file: LUMO4_SIM_DEVICES is not set");
        return;
    }
    try {
        // The file is read completely before the first Plug, so a refused file leaves the bus
        // without any of its devices. Only SimConfigError is caught: the std::invalid_argument
        // that Plug raises for a location already taken on the bus goes on to the caller.
        for (auto& D : ReadDevicesFile(Path)) Bus.Plug(std::move(D.Device), D.Location);
    } catch (const SimConfigError& E) {
        Bus.FailStart(lumo::usb::kUsbError, E.what());
    }
}

}  // namespace sim::usb
