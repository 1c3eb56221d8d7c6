/*
 * Turns a configuration entry into an instrument on an open transport. creaeteInstrument picks a
 * maker by the entry's class text, and that maker reads the attributes it needs, builds the real
 * or simulated transport and hands it to the instrument class. A failing step ends the maker with
 * null and an error, while a class not listed here gets the marker instead. A static initializer
 * at the end installs creaeteInstrument in VLTInstrumentFactory, replacing a builder set earlier.
 */
#include "framework/VLTInstruments.h"

#include "framework/VLTDiags.h"
#include "framework/VLTInstrumentFactory.h"
#include "framework/VLTKelDPEther.h"
#include "framework/VLTKelDPSerial.h"
#include "framework/VLTSimSerial.h"
#include "framework/VLTSimSocket.h"
#include "framework/VLTUtil.h"

namespace {

std::string trimBlanksAndTabs(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// "sim" selects the simulated transport only when its integer value is 1.
bool wantsSimulation(const foundation::Dictionary& attributes) {
    // A missing sim, or a number such as 0 or 2, means the real transport.
    const foundation::Value* sim = attributes.find("sim");
    return sim && sim->intValue() == 1;
}

// Lets a maker set the error and return null in one statement.
foundation::ObjectPtr fail(foundation::ErrorRef error, foundation::ErrorPtr reason) {
    foundation::setError(error, std::move(reason));
    return nullptr;
}

std::shared_ptr<VLTSerial> makeSerial(const std::string& path, bool simulated) {
    if (simulated) return std::make_shared<VLTSimSerial>(path);
    return std::make_shared<VLTSerial>(path);
}

foundation::ObjectPtr makeDiags(const foundation::Dictionary& attributes, foundation::ErrorRef error) {
    const std::string* path = foundation::stringForKey(attributes, "bsdPath");
    if (!path)
        return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorInstrumentAttribute, "no bsdPath attribute config for VLTDiags instrument"));
    std::shared_ptr<VLTSerial> port = makeSerial(*path, wantsSimulation(attributes));
    // Kept apart from the caller's error, so that the one passed on can also name the device path.
    foundation::ErrorPtr openError;
    if (!port->open(&openError))
        return fail(error, VLTUtil::handleErrorExtraMessage(openError, "Error opening serial port at " + *path));
    // The console's prompt is awaited by its user, not here.
    return VLTDiags::initWithPort(std::move(port));
}

foundation::ObjectPtr makeKelDPEther(const foundation::Dictionary& attributes, foundation::ErrorRef error) {
    const std::string* address = foundation::stringForKey(attributes, "ip");
    if (!address)
        return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorInstrumentAttribute, "no ip attribute config for VLTKelDPEther instrument"));
    std::shared_ptr<VLTSocket> socket;
    if (wantsSimulation(attributes)) socket = VLTSimSocket::init(*address, VLTKelDPEther::kPort);
    // The real socket is used without simulation, and also when VLTSimSocket::init answers null.
    if (!socket) socket = VLTSocket::init(*address, VLTKelDPEther::kPort);
    if (!socket) return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorFixtureCreate, "error creating socket at " + *address));
    // initWithSocket asks the fixture for its versions, so a host that accepts the connection but
    // does not answer as the fixture does fails here, not at the first command.
    std::shared_ptr<VLTKelDPEther> fixture = VLTKelDPEther::initWithSocket(std::move(socket));
    if (!fixture) return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorFixtureCreate, "error creating KELDP with socket " + *address));
    return fixture;
}

foundation::ObjectPtr makeKelDPSerial(const foundation::Dictionary& attributes, foundation::ErrorRef error) {
    const std::string* path = foundation::stringForKey(attributes, "bsdPath");
    if (!path)
        return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorInstrumentAttribute, "no bsdPath attribute config for VLTKelDPSerial instrument"));
    std::shared_ptr<VLTSerial> port = makeSerial(*path, wantsSimulation(attributes));
    if (!port) return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorFixtureCreate, "error creating serial at " + *path + " for KELDP"));
    // Both settings are made before open, as in VLTKelDPSerial::init.
    port->setBaudRate(VLTKelDPSerial::kBaudRate);
    port->setInterCharDelayInMicroSeconds(VLTKelDPSerial::kInterCharDelayInMicroSeconds);
    foundation::ErrorPtr openError;
    if (!port->open(&openError))
        return fail(error, VLTUtil::handleErrorExtraMessage(openError, "Error opening serial port at " + *path + " for KELDP"));
    // Pauses a second, sends the wake-up and requests the versions; null here means that the line
    // opened but no valid version reply came.
    std::shared_ptr<VLTKelDPSerial> fixture = VLTKelDPSerial::initWithPort(port);
    if (!fixture) return fail(error, VLTUtil::handleErrorWithMessage(kVLTErrorFixtureCreate, "error creating KELDP with serial port " + *path));
    return fixture;
}

}  // namespace

foundation::ObjectPtr VLTInstruments::creaeteInstrument(const foundation::Dictionary& attributes,
                                                        foundation::ErrorRef error) {
    const std::string* kind = foundation::stringForKey(attributes, "class");
    // Blanks and tabs around the name are ignored, but letter case counts. An entry without a
    // class becomes "" and ends at the marker.
    const std::string name = kind ? trimBlanksAndTabs(*kind) : "";
    if (name == "VLTDiags") return makeDiags(attributes, error);
    if (name == "VLTKelDPEther") return makeKelDPEther(attributes, error);
    if (name == "VLTKelDPSerial") return makeKelDPSerial(attributes, error);
    // Not a failure: the error stays untouched, and the caller can tell this from the null of a
    // known kind that could not be built.
    return VLTInstrumentFactory::unknownInstrument();
}

// The site manager builds instruments through this factory from the moment the library is loaded.
static const bool kFactoryInstalled = (VLTInstrumentFactory::setBuilder(&VLTInstruments::creaeteInstrument), true);
