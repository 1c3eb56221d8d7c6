#pragma once
// Builds an instrument from one instrument dictionary of the station configuration: the
// diagnostics console or the test fixture over TCP or a serial line, on the real or the
// simulated transport.

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

#include "framework/VeluntaExport.h"

// The site manager's instrument factory (installed as VLTInstrumentFactory's builder when the
// library loads).
class VLT_EXPORT VLTInstruments {
public:
    // The new instrument; null with the error when a known kind cannot be built; or the marker
    // VLTInstrumentFactory::unknownInstrument() for a "class" that is none of the kinds built here.
    static foundation::ObjectPtr creaeteInstrument(const foundation::Dictionary& attributes,
                                                   foundation::ErrorRef error);
};
