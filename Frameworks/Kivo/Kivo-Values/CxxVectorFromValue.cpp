/*
 * Turns array values into typed vectors. Each two-argument overload hands fill a test and a
 * conversion for its element type, and fill applies them item by item, testing before converting.
 * The one-argument template wraps these overloads to return the vector by value and is
 * instantiated at the end for the supported types.
 */
#include "Kivo-Values/CxxVectorFromValue.h"

#include "Kivo-Values/KivoArray.h"
#include "Kivo-Values/KivoAtom.h"

namespace Kivo {

namespace {

// Which items a number type accepts and the value it takes from them.
template <class T>
struct target_type_traits;

// The primary template has no body, so using the traits with a type other than int or double does
// not compile.
template <>
struct target_type_traits<int> {
    static bool IsValid(const KivoValue& item) { return item.IsAtom() && item.AsAtom().IsInteger(); }
    static int Value(const KivoValue& item) { return item.AsAtom().AsInteger(); }
};

template <>
struct target_type_traits<double> {
    static bool IsValid(const KivoValue& item) { return item.IsAtom() && item.AsAtom().IsFloat(); }
    static double Value(const KivoValue& item) { return item.AsAtom().AsFloat(); }
};

// Items go straight into the caller's vector, with no temporary to roll back to. With out holding
// {9} and an array of 1 and x read as int, out becomes {9, 1}, then x is refused and out ends
// empty.
template <class T, class Accept, class Convert>
bool fill(const KivoValue& value, std::vector<T>& out, Accept accept, Convert convert) {
    if (!value.IsArray()) return false;
    const KivoArray array = value.AsArray();
    for (int i = 0; i < array.NumItems(); ++i) {
        const KivoValue item = array[i];
        if (!accept(item)) {
            out.resize(0);
            return false;
        }
        out.push_back(convert(item));
    }
    return true;
}

}  // namespace

bool CxxVectorFromValue(KivoValue value, std::vector<int>& out) {
    using traits = target_type_traits<int>;
    return fill(value, out, traits::IsValid, traits::Value);
}

bool CxxVectorFromValue(KivoValue value, std::vector<unsigned int>& out) {
    using traits = target_type_traits<int>;
    // Items are accepted and read as int first; the cast then wraps a negative int modulo the
    // unsigned range.
    return fill(value, out, traits::IsValid,
                [](const KivoValue& item) { return static_cast<unsigned int>(traits::Value(item)); });
}

bool CxxVectorFromValue(KivoValue value, std::vector<double>& out) {
    using traits = target_type_traits<double>;
    return fill(value, out, traits::IsValid, traits::Value);
}

bool CxxVectorFromValue(KivoValue value, std::vector<float>& out) {
    using traits = target_type_traits<double>;
    return fill(value, out, traits::IsValid,
                [](const KivoValue& item) { return static_cast<float>(traits::Value(item)); });
}

bool CxxVectorFromValue(KivoValue value, std::vector<bool>& out) {
    return fill(
        value, out, [](const KivoValue& item) { return item.IsAtom(); },
        [](const KivoValue& item) { return item.AsAtom().AsBoolean(); });
}

bool CxxVectorFromValue(KivoValue value, std::vector<std::string>& out) {
    // Containers pass this test too, since only validity is asked for.
    return fill(
        value, out, [](const KivoValue& item) { return item.IsValid(); },
        [](const KivoValue& item) { return item.AsAtom().AsString(); });
}

template <class T>
std::vector<T> CxxVectorFromValue(KivoValue value) {
    std::vector<T> out;
    // The vector starts empty, so on success it holds the array's items alone.
    if (!CxxVectorFromValue(value, out)) out.clear();
    return out;
}

// The template's body is visible only in this file, so a new element type needs an instantiation
// here, along with its overload and the matching extern declaration in the header.
template std::vector<int> CxxVectorFromValue<int>(KivoValue);
template std::vector<unsigned int> CxxVectorFromValue<unsigned int>(KivoValue);
template std::vector<float> CxxVectorFromValue<float>(KivoValue);
template std::vector<double> CxxVectorFromValue<double>(KivoValue);
template std::vector<bool> CxxVectorFromValue<bool>(KivoValue);
template std::vector<std::string> CxxVectorFromValue<std::string>(KivoValue);

}  // namespace Kivo
