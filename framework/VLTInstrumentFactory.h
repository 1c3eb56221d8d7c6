#pragma once
// The site manager's way to build instruments. For each entry of the configuration's
// "Instruments" the manager calls VLTInstrumentFactory::create with the entry's dictionary
// ("class", "sim" and the kind's attributes, all texts). The factory answers one of:
//   - the instrument (any foundation::Object; the manager owns it from then on);
//   - null with the error set: a known kind that could not be built (the manager logs it and goes
//     on without the instrument);
//   - the marker unknownInstrument() (a text object, "unknown instrument"): the kind is none the
//     factory knows; the manager then asks the plug-in's principal class.
//
// The framework's instrument classes install their builder with setBuilder; until one is
// installed every kind is unknown. Tests install builders of their own.

#include <functional>
#include <memory>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "framework/VeluntaExport.h"

class VLT_EXPORT VLTInstrumentFactory {
public:
    using Builder =
        std::function<foundation::ObjectPtr(const foundation::Dictionary& entry, foundation::ErrorRef error)>;

    // Builds the instrument the entry describes (see above).
    static foundation::ObjectPtr create(const foundation::Dictionary& entry, foundation::ErrorRef error);

    // Installs the builder (an empty one restores the default); returns the previous one.
    static Builder setBuilder(Builder builder);

    // The marker text object "unknown instrument", and whether an answer is that marker.
    static foundation::ObjectPtr unknownInstrument();
    static bool isUnknownInstrument(const foundation::ObjectPtr& answer);
};
