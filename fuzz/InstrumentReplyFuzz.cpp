// Device replies as the instruments parse them: received bytes taken as UTF-8, a fixture reply
// line, a console reply read up to the prompt of the reply that echoes its command (and which of
// its lines can carry a value), and a
// SCPI error-queue answer.
#include "foundation/Clock.h"
#include "foundation/SystemLog.h"
#include "framework/VLTAsciiReadWriteDevice.h"
#include "framework/VLTAsciiReadWriteSimDevice.h"
#include "framework/VLTDiags.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTScpiInstrument.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        foundation::SetSystemLogSink([](std::string_view) {});
        foundation::SetClock(std::make_shared<foundation::VirtualClock>());
        return true;
    }();
    (void)quiet;
    const std::string reply(reinterpret_cast<const char*>(data), size);

    // Received bytes as text: well-formed UTF-8 (a second pass changes nothing), and ASCII as it was.
    const std::string text = VLTValidUtf8(reply);
    if (VLTValidUtf8(text) != text) std::abort();
    if (std::all_of(reply.begin(), reply.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) && text != reply)
        std::abort();
    VLTLogDiscardedInput("KELDP_Discard", "fuzz", reply);

    // The fixture: the reply answers both the version request and a command.
    VLTSimSocket::setResponseMap({{"&1,0000\n", reply}, {"&2\n", reply}});
    if (auto fixture = VLTKelDPEther::initWithSocket(VLTSimSocket::init("10.0.0.1", 9760))) {
        auto fields = fixture->sendCommand("&2", 1, nullptr);
        fixture->checkReturn(fields, 5, nullptr);
        if (fields)
            for (int32_t i = -1; i <= static_cast<int32_t>(fields->size()); ++i) fixture->parseForPassFail(*fields, i);
    }

    // The console: the reply as it arrives after a command.
    VLTSimSerial::setResponseMap({{"cmd\n", reply}});
    auto port = std::make_shared<VLTSimSerial>("/dev/fuzz");
    port->open(nullptr);
    auto diags = VLTDiags::initWithPort(port);
    diags->setTimeOutInSeconds(0.05);
    // Its lines: the reply to this command (its echo first, and ending at its prompt: what came
    // after it is discarded with the next command's); a line that carries a value holds neither
    // the prompt nor only white space.
    if (const auto lines = diags->sendCommand("cmd", nullptr)) {
        const std::string& last = lines->back();
        if (!VLTDiags::isReplyTo(*lines, "cmd") || last.size() < VLTDiags::kPrompt.size() ||
            last.compare(last.size() - VLTDiags::kPrompt.size(), VLTDiags::kPrompt.size(), VLTDiags::kPrompt) != 0)
            std::abort();
        for (const std::string& line : *lines) {
            if (VLTDiags::isValueLine(line) && (line.find(VLTDiags::kPrompt) != std::string::npos ||
                                                line.find_first_not_of(" \t\r\n") == std::string::npos))
                std::abort();
        }
    }

    // A SCPI instrument's identity and error queue.
    auto device = std::make_shared<VLTAsciiReadWriteSimDevice>("/nonexistent");
    device->addResponse(reply, "*IDN?\r");
    device->addResponse(reply, "SYST:ERR?\r");
    if (auto meter = VLTScpiInstrument::initWithDevice(device)) {
        foundation::ErrorPtr error;
        meter->queryError(&error);
    }
    return 0;
}
