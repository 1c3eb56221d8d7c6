// umockdev reaches a process through its preload library: the harness and the programs it
// starts run under it.
#pragma once

namespace sim::usbdevfs {

// Runs this program again, with the same arguments, under umockdev's preload unless it runs
// under it already; returns once it does. The sanitizers are told to accept the preload ahead
// of their runtime. Raises std::runtime_error when the program cannot be run again.
void RunUnderPreload(char** Argv);

// The preload library's path.
const char* PreloadLibrary();

}  // namespace sim::usbdevfs
