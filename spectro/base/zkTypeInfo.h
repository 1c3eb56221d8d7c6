// Published properties as texts: values to and from text, property lists from a base class
// down, and default detection.
#pragma once

#include <string>

#include "rtl/Classes.h"
#include "rtl/TypInfo.h"

namespace lumo {

// The properties that BaseClass and the classes between it and AClass publish (those the
// parent of BaseClass does not publish as the same record), of the kinds in Kinds (every kind
// when Kinds is empty), in AClass's property order. Returns their number.
int GetPropListEx(const TClass* AClass, const TClass* BaseClass, TTypeKinds Kinds, TPropList& List);

// Sets the property from Text by its kind. Raises EReadError "Error reading %s. Invalid value
// "%s"" for an integer text that is no number (nor a known identifier) or outside the type, and
// for a name that is no member of an enumeration; the conversion error for a bad float or
// 64-bit text. The property keeps its value on every failure.
void PutPropValue(TObject* Instance, const TPropInfo* Prop, const std::string& Value);

// The property's value as text; the result says whether it differs from its default and so
// should be stored. Never raises.
bool PropValueToString(TObject* Instance, const TPropInfo* Prop, std::string& Text);
std::string PropValueToString(TObject* Instance, const TPropInfo* Prop);
std::string PropValueToString(TObject* Instance, const TPropList& Props, int Index);

// Whether the property holds its default, so that a writer may skip it.
bool IsDefaultPropertyValue(TObject* Instance, const TPropInfo* Prop);

}  // namespace lumo
