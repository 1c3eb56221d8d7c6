// The folder of the host executable, replaceable in tests.
#pragma once

#include <string>

namespace lumo {

// The folder of /proc/self/exe with a trailing "/" (the override when one is set).
std::string HostExecutableFolder();
// Sets an override (an empty text restores the real folder); returns the previous override.
std::string SetHostExecutableFolder(std::string Folder);

}  // namespace lumo
