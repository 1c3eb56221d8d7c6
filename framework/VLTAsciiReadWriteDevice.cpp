#include "framework/VLTAsciiReadWriteDevice.h"

VLTAsciiReadWriteDevice::~VLTAsciiReadWriteDevice() = default;
