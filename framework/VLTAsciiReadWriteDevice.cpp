#include "VLTAsciiReadWriteDevice.h"

VLTAsciiReadWriteDevice::~VLTAsciiReadWriteDevice() = default;
