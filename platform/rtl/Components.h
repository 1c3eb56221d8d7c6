// The component base: a named object with an owner that frees the components it owns, tells
// interested components when one goes away, and a process-wide list of global components.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/Classes.h"

namespace lumo {

class EComponentError : public Exception {
public:
    using Exception::Exception;
};

enum class TOperation { opInsert, opRemove };

// Components are made by Create<T>(Owner, ...) and freed by Free(). Free runs the destruction
// sequence while the whole object still exists: the free-notification partners hear opRemove,
// the owned components are freed (last first), the owner removes this one; then the C++
// destructors run.
class TComponentBase : public TPersistent {
public:
    explicit TComponentBase(TComponentBase* AOwner);

    template <class T, class... Args>
    static T* Create(Args&&... A) {
        T* Obj = new T(std::forward<Args>(A)...);
        try {
            Obj->AfterConstruction();
        } catch (...) {
            Obj->Free();
            throw;
        }
        return Obj;
    }
    void Free() noexcept override;

    static const TClass* StaticClass();
    const TClass* ClassType() const override { return StaticClass(); }

    const std::string& Name() const { return FName; }
    // Raises EComponentError when another component of the same owner has the name already.
    virtual void SetName(const std::string& NewName);
    int64_t Tag() const { return FTag; }
    void SetTag(int64_t Value) { FTag = Value; }

    TComponentBase* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // nullptr outside 0 .. ComponentCount - 1.
    TComponentBase* Components(int Index) const;
    // The owned component of that name, compared without regard to case; nullptr for none or "".
    TComponentBase* FindComponent(const std::string& AName) const;
    void InsertComponent(TComponentBase* AComponent);
    void RemoveComponent(TComponentBase* AComponent);

    // AComponent hears opRemove when this component is freed, and this one when it is.
    void FreeNotification(TComponentBase* AComponent);
    void RemoveFreeNotification(TComponentBase* AComponent);

    // A component that belongs to its owner's published properties (written in place).
    bool IsSubComponent() const { return FSubComponent; }
    void SetSubComponent(bool Value) { FSubComponent = Value; }
    bool Destroying() const { return FDestroying; }

    std::string GetNamePath() const override { return FName; }

protected:
    ~TComponentBase() override;

    // Called on insertion and removal of owned components and for free notifications; the base
    // forgets a removed partner and passes the news to the owned components.
    virtual void Notification(TComponentBase* AComponent, TOperation Operation);

private:
    void RunDestruction();

    std::string FName;
    int64_t FTag = 0;
    TComponentBase* FOwner = nullptr;
    std::vector<TComponentBase*> FComponents;
    std::vector<TComponentBase*> FFreeNotifies;
    bool FSubComponent = false;
    bool FDestroying = false;
    bool FDestructionDone = false;
};

// Global components, found by name from references written as "Owner.Name".
void RegisterGlobalComponent(TComponentBase* Component);
void UnregisterGlobalComponent(TComponentBase* Component);
TComponentBase* FindGlobalComponent(const std::string& Name);

}  // namespace lumo
