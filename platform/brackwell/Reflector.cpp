/*
 * Locks the weak reference once per message, so the liveness check and the call share one owner.
 */
#include "brackwell/Reflector.h"

namespace brackwell {

std::shared_ptr<Reflector> Reflector::createForObject(std::weak_ptr<Reflectable> object) {
    return std::make_shared<Reflector>(std::move(object));
}

void Reflector::UARTListChanged() {
    if (std::shared_ptr<Reflectable> object = object_.lock()) object->UARTListChanged();
}

}  // namespace brackwell
