#pragma once
// The subject/observer interfaces shared by the data nodes and the debug controller.

#include <vector>

#include "rtl/Classes.h"
#include "rtl/Interfaces.h"

namespace lumo {

class IGetObject : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{D77D442A-E32C-4D28-A8FE-F7FC2544FC51}");
    // The object behind the interface.
    virtual TObject* Get_Object() = 0;
};

class INotifyObserver;
class INotifyInfo;

class INotifySubject : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{12A17DDF-5E5C-4962-BDA4-3E9476F8A85D}");
    virtual void AttachObserver(const TIntf<INotifyObserver>& Observer) = 0;
    virtual void DetachObserver(const TIntf<INotifyObserver>& Observer) = 0;
    virtual void NotifyObservers(const TIntf<INotifyInfo>& Info) = 0;
    virtual bool HasObservers() const = 0;
    virtual bool Updating() const = 0;
};

class INotifyInfo : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{5289F38D-3A94-4F2C-BE7A-FAA1A7327611}");
    virtual TIntf<INotifySubject> Get_Subject() = 0;
    // Whether the info supports the interface IID.
    virtual bool Contains(const TGUID& IID) = 0;
};

class INotifyObserver : public virtual IInterface {
public:
    static constexpr TGUID IID = TGUID::Parse("{025941CC-250E-43DA-88F3-F4F32082C8AE}");
    // Whether the observer wants infos while its subject is in an update bracket.
    virtual bool Get_ObserveWhileUpdating() = 0;
    virtual void Observing(const TIntf<INotifyInfo>& Info) = 0;
};

// The observers attached to a subject: each one once, in the order they were attached.
class TObserverList {
public:
    // Adds Observer unless it is nil or already attached.
    void Attach(const TIntf<INotifyObserver>& Observer);
    void Detach(const TIntf<INotifyObserver>& Observer);
    bool Contains(const TIntf<INotifyObserver>& Observer) const;
    bool Empty() const { return Items_.empty(); }
    size_t Size() const { return Items_.size(); }
    const TIntf<INotifyObserver>& operator[](size_t Index) const { return Items_[Index]; }
    // A copy, for delivering while observers detach.
    std::vector<TIntf<INotifyObserver>> Snapshot() const { return Items_; }

private:
    std::vector<TIntf<INotifyObserver>> Items_;
};

// The object behind any interface that supports IGetObject, otherwise nil.
TObject* GetObjFromIntf(IInterface* Intf);
template <class I>
TObject* GetObjFromIntf(const TIntf<I>& Intf) {
    return GetObjFromIntf(static_cast<IInterface*>(Intf.get()));
}

}  // namespace lumo
