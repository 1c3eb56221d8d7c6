/*
 * Holds the names of the TZkDataNotify values in enum order, so that a value indexes its own name.
 */
#include "base/zkDataObserverTypes.h"

namespace lumo {

const char* const ZkDataNotifyStrings[13] = {
    "dnInvalid",      "dnBeginUpdate",    "dnUpdated",           "dnUpdate",       "dnDelete",
    "dnChangeStruct", "dnUnitChanged",    "dnOwnerChanged",      "dnAliasChanged", "dnNameChanged",
    "dnSilentEndUpdate", "dnDescriptionChanged", "dnAliasChanging",
};

}  // namespace lumo
