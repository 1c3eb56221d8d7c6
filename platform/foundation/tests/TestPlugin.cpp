// A plug-in image for the bundle tests: registers two classes into its own registry.
#include "foundation/Class.h"

namespace {

class PluginClass : public foundation::Class {
public:
    using foundation::Class::Class;
};

}  // namespace

FOUNDATION_REGISTER_CLASS(PluginPrincipal, std::make_shared<PluginClass>("PluginPrincipal"));
FOUNDATION_REGISTER_CLASS(Shared, std::make_shared<PluginClass>("SharedName"));
