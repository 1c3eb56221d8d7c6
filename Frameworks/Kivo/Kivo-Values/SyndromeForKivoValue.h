#pragma once
// A salted MD5 digest of a value tree: equal content, equal digest.

#include <string>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoValue.h"

namespace Kivo {

// 32 lowercase hex digits of MD5(salt + canonical text of the value). The salt is the "salt"
// entry (any ASCII case) of an options map, read as an atom's text; "@@--pour--@@" when the map
// has no such entry; empty when the options are not a map. Returns the empty text only if the
// crypto library refuses MD5.
KIVO_EXPORT std::string SyndromeForKivoValue(KivoValue value, KivoValue options);

}  // namespace Kivo
