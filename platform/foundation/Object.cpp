/*
 * Gives objects a default text made of their dynamic type's implementation-defined name and their
 * address.
 */
#include "foundation/Object.h"

#include <cstdio>
#include <typeinfo>

namespace foundation {

Object::~Object() = default;

std::string Object::description() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, ": %p>", static_cast<const void*>(this));
    return std::string("<") + typeid(*this).name() + buf;
}

}  // namespace foundation
