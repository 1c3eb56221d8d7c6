/*
 * Holds one process-wide instrument builder in a seam: create runs it on an entry, and answers the
 * unknown-instrument marker while none is installed.
 */
#include "framework/VLTInstrumentFactory.h"

#include "seam/Seam.h"

namespace {

const char* const kUnknownInstrument = "unknown instrument";

// Made on first use and never destroyed, so setBuilder may run from another file's static
// initializer.
station::Seam<VLTInstrumentFactory::Builder>& builderSeam() {
    static auto* seam = new station::Seam<VLTInstrumentFactory::Builder>;
    return *seam;
}

}  // namespace

foundation::ObjectPtr VLTInstrumentFactory::create(const foundation::Dictionary& entry, foundation::ErrorRef error) {
    Builder builder = builderSeam().Get();
    return builder ? builder(entry, error) : unknownInstrument();
}

VLTInstrumentFactory::Builder VLTInstrumentFactory::setBuilder(Builder builder) {
    return builderSeam().Set(std::move(builder));
}

foundation::ObjectPtr VLTInstrumentFactory::unknownInstrument() {
    return std::make_shared<foundation::StringObject>(kUnknownInstrument);
}

bool VLTInstrumentFactory::isUnknownInstrument(const foundation::ObjectPtr& answer) {
    // A null answer gives a null cast, hence false.
    auto* text = dynamic_cast<const foundation::StringObject*>(answer.get());
    return text && text->text() == kUnknownInstrument;
}
