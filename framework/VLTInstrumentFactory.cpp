#include "framework/VLTInstrumentFactory.h"

#include <mutex>

namespace {

const char* const kUnknownInstrument = "unknown instrument";

std::mutex& builderMutex() {
    static std::mutex m;
    return m;
}

VLTInstrumentFactory::Builder& installed() {
    static auto* b = new VLTInstrumentFactory::Builder;
    return *b;
}

}  // namespace

foundation::ObjectPtr VLTInstrumentFactory::create(const foundation::Dictionary& entry, foundation::ErrorRef error) {
    Builder builder;
    {
        std::lock_guard<std::mutex> lock(builderMutex());
        builder = installed();
    }
    return builder ? builder(entry, error) : unknownInstrument();
}

VLTInstrumentFactory::Builder VLTInstrumentFactory::setBuilder(Builder builder) {
    std::lock_guard<std::mutex> lock(builderMutex());
    Builder previous = std::move(installed());
    installed() = std::move(builder);
    return previous;
}

foundation::ObjectPtr VLTInstrumentFactory::unknownInstrument() {
    return std::make_shared<foundation::StringObject>(kUnknownInstrument);
}

bool VLTInstrumentFactory::isUnknownInstrument(const foundation::ObjectPtr& answer) {
    auto* text = dynamic_cast<const foundation::StringObject*>(answer.get());
    return text && text->text() == kUnknownInstrument;
}
