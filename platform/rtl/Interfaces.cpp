/*
 * Writes GUIDs as text and gives reference-counted objects their lifetime: an object starts at
 * zero references and deletes itself when a release brings the count back to zero.
 */
#include "rtl/Interfaces.h"

#include <cstdio>

namespace lumo {

std::string TGUID::ToString() const {
    char Text[39];
    std::snprintf(Text, sizeof Text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(D1), static_cast<unsigned>(D2), static_cast<unsigned>(D3),
                  D4[0], D4[1], D4[2], D4[3], D4[4], D4[5], D4[6], D4[7]);
    return Text;
}

void* TInterfacedObject::QueryInterface(const TGUID& IID) {
    if (IID == IInterface::IID) return static_cast<IInterface*>(this);
    return nullptr;
}

int32_t TInterfacedObject::_AddRef() { return ++RefCount_; }

int32_t TInterfacedObject::_Release() {
    // The count is kept in a local because delete ends the object's life.
    const int32_t Count = --RefCount_;
    if (Count == 0) delete this;
    return Count;
}

}  // namespace lumo
