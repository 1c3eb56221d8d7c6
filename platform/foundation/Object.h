#pragma once
// The root of the framework's reference objects (instruments, transports, resources): anything
// that is held by shared pointer in a table of objects and found again with dynamic_pointer_cast.

#include <memory>
#include <string>

#include "foundation/FoundationExport.h"

namespace foundation {

class FOUNDATION_EXPORT Object {
public:
    virtual ~Object();
    // The "%@" text of the object.
    virtual std::string description() const;
};
using ObjectPtr = std::shared_ptr<Object>;

// A text where an object is expected (a marker answer among object answers).
class FOUNDATION_EXPORT StringObject : public Object {
public:
    explicit StringObject(std::string text) : text_(std::move(text)) {}
    const std::string& text() const { return text_; }
    std::string description() const override { return text_; }

private:
    std::string text_;
};

}  // namespace foundation
