#include "base/zkCoreIntf.h"

namespace lumo {

TObject* GetObjFromIntf(IInterface* Intf) {
    TIntf<IGetObject> Getter = Supports<IGetObject>(Intf);
    return Getter ? Getter->Get_Object() : nullptr;
}

}  // namespace lumo
