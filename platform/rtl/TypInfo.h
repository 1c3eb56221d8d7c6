// Published properties: type information, per-class property tables and typed access by name.
//
// A class publishes properties by giving its class descriptor (TClass, Classes.h) a table of
// TPropInfo records made with the builders below (OrdProp, FloatProp, StrProp, ObjProp, OpaqueProp). The object stream,
// the ini persistence and the file readers all read and write objects through these tables.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Extended.h"
#include "rtl/Set.h"

namespace lumo {

// A property that does not exist or cannot be accessed as asked.
class EPropertyError : public Exception {
public:
    using Exception::Exception;
};
// A text that names no member of a property's enumeration or set.
class EPropertyConvertError : public Exception {
public:
    using Exception::Exception;
};

class TObject;
class TClass;

enum class TTypeKind {
    tkUnknown, tkInteger, tkChar, tkEnumeration, tkFloat, tkSString, tkSet, tkClass, tkMethod,
    tkWChar, tkLString, tkWString, tkVariant, tkArray, tkRecord, tkInterface, tkInt64,
    tkDynArray, tkAString, tkBool, tkQWord
};
using TTypeKinds = Set<TTypeKind>;

// The text kinds: short, long, wide and the ordinary 8-bit string.
inline constexpr TTypeKinds tkStrings{TTypeKind::tkSString, TTypeKind::tkLString,
                                      TTypeKind::tkWString, TTypeKind::tkAString};

// Storage of an ordinal value (integers, characters, enumerations, sets).
enum class TOrdType { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };

// The declared default of a property that has none.
inline constexpr int32_t NoDefault = static_cast<int32_t>(0x80000000u);

struct TTypeInfo {
    TTypeKind Kind = TTypeKind::tkUnknown;
    std::string Name;
    TOrdType OrdType = TOrdType::otSLong;
    // Enumerations: the member names by value (Booleans: "False", "True").
    std::vector<std::string> EnumNames;
    // Sets: the base enumeration.
    const TTypeInfo* CompType = nullptr;
    // Object-typed properties: the declared class.
    const TClass* ClassType = nullptr;
};

// Type information of the common types.
const TTypeInfo* TypeInfoInteger();   // LongInt
const TTypeInfo* TypeInfoCardinal();  // LongWord
const TTypeInfo* TypeInfoSmallInt();
const TTypeInfo* TypeInfoWord();
const TTypeInfo* TypeInfoByte();
const TTypeInfo* TypeInfoInt64();
const TTypeInfo* TypeInfoChar();
const TTypeInfo* TypeInfoBoolean();
const TTypeInfo* TypeInfoSingle();
const TTypeInfo* TypeInfoDouble();
const TTypeInfo* TypeInfoExtended();
const TTypeInfo* TypeInfoAnsiString();
const TTypeInfo* TypeInfoVariant();
const TTypeInfo* TypeInfoInterface();
const TTypeInfo* TypeInfoMethod();  // events: method pointers

// Type information of an enumeration and of a set over one (stored in the fewest bytes).
TTypeInfo EnumTypeInfo(std::string Name, std::vector<std::string> MemberNames);
TTypeInfo SetTypeInfo(std::string Name, const TTypeInfo* BaseEnum);
TTypeInfo ClassTypeInfo(std::string Name, const TClass* Class);

// Member name of an enumeration value ("" outside the type) and value of a name compared
// without regard to case (-1 when no member has it).
std::string GetEnumName(const TTypeInfo* Type, int64_t Value);
int GetEnumValue(const TTypeInfo* Type, std::string_view Name);

// Identifier converters of integer types (colour names and the like), registered per type.
using TIdentToInt = std::function<bool(const std::string& Ident, int64_t& Value)>;
using TIntToIdent = std::function<bool(int64_t Value, std::string& Ident)>;
void RegisterIntegerConsts(const TTypeInfo* Type, TIdentToInt IdentToInt, TIntToIdent IntToIdent);
void UnregisterIntegerConsts(const TTypeInfo* Type);
TIdentToInt FindIdentToInt(const TTypeInfo* Type);
TIntToIdent FindIntToIdent(const TTypeInfo* Type);

// One published property. Accessors are set for the property's kind: ordinal kinds (integers,
// characters, enumerations, Booleans, sets, 64-bit integers) use the Ord pair, floats the Float
// pair, texts the Str pair and object-typed properties the Obj pair.
struct TPropInfo {
    std::string Name;
    const TTypeInfo* PropType = nullptr;

