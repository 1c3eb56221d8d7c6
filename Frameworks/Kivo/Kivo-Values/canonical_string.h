#pragma once
// The canonical text that value digests are taken over (internal).

#include <string>

#include "Kivo-Values/KivoValue.h"

namespace Kivo {

// One line: atoms as stored (never quoted), "[ item item ]", "( member member )" and
// "{ key : value key : value }" in key order; an invalid value is a fixed phrase.
std::string canonical_string(const KivoValue& value);

}  // namespace Kivo
