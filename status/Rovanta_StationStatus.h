#pragma once
#include <cstdint>

#include "status/RovantaExport.h"

class Rovanta_StationStatus {
public:
    // Maps a station-status or test-result text to the code the station reports. Unknown texts,
    // keys, the custom test result and a null text give 65534.
    ROVANTA_EXPORT static uint16_t stationStatusString_toStatusCode(const char* text);
};
