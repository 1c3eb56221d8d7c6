#pragma once
// Typed vectors from array values, all or nothing: one unsuitable item fails the conversion.

#include <string>
#include <vector>

#include "Kivo-Values/KivoExport.h"
#include "Kivo-Values/KivoValue.h"

namespace Kivo {

// Appends the converted items to the vector and returns true. A value that is not an array
// returns false and leaves the vector as it was; an unsuitable item empties the vector (what it
// held before the call included) and returns false. Items are accepted as follows:
//   int, unsigned int: atoms of ASCII digits only (AsInteger; unsigned takes its bits)
//   double, float:     atoms that read as floats (AsFloat; float rounds it)
//   bool:              any atom (AsBoolean)
//   std::string:       any valid item (the atom's text; the empty text for a container)
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<int>& out);
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<unsigned int>& out);
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<float>& out);
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<double>& out);
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<bool>& out);
KIVO_EXPORT bool CxxVectorFromValue(KivoValue value, std::vector<std::string>& out);

// The converted items, or an empty vector on failure (indistinguishable from an empty array).
// Defined for the six element types above.
template <class T>
KIVO_EXPORT std::vector<T> CxxVectorFromValue(KivoValue value);

extern template std::vector<int> CxxVectorFromValue<int>(KivoValue);
extern template std::vector<unsigned int> CxxVectorFromValue<unsigned int>(KivoValue);
extern template std::vector<float> CxxVectorFromValue<float>(KivoValue);
extern template std::vector<double> CxxVectorFromValue<double>(KivoValue);
extern template std::vector<bool> CxxVectorFromValue<bool>(KivoValue);
extern template std::vector<std::string> CxxVectorFromValue<std::string>(KivoValue);

}  // namespace Kivo
