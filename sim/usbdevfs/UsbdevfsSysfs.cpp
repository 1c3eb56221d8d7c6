/*
 * Works out what sysfs would show for a simulated device. PlaceOf splits a location id into a bus
 * and a chain of ports, SysfsName writes that place as a device name, and DescriptorsFile lays out
 * a description as descriptor bytes; HubDescription supplies such a description for hubs.
 */
#include "sim/usbdevfs/UsbdevfsSysfs.h"

namespace sim::usbdevfs {

using lumo::usb::UsbDeviceDescription;

UsbdevfsPlace PlaceOf(uint32_t LocationID) {
    UsbdevfsPlace P;
    P.Bus = static_cast<uint8_t>(LocationID >> 24);
    // Reads the six port digits from the top: 0x14100000 is bus 20 with port 1, named "20-1", and
    // 0x14123000 becomes "20-1.2.3".
    for (int Shift = 20; Shift >= 0; Shift -= 4) {
        const auto Port = static_cast<uint8_t>((LocationID >> Shift) & 0xF);
        if (Port == 0) break;
        P.Ports.push_back(Port);
    }
    return P;
}

std::string SysfsName(const UsbdevfsPlace& Place) {
    if (Place.Ports.empty()) return "usb" + std::to_string(Place.Bus);
    std::string Name = std::to_string(Place.Bus);
    for (size_t I = 0; I < Place.Ports.size(); ++I)
        Name += (I == 0 ? "-" : ".") + std::to_string(Place.Ports[I]);
    return Name;
}

namespace {

void Put16(std::vector<uint8_t>& Out, uint16_t Value) {
    Out.push_back(static_cast<uint8_t>(Value));
    Out.push_back(static_cast<uint8_t>(Value >> 8));
}

}  // namespace

std::vector<uint8_t> DescriptorsFile(const UsbDeviceDescription& D) {
    std::vector<uint8_t> Out = {18, 1};  // device descriptor
    Put16(Out, 0x0200);                  // USB 2.0
    Out.insert(Out.end(), {D.DeviceClass, 0, 0, 64});
    Put16(Out, D.VendorID);
    Put16(Out, D.ProductID);
    Put16(Out, 0x0001);  // device release
    Out.insert(Out.end(), {0, 0, 0, 1});  // no strings, one configuration

    const size_t Config = Out.size();
    // The two zeros after the type hold the total length, unknown until the interfaces are
    // written.
    Out.insert(Out.end(), {9, 2, 0, 0, static_cast<uint8_t>(D.Interfaces.size()), 1, 0, 0x80, 50});
    for (const auto& Intf : D.Interfaces) {
        Out.insert(Out.end(), {9, 4, Intf.Number, 0, static_cast<uint8_t>(Intf.Endpoints.size()), 0xFF, 0, 0, 0});
        for (const auto& E : Intf.Endpoints) {
            Out.insert(Out.end(), {7, 5, E.Address, static_cast<uint8_t>(E.Type)});
            Put16(Out, 512);
            Out.push_back(0);
        }
    }
    // Counts from the configuration on, without the 18 bytes of the device descriptor: one
    // interface with one endpoint gives 9 + 9 + 7 = 25.
    const auto Total = static_cast<uint16_t>(Out.size() - Config);
    Out[Config + 2] = static_cast<uint8_t>(Total);
    Out[Config + 3] = static_cast<uint8_t>(Total >> 8);
    return Out;
}

UsbDeviceDescription HubDescription() {
    UsbDeviceDescription Hub;
    Hub.VendorID = 0x1D6B;
    Hub.ProductID = 0x0002;
    Hub.DeviceClass = 9;
    Hub.Interfaces = {{0, {{0x81, lumo::usb::UsbEndpointType::Interrupt}}}};
    return Hub;
}

}  // namespace sim::usbdevfs
