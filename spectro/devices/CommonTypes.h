#pragma once
// Types shared by the device units.

#include "colour/ColourTypes.h"
