#pragma once
// A proxy that stands for an object without keeping it alive.
//
// Whoever sends messages holds the proxy; the proxy holds the object weakly. While the object
// lives, a message to the proxy reaches it (and keeps it alive for the duration of the call);
// once the object is gone, messages are dropped. So an object destroyed without unregistering
// from its sender is never called.

#include <memory>

#include "brackwell/BrackwellExport.h"
#include "brackwell/Reflectable.h"

namespace brackwell {

class BRACKWELL_EXPORT Reflector final : public Reflectable {
public:
    static std::shared_ptr<Reflector> createForObject(std::weak_ptr<Reflectable> object);

    // Passes the message on while the object lives; afterwards drops it.
    void UARTListChanged() override;

    // Whether the object still lives.
    bool isReflecting() const { return !object_.expired(); }

    explicit Reflector(std::weak_ptr<Reflectable> object) : object_(std::move(object)) {}

private:
    std::weak_ptr<Reflectable> object_;
};

}  // namespace brackwell
