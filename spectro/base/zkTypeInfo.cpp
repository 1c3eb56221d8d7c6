/*
 * Converts published properties to and from text, branching on the type kind. PutPropValue parses
 * and checks the text before it calls a setter, so refused text leaves the property alone.
 * PropValueToString goes the other way and also says whether the value is worth storing; its two
 * shorter overloads return just the text. IsDefaultPropertyValue judges defaults by rules of its
 * own. The reading functions turn exceptions into a plain result, while PutPropValue lets them
 * out.
 */
#include "base/zkTypeInfo.h"

#include <algorithm>

#include "rtl/Components.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/NumberText.h"
#include "rtl/Separators.h"
#include "base/zkSysUtils.h"

namespace lumo {

namespace {

bool IsTextKind(TTypeKind Kind) {
    return tkStrings.Contains(Kind) || Kind == TTypeKind::tkChar || Kind == TTypeKind::tkWChar;
}

bool IsEnumKind(TTypeKind Kind) {
    // Booleans are the enumeration (False, True).
    return Kind == TTypeKind::tkEnumeration || Kind == TTypeKind::tkBool;
}

[[noreturn]] void InvalidValue(const TPropInfo* Prop, const std::string& Value) {
    throw EReadError(Format("Error reading %s. Invalid value \"%s\"", {Prop->Name, Value}));
}

// V is wider than the ranges, so the limits compare without wrapping: for otUByte 255 passes, 256
// and -1 do not.
bool InOrdRange(TOrdType Ord, int64_t V) {
    switch (Ord) {
        case TOrdType::otSByte: return V >= INT8_MIN && V <= INT8_MAX;
        case TOrdType::otUByte: return V >= 0 && V <= UINT8_MAX;
        case TOrdType::otSWord: return V >= INT16_MIN && V <= INT16_MAX;
        case TOrdType::otUWord: return V >= 0 && V <= UINT16_MAX;
        case TOrdType::otSLong: return V >= INT32_MIN && V <= INT32_MAX;
        case TOrdType::otULong: return V >= 0 && V <= UINT32_MAX;
    }
    return false;
}

// The text between the first "[" and the next bracket; empty without a "[".
std::string BracketedPart(const std::string& Text) {
    size_t Open = Text.find('[');
    if (Open == std::string::npos) return "";
    // Without a closing bracket the rest of the text counts: "[a,b]" and "[a,b" both give "a,b".
    size_t Close = Text.find_first_of("[]", Open + 1);
    return Text.substr(Open + 1, Close == std::string::npos ? std::string::npos : Close - Open - 1);
}

// NoDefault marks a property without a declared default; no value then counts as the default, not
// even one equal to the marker.
bool HasDeclaredDefault(const TPropInfo* Prop, int64_t Value) {
    return Prop->Default != NoDefault && Value == Prop->Default;
}

// The decimal separator is set to '.' for this conversion, so the text does not depend on the
// current setting.
std::string GeneralFloatText(Extended Value) {
    ScopedSeparators Point('.', ThousandSeparator());
    return FloatToStr(Value);
}

}  // namespace

int GetPropListEx(const TClass* AClass, const TClass* BaseClass, TTypeKinds Kinds, TPropList& List) {
    List.clear();
    if (!AClass) return 0;
    // Starting one class above BaseClass keeps BaseClass's own properties in the result. Without a
    // BaseClass, or with one that has no parent, nothing is held back.
    const TClass* Above = BaseClass ? BaseClass->ClassParent() : nullptr;
    TPropList Inherited = Above ? Above->Props() : TPropList{};
    for (const TPropInfo* P : AClass->Props()) {
        if (!Kinds.Empty() && !Kinds.Contains(P->Kind())) continue;
        // Compares record addresses, not names: a property that a descendant publishes again under
        // its own record is still listed.
        if (std::find(Inherited.begin(), Inherited.end(), P) != Inherited.end()) continue;
        List.push_back(P);
    }
    return static_cast<int>(List.size());
}

void PutPropValue(TObject* Instance, const TPropInfo* Prop, const std::string& Value) {
    if (!Instance || !Prop) return;
    // Kinds without a branch below, such as classes and methods, are left unset without an error.
    TTypeKind Kind = Prop->Kind();
    if (Kind == TTypeKind::tkInteger) {
        int64_t V;
        // A plain number wins; the identifier lookup for the type is tried only for other text.
        if (!TryStrToInt64(Value, V)) {
            TIdentToInt Ident = FindIdentToInt(Prop->PropType);
            if (!Ident || !Ident(Value, V)) InvalidValue(Prop, Value);
        }
        if (!InOrdRange(Prop->PropType->OrdType, V)) InvalidValue(Prop, Value);
        SetOrdProp(Instance, Prop, V);
    } else if (IsTextKind(Kind)) {
        SetStrProp(Instance, Prop, Value);
    } else if (IsEnumKind(Kind)) {
        int V = GetEnumValue(Prop->PropType, Value);
        if (V < 0) InvalidValue(Prop, Value);
        SetOrdProp(Instance, Prop, V);
    } else if (Kind == TTypeKind::tkFloat) {
        SetFloatProp(Instance, Prop, Str2Float(Value));
    } else if (Kind == TTypeKind::tkSet) {
        const TTypeInfo* Base = Prop->PropType->CompType;
        std::string Members = BracketedPart(Value);
        Members.erase(std::remove(Members.begin(), Members.end(), ' '), Members.end());
        uint32_t Bits = 0;
        size_t Start = 0;
        // Each pass takes the name up to the next comma. For "[a, c]" with a and c as members 0
        // and 2, Members is "a,c" and Bits ends as 1 + 4 = 5. At the last name Comma is the text
        // length, so Start passes it and the loop ends.
        while (Start <= Members.size()) {
            size_t Comma = Members.find(',', Start);
            if (Comma == std::string::npos) Comma = Members.size();
            int V = GetEnumValue(Base, std::string_view(Members).substr(Start, Comma - Start));
            // Unknown names are skipped without an error, unlike in an enumeration. The upper
            // bound keeps the shift within the 32-bit mask.
            if (V >= 0 && V < 32) Bits |= uint32_t{1} << V;
            Start = Comma + 1;
        }
        SetOrdProp(Instance, Prop, Bits);
    } else if (Kind == TTypeKind::tkInt64) {
        SetOrdProp(Instance, Prop, StrToInt64(Value));
    }
}

bool PropValueToString(TObject* Instance, const TPropInfo* Prop, std::string& Text) {
    Text.clear();
    if (!Instance || !Prop || !Prop->Readable()) return false;
    try {
        TTypeKind Kind = Prop->Kind();
        if (Kind == TTypeKind::tkInteger) {
            int64_t V = GetOrdProp(Instance, Prop);
            Text = IntToStr(V);
            // A known identifier replaces the digits; otherwise the number stays.
            if (TIntToIdent Ident = FindIntToIdent(Prop->PropType)) {
                std::string Name;
                if (Ident(V, Name)) Text = Name;
            }
            return !HasDeclaredDefault(Prop, V);
        }
        if (IsEnumKind(Kind)) {
            int64_t V = GetOrdProp(Instance, Prop);
            Text = GetEnumName(Prop->PropType, V);
            return !HasDeclaredDefault(Prop, V);
        }
        if (Kind == TTypeKind::tkFloat) {
            Extended V = GetFloatProp(Instance, Prop);
            Text = GeneralFloatText(V);
            // A declared default plays no part for floats; only zero goes unstored.
            return V != 0;
        }
        if (Kind == TTypeKind::tkSet) {
            int64_t V = GetOrdProp(Instance, Prop);
            Text = SetToString(Prop->PropType, static_cast<uint32_t>(V), true, ", ");
            return !HasDeclaredDefault(Prop, V);
        }
        if (IsTextKind(Kind)) {
            Text = GetStrProp(Instance, Prop);
            return !Text.empty();
        }
        if (Kind == TTypeKind::tkInt64) {
            int64_t V = GetOrdProp(Instance, Prop);
            Text = IntToStr(V);
            return V != 0;
        }
        if (Kind == TTypeKind::tkClass) {
            TObject* Obj = GetObjectProp(Instance, Prop);
            // A persistent object gives its name path, another object its class name, a null
            // reference an empty text. The result is true in each case, null included.
            if (auto* P = dynamic_cast<TPersistent*>(Obj)) Text = P->GetNamePath();
            else if (Obj) Text = Obj->ClassName();
            return true;
        }
        switch (Kind) {
            case TTypeKind::tkVariant: case TTypeKind::tkArray: case TTypeKind::tkRecord:
            case TTypeKind::tkInterface: case TTypeKind::tkDynArray:
                // These kinds get no real text here, yet the marker is reported as worth storing.
                Text = "??";
                return true;
            default:
                return false;
        }
    } catch (const std::exception&) {
        // A lookup may raise after Text was set, so it is cleared again.
        Text.clear();
        return false;
    }
}

std::string PropValueToString(TObject* Instance, const TPropInfo* Prop) {
    std::string Text;
    PropValueToString(Instance, Prop, Text);
    return Text;
}

std::string PropValueToString(TObject* Instance, const TPropList& Props, int Index) {
    if (Index < 0 || Index >= static_cast<int>(Props.size())) return "";
    return PropValueToString(Instance, Props[static_cast<size_t>(Index)]);
}

bool IsDefaultPropertyValue(TObject* Instance, const TPropInfo* Prop) {
    if (!Instance || !Prop || !Prop->Readable()) return true;
    TTypeKind Kind = Prop->Kind();
    try {
        if (!Prop->Writable()) {
            if (Kind != TTypeKind::tkClass) return true;
            // One read-only case goes on: an object that is a sub-component owned by Instance. It
            // then reaches the tkClass case and counts as not default.
            auto* Sub = dynamic_cast<TComponentBase*>(GetObjectProp(Instance, Prop));
            if (!Sub || !Sub->IsSubComponent() || Sub->Owner() != Instance) return true;
        }
        switch (Kind) {
            case TTypeKind::tkInteger: case TTypeKind::tkChar: case TTypeKind::tkWChar:
            case TTypeKind::tkEnumeration: case TTypeKind::tkBool: case TTypeKind::tkSet:
                // Characters are compared by ordinal with the declared default here, whereas
                // PropValueToString asks only whether their text is empty.
                return HasDeclaredDefault(Prop, GetOrdProp(Instance, Prop));
            case TTypeKind::tkFloat:
                return GetFloatProp(Instance, Prop) == 0;
            case TTypeKind::tkInt64:
                return GetOrdProp(Instance, Prop) == 0;
            case TTypeKind::tkMethod: case TTypeKind::tkVariant: case TTypeKind::tkInterface:
            case TTypeKind::tkClass:
                return false;
            default:
                // Characters were taken above, so IsTextKind picks out the string kinds here;
                // kinds without a case count as default.
                return IsTextKind(Kind) ? GetStrProp(Instance, Prop).empty() : true;
        }
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace lumo
