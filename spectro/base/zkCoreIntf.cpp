/*
 * Finds the object behind an interface by asking it for IGetObject, and keeps the observers of a
 * subject in a list where a repeated attach and the detach of an unknown observer change nothing.
 */
#include "base/zkCoreIntf.h"

#include <algorithm>

namespace lumo {

TObject* GetObjFromIntf(IInterface* Intf) {
    TIntf<IGetObject> Getter = Supports<IGetObject>(Intf);
    return Getter ? Getter->Get_Object() : nullptr;
}

void TObserverList::Attach(const TIntf<INotifyObserver>& Observer) {
    if (Observer && !Contains(Observer)) Items_.push_back(Observer);
}

void TObserverList::Detach(const TIntf<INotifyObserver>& Observer) {
    auto It = std::find(Items_.begin(), Items_.end(), Observer);
    if (It != Items_.end()) Items_.erase(It);
}

bool TObserverList::Contains(const TIntf<INotifyObserver>& Observer) const {
    return std::find(Items_.begin(), Items_.end(), Observer) != Items_.end();
}

}  // namespace lumo
