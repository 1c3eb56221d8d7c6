// The backend for real devices, over libusb. It calls libusb through a table of function
// pointers, the real library by default, which tests replace with a fake.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <memory>

#include "usb/UsbBackend.h"

namespace lumo::usb {

struct LibusbApi {
    decltype(&libusb_init) init;
    decltype(&libusb_exit) exit;
    decltype(&libusb_error_name) error_name;
    decltype(&libusb_has_capability) has_capability;
    decltype(&libusb_hotplug_register_callback) hotplug_register_callback;
    decltype(&libusb_hotplug_deregister_callback) hotplug_deregister_callback;
    decltype(&libusb_handle_events_timeout_completed) handle_events_timeout_completed;
    decltype(&libusb_get_device_list) get_device_list;
    decltype(&libusb_free_device_list) free_device_list;
    decltype(&libusb_ref_device) ref_device;
    decltype(&libusb_unref_device) unref_device;
    decltype(&libusb_get_device_descriptor) get_device_descriptor;
    decltype(&libusb_get_bus_number) get_bus_number;
    decltype(&libusb_get_port_numbers) get_port_numbers;
    decltype(&libusb_get_active_config_descriptor) get_active_config_descriptor;
    decltype(&libusb_free_config_descriptor) free_config_descriptor;
    decltype(&libusb_open) open;
    decltype(&libusb_close) close;
    decltype(&libusb_set_auto_detach_kernel_driver) set_auto_detach_kernel_driver;
    decltype(&libusb_claim_interface) claim_interface;
    decltype(&libusb_release_interface) release_interface;
    decltype(&libusb_control_transfer) control_transfer;
    decltype(&libusb_bulk_transfer) bulk_transfer;
    decltype(&libusb_interrupt_transfer) interrupt_transfer;
};

// The table of the real library.
const LibusbApi& RealLibusb();

// A libusb error (with the errno left by the failing call) as a result of this layer.
UsbResult LibusbResult(int Error, int Errno);

// Bus number << 24, then the port numbers from the root as 4-bit digits (a port above 15 as 15;
// digits beyond the sixth dropped).
uint32_t LibusbLocation(uint8_t Bus, const uint8_t* Ports, int Count);

// Api must outlive the backend.
std::shared_ptr<UsbBackend> MakeLibusbBackend(const LibusbApi& Api = RealLibusb());

}  // namespace lumo::usb
