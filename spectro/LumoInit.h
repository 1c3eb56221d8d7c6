#pragma once
// Start-up and shut-down of the spectrometer library: the units' initialisations run in one
// fixed order, and their finalisations in the reverse order. The shared object runs them when it
// is loaded and unloaded; tests run them from their fixtures.

namespace lumo {

// Runs every step's initialisation in start-up order. When a step raises, the steps done so far
// are finalised in reverse order and the exception passes on. Does nothing when the library is
// already initialised.
void InitializeLibrary();
// Runs the finalisations of the steps done, in reverse order. Never throws.
void FinalizeLibrary() noexcept;
bool LibraryInitialized();

}  // namespace lumo
