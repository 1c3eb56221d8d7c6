/*
 * Builds type descriptions and reads and writes published properties through the accessors held in
 * their TPropInfo. The typed Get and Set functions reject a null property, then a missing
 * accessor, before they call it; ordinal values also pass through Extend to fit the declared
 * storage. Enumeration and set texts are resolved against the member names of the type, and the
 * enumeration accessors build on the ordinal ones. The state that changes at run time is the map
 * of identifier converters, keyed by type and guarded by one mutex.
 */
#include "rtl/TypInfo.h"

#include <map>
#include <mutex>

#include "rtl/Text.h"

namespace lumo {

namespace {


// Ord takes effect only for the kinds that IsOrdinal accepts; for floats, texts and the like the
// default is never consulted here.
TTypeInfo Simple(TTypeKind Kind, std::string Name, TOrdType Ord = TOrdType::otSLong) {
    TTypeInfo T;
    T.Kind = Kind;
    T.Name = std::move(Name);
    T.OrdType = Ord;
    return T;
}

// Lets callers pass the result of a failed property lookup straight to an accessor: null becomes
// an EPropertyError instead of a crash.
const TPropInfo& Checked(const TPropInfo* Prop) {
    if (!Prop) throw EPropertyError("Property does not exist");
    return *Prop;
}

[[noreturn]] void NotAccessible(const TPropInfo& Prop, const char* What) {
    throw EPropertyError("Property " + Prop.Name + " cannot be " + What);
}

struct TIntegerConsts {
    TIdentToInt IdentToInt;
    TIntToIdent IntToIdent;
};

// The mutex and the map are created on first use, so types can be registered while other static
// objects are still being initialised. Hold this lock for every use of ConstsMap.
std::mutex& ConstsLock() {
    static std::mutex M;
    return M;
}
std::map<const TTypeInfo*, TIntegerConsts>& ConstsMap() {
    static std::map<const TTypeInfo*, TIntegerConsts> M;
    return M;
}

}  // namespace

// --- Type information -----------------------------------------------------------------------

#define LUMO_SIMPLE_TYPE(Fn, ...)               \
    const TTypeInfo* Fn() {                     \
        static const TTypeInfo T = Simple(__VA_ARGS__); \
        return &T;                              \
    }

// Each function returns the address of one static object, so the pointer is the same on every call
// and can serve as a key in ConstsMap.
LUMO_SIMPLE_TYPE(TypeInfoInteger, TTypeKind::tkInteger, "LongInt", TOrdType::otSLong)
LUMO_SIMPLE_TYPE(TypeInfoCardinal, TTypeKind::tkInteger, "LongWord", TOrdType::otULong)
LUMO_SIMPLE_TYPE(TypeInfoSmallInt, TTypeKind::tkInteger, "SmallInt", TOrdType::otSWord)
LUMO_SIMPLE_TYPE(TypeInfoWord, TTypeKind::tkInteger, "Word", TOrdType::otUWord)
LUMO_SIMPLE_TYPE(TypeInfoByte, TTypeKind::tkInteger, "Byte", TOrdType::otUByte)
LUMO_SIMPLE_TYPE(TypeInfoInt64, TTypeKind::tkInt64, "Int64")
LUMO_SIMPLE_TYPE(TypeInfoChar, TTypeKind::tkChar, "Char", TOrdType::otUByte)
LUMO_SIMPLE_TYPE(TypeInfoSingle, TTypeKind::tkFloat, "Single")
LUMO_SIMPLE_TYPE(TypeInfoDouble, TTypeKind::tkFloat, "Double")
LUMO_SIMPLE_TYPE(TypeInfoExtended, TTypeKind::tkFloat, "Extended")
LUMO_SIMPLE_TYPE(TypeInfoAnsiString, TTypeKind::tkAString, "AnsiString")
LUMO_SIMPLE_TYPE(TypeInfoVariant, TTypeKind::tkVariant, "Variant")
LUMO_SIMPLE_TYPE(TypeInfoInterface, TTypeKind::tkInterface, "IInterface")
LUMO_SIMPLE_TYPE(TypeInfoMethod, TTypeKind::tkMethod, "TMethod")
#undef LUMO_SIMPLE_TYPE

const TTypeInfo* TypeInfoBoolean() {
    static const TTypeInfo T = [] {
        TTypeInfo B = Simple(TTypeKind::tkBool, "Boolean", TOrdType::otUByte);
        // The order gives the values: False is 0 and True is 1, so Booleans work with the
        // enumeration functions.
        B.EnumNames = {"False", "True"};
        return B;
    }();
    return &T;
}

TTypeInfo EnumTypeInfo(std::string Name, std::vector<std::string> MemberNames) {
    TTypeInfo T = Simple(TTypeKind::tkEnumeration, std::move(Name));
    // Values start at 0, so 256 members still fit a byte (0 to 255) and the 257th needs a word.
    T.OrdType = MemberNames.size() <= 256 ? TOrdType::otUByte
              : MemberNames.size() <= 65536 ? TOrdType::otUWord : TOrdType::otULong;
    T.EnumNames = std::move(MemberNames);
    return T;
}

TTypeInfo SetTypeInfo(std::string Name, const TTypeInfo* BaseEnum) {
    TTypeInfo T = Simple(TTypeKind::tkSet, std::move(Name));
    size_t N = BaseEnum ? BaseEnum->EnumNames.size() : 0;
    // A set needs one bit per member, not one value: 8 members fit a byte, 9 need a word and 17
    // need 32 bits. A null base counts as no members.
    T.OrdType = N <= 8 ? TOrdType::otUByte : N <= 16 ? TOrdType::otUWord : TOrdType::otULong;
    // Only the pointer is kept, so the base enumeration must outlive this type information.
    T.CompType = BaseEnum;
    return T;
}

TTypeInfo ClassTypeInfo(std::string Name, const TClass* Class) {
    TTypeInfo T = Simple(TTypeKind::tkClass, std::move(Name));
    T.ClassType = Class;
    return T;
}

std::string GetEnumName(const TTypeInfo* Type, int64_t Value) {
    if (!Type || Value < 0 || Value >= static_cast<int64_t>(Type->EnumNames.size())) return "";
    return Type->EnumNames[static_cast<size_t>(Value)];
}

int GetEnumValue(const TTypeInfo* Type, std::string_view Name) {
    if (!Type) return -1;
    // Searches in value order, so if two names differ only in case the lower value wins.
    for (size_t I = 0; I < Type->EnumNames.size(); ++I)
        if (SameText(Type->EnumNames[I], Name)) return static_cast<int>(I);
    return -1;
}

void RegisterIntegerConsts(const TTypeInfo* Type, TIdentToInt IdentToInt, TIntToIdent IntToIdent) {
    std::lock_guard Lock(ConstsLock());
    // Registering a type again replaces both converters. The key is the address, so two
    // descriptions with the same name are separate entries.
    ConstsMap()[Type] = TIntegerConsts{std::move(IdentToInt), std::move(IntToIdent)};
}

void UnregisterIntegerConsts(const TTypeInfo* Type) {
    std::lock_guard Lock(ConstsLock());
    ConstsMap().erase(Type);
}

TIdentToInt FindIdentToInt(const TTypeInfo* Type) {
    std::lock_guard Lock(ConstsLock());
    auto It = ConstsMap().find(Type);
    // Returns a copy, so the caller runs the converter without the lock and can keep it after the
    // type is unregistered. It is empty when nothing is registered and must be tested before a
    // call.
    return It == ConstsMap().end() ? TIdentToInt{} : It->second.IdentToInt;
}

TIntToIdent FindIntToIdent(const TTypeInfo* Type) {
    std::lock_guard Lock(ConstsLock());
    auto It = ConstsMap().find(Type);
    return It == ConstsMap().end() ? TIntToIdent{} : It->second.IntToIdent;
}

TPropInfo OpaqueProp(std::string Name, const TTypeInfo* Type, bool Readable, bool Writable) {
    TPropInfo P;
    P.Name = std::move(Name);
    P.PropType = Type;
    P.OpaqueReadable = Readable;
    P.OpaqueWritable = Writable;
    return P;
}

// --- Access ---------------------------------------------------------------------------------

namespace {

// Cuts the value to the storage width and widens it again with or without sign: 200 becomes -56 as
// otSByte and stays 200 as otUByte.
int64_t Extend(TOrdType Ord, int64_t Value) {
    switch (Ord) {
        case TOrdType::otSByte: return static_cast<int8_t>(Value);
        case TOrdType::otUByte: return static_cast<uint8_t>(Value);
        case TOrdType::otSWord: return static_cast<int16_t>(Value);
        case TOrdType::otUWord: return static_cast<uint16_t>(Value);
        case TOrdType::otSLong: return static_cast<int32_t>(Value);
        case TOrdType::otULong: return static_cast<uint32_t>(Value);
    }
    return Value;
}

// 64-bit integers are left out on purpose of width: their type information carries the default
// otSLong, which would cut them to 32 bits.
bool IsOrdinal(TTypeKind Kind) {
    switch (Kind) {
        case TTypeKind::tkInteger: case TTypeKind::tkChar: case TTypeKind::tkEnumeration:
        case TTypeKind::tkSet: case TTypeKind::tkWChar: case TTypeKind::tkBool:
            return true;
        default:
            return false;
    }
}

}  // namespace

int64_t GetOrdProp(TObject* Instance, const TPropInfo* Prop) {
    const TPropInfo& P = Checked(Prop);
    if (!P.GetOrd) NotAccessible(P, "read as an ordinal");
    int64_t V = P.GetOrd(Instance);
    // Kind() is tkUnknown for a property without type, so PropType is followed only when it is
    // set.
    return IsOrdinal(P.Kind()) ? Extend(P.PropType->OrdType, V) : V;
}

void SetOrdProp(TObject* Instance, const TPropInfo* Prop, int64_t Value) {
    const TPropInfo& P = Checked(Prop);
    if (!P.SetOrd) NotAccessible(P, "written as an ordinal");
    // Narrows before the setter runs, without a range error: 300 written to a Byte property
    // arrives as 44.
    P.SetOrd(Instance, IsOrdinal(P.Kind()) ? Extend(P.PropType->OrdType, Value) : Value);
}

Extended GetFloatProp(TObject* Instance, const TPropInfo* Prop) {
    const TPropInfo& P = Checked(Prop);
    if (!P.GetFloat) NotAccessible(P, "read as a float");
    return P.GetFloat(Instance);
}

void SetFloatProp(TObject* Instance, const TPropInfo* Prop, Extended Value) {
    const TPropInfo& P = Checked(Prop);
    if (!P.SetFloat) NotAccessible(P, "written as a float");
    P.SetFloat(Instance, Value);
}

std::string GetStrProp(TObject* Instance, const TPropInfo* Prop) {
    const TPropInfo& P = Checked(Prop);
    if (P.GetStr) return P.GetStr(Instance);
    // Character properties have no text accessor of their own, so their ordinal is returned as a
    // text of one character.
    if (P.GetOrd && (P.Kind() == TTypeKind::tkChar || P.Kind() == TTypeKind::tkWChar))
        return std::string(1, static_cast<char>(P.GetOrd(Instance)));
    NotAccessible(P, "read as a text");
}

void SetStrProp(TObject* Instance, const TPropInfo* Prop, const std::string& Value) {
    const TPropInfo& P = Checked(Prop);
    if (P.SetStr) return P.SetStr(Instance, Value);
    // Only the first character counts, and an empty text writes 0. The unsigned cast keeps byte
    // 0xE9 at 233 rather than -23.
    if (P.SetOrd && (P.Kind() == TTypeKind::tkChar || P.Kind() == TTypeKind::tkWChar))
        return P.SetOrd(Instance, Value.empty() ? 0 : static_cast<unsigned char>(Value[0]));
    NotAccessible(P, "written as a text");
}

TObject* GetObjectProp(TObject* Instance, const TPropInfo* Prop) {
    const TPropInfo& P = Checked(Prop);
    if (!P.GetObj) NotAccessible(P, "read as an object");
    return P.GetObj(Instance);
}

void SetObjectProp(TObject* Instance, const TPropInfo* Prop, TObject* Value) {
    const TPropInfo& P = Checked(Prop);
    if (!P.SetObj) NotAccessible(P, "written as an object");
    P.SetObj(Instance, Value);
}

bool IsStoredProp(TObject* Instance, const TPropInfo* Prop) {
    const TPropInfo& P = Checked(Prop);
    // A stored method takes precedence over the constant, even when NotStored was also applied.
    return P.StoredFn ? P.StoredFn(Instance) : P.StoredConst;
}

std::string GetEnumProp(TObject* Instance, const TPropInfo* Prop) {
    return GetEnumName(Checked(Prop).PropType, GetOrdProp(Instance, Prop));
}

void SetEnumProp(TObject* Instance, const TPropInfo* Prop, std::string_view Name) {
    // The name is resolved before anything is written, so an unknown one leaves the property
    // unchanged.
    int Value = GetEnumValue(Checked(Prop).PropType, Name);
    if (Value < 0)
        throw EPropertyConvertError("Invalid enumeration name: " + std::string(Name));
    SetOrdProp(Instance, Prop, Value);
}

std::string SetToString(const TTypeInfo* SetType, uint32_t Bits, bool Brackets,
                        std::string_view Separator) {
    const TTypeInfo* Base = SetType ? SetType->CompType : nullptr;
    std::string Text;
    for (int I = 0; I < 32; ++I) {
        if (!(Bits & (uint32_t{1} << I))) continue;
        if (!Text.empty()) Text += Separator;
        Text += GetEnumName(Base, I);
    }
    return Brackets ? "[" + Text + "]" : Text;
}

uint32_t StringToSet(const TTypeInfo* SetType, std::string_view Text) {
    const TTypeInfo* Base = SetType ? SetType->CompType : nullptr;
    uint32_t Bits = 0;
    size_t I = 0;
    auto IsSeparator = [](char C) { return C == ',' || static_cast<unsigned char>(C) <= ' '; };
    while (I < Text.size() && static_cast<unsigned char>(Text[I]) <= ' ') ++I;
    if (I < Text.size() && Text[I] == '[') ++I;
    size_t End = Text.size();
    while (End > I && static_cast<unsigned char>(Text[End - 1]) <= ' ') --End;
    if (End > I && Text[End - 1] == ']') --End;
    while (I < End) {
        while (I < End && IsSeparator(Text[I])) ++I;
        size_t Start = I;
        while (I < End && !IsSeparator(Text[I])) ++I;
        // Only separators were left, as in "a, ", so there is no further name.
        if (Start == I) break;
        std::string_view Name = Text.substr(Start, I - Start);
        int Value = GetEnumValue(Base, Name);
        // The result has 32 bits, so a member with a value above 31 is refused like an unknown
        // name; shifting by 32 or more would be undefined.
        if (Value < 0 || Value > 31)
            throw EPropertyConvertError("Invalid property element: " + std::string(Name));
        // A name given twice sets the same bit again and changes nothing.
        Bits |= uint32_t{1} << Value;
    }
    return Bits;
}

}  // namespace lumo
