#pragma once
// Classes as values: every class of the run-time has a descriptor (TClass) with its Pascal
// class name and its parent's descriptor; objects tell their class through ClassType. The class
// registry finds descriptors by name (the object stream recreates objects from stored class
// names). TPersistent adds Assign/AssignTo; TInterfacedPersistent answers interfaces without
// reference counting, so an interface reference to it never frees it.

#include <string>
#include <string_view>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Interfaces.h"
#include "rtl/TypInfo.h"

namespace lumo {

class TClass {
public:
    // OwnProps: the properties the class publishes itself, new ones and ones it publishes again.
    TClass(std::string Name, const TClass* Parent, std::vector<TPropInfo> OwnProps = {})
        : Name_(std::move(Name)), Parent_(Parent), OwnProps_(std::move(OwnProps)) {}
    virtual ~TClass() = default;
    TClass(const TClass&) = delete;
    TClass& operator=(const TClass&) = delete;

    const std::string& ClassName() const { return Name_; }
    const TClass* ClassParent() const { return Parent_; }
    // True for this class and every class derived from Ancestor.
    bool InheritsFrom(const TClass* Ancestor) const;

    const std::vector<TPropInfo>& OwnProps() const { return OwnProps_; }
    // All published properties: the parent's, each one published again here replacing the
    // parent's in its place, then the class's new ones in declaration order.
    TPropList Props() const;
    // By name, letter case ignored; nil when the class publishes no such property.
    const TPropInfo* FindProp(std::string_view Name) const;

private:
    std::string Name_;
    const TClass* Parent_;
    std::vector<TPropInfo> OwnProps_;
};

class TObject {
public:
    virtual ~TObject() = default;

    static const TClass* StaticClass();
    virtual const TClass* ClassType() const { return StaticClass(); }
    const std::string& ClassName() const { return ClassType()->ClassName(); }
    bool InheritsFrom(const TClass* Ancestor) const { return ClassType()->InheritsFrom(Ancestor); }

    // Runs once the outermost constructor is done (objects made by factories call it).
    virtual void AfterConstruction() {}
    // Frees the object; classes with a destruction sequence of their own override it.
    virtual void Free() noexcept { delete this; }
};

// Frees Obj (when given) and sets the variable to nil first.
template <class T>
void FreeAndNil(T*& Obj) noexcept {
    if (T* P = Obj) {
        Obj = nullptr;
        P->Free();
    }
}

class TPersistent : public TObject {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    // Copies Source into this object: Source's AssignTo decides; nil and unknown sources raise
    // the conversion error "Cannot assign a %s to a %s".
    virtual void Assign(TPersistent* Source);
    // The name that identifies the object in texts: its class name unless a subclass knows
    // better (a component gives its name).
    virtual std::string GetNamePath() const { return ClassName(); }

protected:
    virtual void AssignTo(TPersistent* Dest);
    [[noreturn]] void AssignError(const TPersistent* Source) const;
};

class TInterfacedPersistent : public TPersistent, public virtual IInterface {
public:
    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    void* QueryInterface(const TGUID& IID) override;
    int32_t _AddRef() override { return -1; }
    int32_t _Release() override { return -1; }
};

// A class name that the registry does not know.
class EClassNotFound : public EFilerError {
public:
    using EFilerError::EFilerError;
};

// The process-wide class registry. Registering a class twice is harmless; registering another
// class under a taken name raises the filer error "A class named %s already exists".
void RegisterClass(const TClass* Class);
void UnRegisterClass(const TClass* Class);
// The registered class of that name (letter case ignored), or nil.
const TClass* GetClass(std::string_view ClassName);
// As GetClass, but an unknown name raises the class-not-found error "Class %s not found".
const TClass* FindClass(std::string_view ClassName);

// A published property of the object's or the class's by name (letter case ignored); nil when
// there is none or no object or class is given.
const TPropInfo* GetPropInfo(const TObject* Instance, std::string_view Name);
const TPropInfo* GetPropInfo(const TClass* Class, std::string_view Name);

}  // namespace lumo
