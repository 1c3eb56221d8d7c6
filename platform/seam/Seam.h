// A replaceable process-wide service: the current implementation, a setter returning the previous
// one, and a scoped override that puts the previous one back on every exit. Header-only: each
// shared library that includes it keeps its own instances.
#pragma once

#include <mutex>
#include <new>
#include <utility>

namespace station {

template <class Impl>
class Seam {
public:
    // A copy of the current implementation (empty when the default is in use).
    Impl Get() const {
        std::lock_guard Lock(Mutex);
        return Current;
    }
    // Installs Next (an empty value restores the default); returns the previous one.
    Impl Set(Impl Next) {
        std::lock_guard Lock(Mutex);
        return std::exchange(Current, std::move(Next));
    }

private:
    mutable std::mutex Mutex;
    Impl Current{};
};

// Storage for a process-wide object that static destruction never destroys. A shared library's
// unload can run at process exit after the static objects made since its start-up are gone, and a
// seam it restores there must still be alive. The storage is the object itself, not the heap, so
// unloading the image leaks nothing as long as what the object holds is released by then.
template <class T>
class NeverDestroyed {
public:
    NeverDestroyed() { new (Storage) T(); }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    T& Get() { return *std::launder(reinterpret_cast<T*>(Storage)); }

private:
    alignas(T) unsigned char Storage[sizeof(T)];
};

// Installs an implementation for the lifetime of the scope through a setter of the seam's shape
// (Impl Set(Impl)), and puts the previous one back however the scope ends.
template <class Impl>
class ScopedOverride {
public:
    using Setter = Impl (*)(Impl);
    ScopedOverride(Setter SetFn, Impl Next) : SetFn(SetFn), Previous(SetFn(std::move(Next))) {}
    ~ScopedOverride() { SetFn(std::move(Previous)); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Setter SetFn;
    Impl Previous;
};

}  // namespace station
