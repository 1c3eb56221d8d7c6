#pragma once
// The messages a Reflector passes on. An object that wants them implements this interface.

#include "brackwell/BrackwellExport.h"

namespace brackwell {

class BRACKWELL_EXPORT Reflectable {
public:
    virtual ~Reflectable() = default;

    // The list of serial ports has changed (or a watcher has just registered). May arrive on any
    // thread.
    virtual void UARTListChanged() = 0;
};

}  // namespace brackwell
