/*
 * Stands in for a network peer by answering reads from one response map shared by all instances. A
 * write only stores the command and its time; the lookup happens in the read, so the map installed
 * at that moment decides the reply.
 */
#include "framework/VLTSimSocket.h"

#include "foundation/SystemLog.h"

#include "framework/VLTSimResponseMap.h"

namespace {

// Built on first use, so it is ready even if called during another file's static initialization.
VLTSimResponseMap& responseMap() {
    static VLTSimResponseMap map;
    return map;
}

}  // namespace

std::shared_ptr<VLTSimSocket> VLTSimSocket::init(const std::string& address, int32_t port) {
    std::shared_ptr<VLTSimSocket> socket(new VLTSimSocket(address));
    foundation::SystemLogf("sim socket for %s:%d opned", address.c_str(), port);
    return socket;
}

void VLTSimSocket::setResponseMap(foundation::Dictionary map) { responseMap().install(std::move(map)); }

bool VLTSimSocket::write(const std::string& text, foundation::ErrorRef) {
    lastCmd_ = text;
    foundation::SystemLog("{Sim_Socket_Write " + strIPAddr() + "}: " + text);
    writeDate_ = foundation::CurrentClock().now();
    return true;
}

std::optional<std::string> VLTSimSocket::read(foundation::ErrorRef) {
    // Before the first write and before the reply is due nothing has arrived.
    if (!VLTSimResponseMap::replyIsDue(writeDate_, delayTimeInSeconds_)) return std::string();
    std::optional<std::string> reply = responseMap().replyFor(lastCmd_);
    // An unmapped command still yields text, and the error stays unset.
    std::string text = reply ? *reply : "no reponse set up for " + lastCmd_;
    foundation::SystemLog("{Sim_Socket_Read " + strIPAddr() + "}: " + text);
    return text;
}

// The terminator is ignored, so the reply comes back whole even when it lacks it.
std::optional<std::string> VLTSimSocket::readUntil(const std::string&, foundation::ErrorRef error) {
    return read(error);
}

std::optional<std::string> VLTSimSocket::readLine(foundation::ErrorRef error) { return read(error); }
