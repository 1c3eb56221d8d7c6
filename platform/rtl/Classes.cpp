/*
 * Implements the class descriptors, property lookup along the parent chain, assignment between
 * persistent objects and the registry that maps class names to descriptors. A descriptor's address
 * is the identity of its class: InheritsFrom and the registry compare pointers, not names. An
 * object reaches its descriptor through ClassType, and from there its properties.
 */
#include "rtl/Classes.h"

#include <algorithm>
#include <map>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Text.h"

namespace lumo {

bool TClass::InheritsFrom(const TClass* Ancestor) const {
    for (const TClass* C = this; C; C = C->ClassParent())
        if (C == Ancestor) return true;
    return false;
}

TPropList TClass::Props() const {
    TPropList List = Parent_ ? Parent_->Props() : TPropList{};
    for (const TPropInfo& P : OwnProps_) {
        auto Same = [&](const TPropInfo* Q) { return SameText(Q->Name, P.Name); };
        // A property published again takes over the parent's slot, so its position in the list
        // stays. The entries point into the descriptors' own vectors and are valid while those
        // live.
        if (auto It = std::find_if(List.begin(), List.end(), Same); It != List.end())
            *It = &P;
        else
            List.push_back(&P);
    }
    return List;
}

const TPropInfo* TClass::FindProp(std::string_view Name) const {
    // The search starts at the most derived class, so a property published again hides the
    // parent's.
    for (const TClass* C = this; C; C = C->ClassParent())
        for (const TPropInfo& P : C->OwnProps_)
            if (SameText(P.Name, Name)) return &P;
    return nullptr;
}

const TClass* TObject::StaticClass() {
    static const TClass Class("TObject", nullptr);
    return &Class;
}

const TClass* TPersistent::StaticClass() {
    // Asking for the parent's descriptor here builds it first, whatever the order in which classes
    // are used.
    static const TClass Class("TPersistent", TObject::StaticClass());
    return &Class;
}

void TPersistent::Assign(TPersistent* Source) {
    if (Source)
        Source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
    const std::string SourceName = Source ? Source->ClassName() : "nil";
    throw EConvertError(Format("Cannot assign a %s to a %s", {SourceName, ClassName()}));
}

const TClass* TInterfacedPersistent::StaticClass() {
    static const TClass Class("TInterfacedPersistent", TPersistent::StaticClass());
    return &Class;
}

void* TInterfacedPersistent::QueryInterface(const TGUID& IID) {
    // The cast matters because the result is a void pointer: it must point at the IInterface part,
    // not the start of the object.
    if (IID == IInterface::IID) return static_cast<IInterface*>(this);
    return nullptr;
}

namespace {

struct LessText {
    using is_transparent = void;
    bool operator()(std::string_view A, std::string_view B) const { return CompareText(A, B) < 0; }
};

// A local static exists from the first call on, so classes can register during static
// initialization.
std::map<std::string, const TClass*, LessText>& Registry() {
    static std::map<std::string, const TClass*, LessText> Classes;
    return Classes;
}

}  // namespace

void RegisterClass(const TClass* Class) {
    auto [It, Added] = Registry().emplace(Class->ClassName(), Class);
    if (!Added && It->second != Class)
        throw EFilerError(Format("A class named %s already exists", {Class->ClassName()}));
}

void UnRegisterClass(const TClass* Class) {
    auto It = Registry().find(Class->ClassName());
    // The pointer check keeps a class from removing another one registered under the same name.
    if (It != Registry().end() && It->second == Class) Registry().erase(It);
}

const TClass* GetClass(std::string_view ClassName) {
    auto It = Registry().find(ClassName);
    return It == Registry().end() ? nullptr : It->second;
}

const TClass* FindClass(std::string_view ClassName) {
    if (const TClass* Class = GetClass(ClassName)) return Class;
    throw EClassNotFound(Format("Class %s not found", {ClassName}));
}

const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name) {
    return Instance ? Instance->ClassType()->FindProp(Name) : nullptr;
}

const TPropInfo* GetPropInfo(const TClass* Class, std::string_view Name) {
    return Class ? Class->FindProp(Name) : nullptr;
}

}  // namespace lumo