    std::function<int64_t(TObject*)> GetOrd;
    std::function<void(TObject*, int64_t)> SetOrd;
    std::function<Extended(TObject*)> GetFloat;
    std::function<void(TObject*, Extended)> SetFloat;
    std::function<std::string(TObject*)> GetStr;
    std::function<void(TObject*, const std::string&)> SetStr;
    std::function<TObject*(TObject*)> GetObj;
    std::function<void(TObject*, TObject*)> SetObj;

    // Variants, methods, interfaces and the like hold nothing these tables can carry; they
    // only say whether they can be read and written.
    bool OpaqueReadable = false;
    bool OpaqueWritable = false;

    int32_t Default = NoDefault;
    bool StoredConst = true;
    std::function<bool(TObject*)> StoredFn;

    TTypeKind Kind() const { return PropType ? PropType->Kind : TTypeKind::tkUnknown; }
    bool Readable() const { return GetOrd || GetFloat || GetStr || GetObj || OpaqueReadable; }
    bool Writable() const { return SetOrd || SetFloat || SetStr || SetObj || OpaqueWritable; }

    // The stored rule: never, or a method of the class.
    TPropInfo& NotStored() {
        StoredConst = false;
        return *this;
    }
    template <class C>
    TPropInfo& StoredIf(bool (C::*Method)() const) {
        StoredFn = [Method](TObject* Obj) { return (static_cast<C*>(Obj)->*Method)(); };
        return *this;
    }
};
using TPropList = std::vector<const TPropInfo*>;

// --- Building property tables ---------------------------------------------------------------

namespace typinfo_detail {

template <class T>
struct IsSet : std::false_type {};
template <class E>
struct IsSet<Set<E>> : std::true_type {};

template <class T>
int64_t ToOrd(const T& Value) {
    if constexpr (IsSet<T>::value) return Value.Bits();
    else if constexpr (std::is_enum_v<T>) return static_cast<int64_t>(Value);
    else return static_cast<int64_t>(Value);
}

template <class T>
T FromOrd(int64_t Value) {
    if constexpr (IsSet<T>::value) return T::FromBits(static_cast<uint32_t>(Value));
    else if constexpr (std::is_same_v<T, bool>) return Value != 0;
    else return static_cast<T>(Value);
}

// The value type a getter (field or method) yields.
template <class C, class G>
using ValueOf = std::remove_cvref_t<std::invoke_result_t<G, C&>>;

template <class C, class T, class S>
void Assign(TObject* Obj, const S& Setter, T Value) {
    C& Target = *static_cast<C*>(Obj);
    if constexpr (std::is_member_object_pointer_v<S>) Target.*Setter = std::move(Value);
    else std::invoke(Setter, Target, std::move(Value));
}

}  // namespace typinfo_detail

// Getters are fields or methods of C; setters are fields, methods, or nullptr for read-only.
template <class C, class G, class S = std::nullptr_t>
TPropInfo OrdProp(std::string Name, const TTypeInfo* Type, G Get, S Setter = nullptr,
                  int32_t Default = NoDefault) {
    using T = typinfo_detail::ValueOf<C, G>;
    TPropInfo P;
    P.Name = std::move(Name);
    P.PropType = Type;
    P.Default = Default;
    P.GetOrd = [Get](TObject* Obj) {
        return typinfo_detail::ToOrd<T>(std::invoke(Get, *static_cast<C*>(Obj)));
    };
    if constexpr (!std::is_null_pointer_v<S>)
        P.SetOrd = [Setter](TObject* Obj, int64_t V) {
            typinfo_detail::Assign<C, T>(Obj, Setter, typinfo_detail::FromOrd<T>(V));
        };
    return P;
}

template <class C, class G, class S = std::nullptr_t>
TPropInfo FloatProp(std::string Name, const TTypeInfo* Type, G Get, S Setter = nullptr) {
    using T = typinfo_detail::ValueOf<C, G>;
    TPropInfo P;
    P.Name = std::move(Name);
    P.PropType = Type;
    P.GetFloat = [Get](TObject* Obj) {
        return static_cast<Extended>(std::invoke(Get, *static_cast<C*>(Obj)));
    };
    if constexpr (!std::is_null_pointer_v<S>)
        P.SetFloat = [Setter](TObject* Obj, Extended V) {
            typinfo_detail::Assign<C, T>(Obj, Setter, static_cast<T>(V));
        };
    return P;
}

template <class C, class G, class S = std::nullptr_t>
TPropInfo StrProp(std::string Name, G Get, S Setter = nullptr,
                  const TTypeInfo* Type = TypeInfoAnsiString()) {
    TPropInfo P;
    P.Name = std::move(Name);
    P.PropType = Type;
    P.GetStr = [Get](TObject* Obj) { return std::string(std::invoke(Get, *static_cast<C*>(Obj))); };
    if constexpr (!std::is_null_pointer_v<S>)
        P.SetStr = [Setter](TObject* Obj, const std::string& V) {
            typinfo_detail::Assign<C, std::string>(Obj, Setter, V);
        };
    return P;
}

// An object-typed property; the setter takes (or the field holds) a pointer to Target. An
// object of another class leaves the property unchanged.
template <class C, class Target, class G, class S = std::nullptr_t>
TPropInfo ObjProp(std::string Name, const TTypeInfo* Type, G Get, S Setter = nullptr) {
    TPropInfo P;
    P.Name = std::move(Name);
    P.PropType = Type;
    P.GetObj = [Get](TObject* Obj) -> TObject* { return std::invoke(Get, *static_cast<C*>(Obj)); };
    if constexpr (!std::is_null_pointer_v<S>)
        P.SetObj = [Setter](TObject* Obj, TObject* V) {
            auto* Typed = dynamic_cast<Target*>(V);
            if (V && !Typed) return;
            typinfo_detail::Assign<C, Target*>(Obj, Setter, Typed);
        };
    return P;
}

// A property of a kind the tables carry no value of (variant, method, interface, ...).
TPropInfo OpaqueProp(std::string Name, const TTypeInfo* Type, bool Readable = true,
                     bool Writable = true);

// --- Access by property ---------------------------------------------------------------------

// GetPropInfo, by an object or a class, is declared with the classes (Classes.h).

// Ordinal values are sign- or zero-extended by the property's storage; sets are masked to it.
int64_t GetOrdProp(TObject* Instance, const TPropInfo* Prop);
void SetOrdProp(TObject* Instance, const TPropInfo* Prop, int64_t Value);
Extended GetFloatProp(TObject* Instance, const TPropInfo* Prop);
void SetFloatProp(TObject* Instance, const TPropInfo* Prop, Extended Value);
std::string GetStrProp(TObject* Instance, const TPropInfo* Prop);
void SetStrProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value);
TObject* GetObjectProp(TObject* Instance, const TPropInfo* Prop);
void SetObjectProp(TObject* Instance, const TPropInfo* Prop, TObject* Value);
bool IsStoredProp(TObject* Instance, const TPropInfo* Prop);

// Enumeration properties by member name; SetEnumProp raises EPropertyConvertError for a name
// that is no member.
std::string GetEnumProp(TObject* Instance, const TPropInfo* Prop);
void SetEnumProp(TObject* Instance, const TPropInfo* Prop, std::string_view Name);

// Set texts: the member names in value order joined by Separator, in brackets when asked.
std::string SetToString(const TTypeInfo* SetType, uint32_t Bits, bool Brackets,
                        std::string_view Separator = ",");
// Members named between optional brackets, separated by "," or blanks; raises
// EPropertyConvertError for a name that is no member of the base enumeration.
uint32_t StringToSet(const TTypeInfo* SetType, std::string_view Text);

}  // namespace lumo
