// Start-up and unload of libLUMO4.so; only the shared object compiles this source. Loading runs
// the library's initialisation, unloading its finalisation. Nothing unwinds out of either: a
// failed start-up is written to standard error and leaves the library uninitialised.
#include <exception>
#include <string>

#include "files/Files.h"
#include "devices/CommonTypes.h"
#include "spectro/LumoInit.h"

namespace {

// Destroyed before every static object made during start-up, both at unload and at process exit
// (where the loader's destructor below would only run after them).
struct TFinalizeAtExit {
    ~TFinalizeAtExit() { lumo::FinalizeLibrary(); }
};

__attribute__((constructor)) void LoadLibrary() noexcept {
    try {
        lumo::InitializeLibrary();
        lumo::HidePERAXFromDeviceList = true;
        static TFinalizeAtExit FinalizeAtExit;
    } catch (const std::exception& E) {
        (void)station::files::WriteStdErrLine(std::string("libLUMO4: start-up failed: ") + E.what());
    } catch (...) {
        (void)station::files::WriteStdErrLine("libLUMO4: start-up failed: unknown exception");
    }
}

__attribute__((destructor)) void UnloadLibrary() noexcept { lumo::FinalizeLibrary(); }

}  // namespace
