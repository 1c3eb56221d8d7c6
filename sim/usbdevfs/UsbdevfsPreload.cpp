/*
 * Restarts the running program with umockdev's library at the head of LD_PRELOAD; in the restarted
 * process that entry is found and the call returns, which prevents an endless loop.
 */
#include "sim/usbdevfs/UsbdevfsPreload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace sim::usbdevfs {

const char* PreloadLibrary() { return UMOCKDEV_PRELOAD; }

void RunUnderPreload(char** Argv) {
    const char* Preload = std::getenv("LD_PRELOAD");
    if (Preload && std::strstr(Preload, PreloadLibrary())) return;
    const std::string Libraries = std::string(PreloadLibrary()) + (Preload && *Preload ? std::string(" ") + Preload : "");
    setenv("LD_PRELOAD", Libraries.c_str(), 1);
    // The preload comes before the sanitizer's runtime in the list of libraries.
    const char* Asan = std::getenv("ASAN_OPTIONS");
    const std::string Options = std::string(Asan && *Asan ? std::string(Asan) + ":" : "") + "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", Options.c_str(), 1);
    execv("/proc/self/exe", Argv);
    // Reached just when execv failed, as a successful one does not return. Both environment
    // variables stay changed in that case.
    throw std::runtime_error(std::string("cannot run again under ") + PreloadLibrary() + ": " + std::strerror(errno));
}

}  // namespace sim::usbdevfs
