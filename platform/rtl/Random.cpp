/*
 * Draws uniform random numbers from a 32-bit state, or from a replacement function while one is
 * set. Both Random overloads ask the seam first and step the shared seed only when it holds no
 * function, so a replacement leaves the seed untouched.
 */
#include "rtl/Random.h"

#include <atomic>
#include <cmath>

#include "seam/Seam.h"

namespace lumo {

namespace {

station::Seam<RandomFunction>& GeneratorSeam() {
    // The spectrometer library's unload may still read or restore it at process exit.
    static station::NeverDestroyed<station::Seam<RandomFunction>> S;
    return S.Get();
}

std::atomic<uint32_t> Seed{0};

// One step of the linear congruential generator (multiplier 134775813, increment 1, mod 2^32).
uint32_t NextState() {
    uint32_t Old = Seed.load(std::memory_order_relaxed);
    uint32_t Next;
    // A failed exchange reloads Old, so Next is computed again and concurrent callers each take
    // their own step.
    do {
        Next = Old * 134775813u + 1u;
    } while (!Seed.compare_exchange_weak(Old, Next, std::memory_order_relaxed));
    return Next;
}

}  // namespace

double Random() {
    if (const RandomFunction Fn = GeneratorSeam().Get()) return Fn();
    return static_cast<double>(NextState()) * (1.0 / 4294967296.0);
}

int32_t Random(int32_t N) {
    if (N <= 0) return 0;
    if (const RandomFunction Fn = GeneratorSeam().Get()) {
        const double R = std::floor(Fn() * N);
        // Written as a negation so that NaN gives 0 as well.
        if (!(R >= 0)) return 0;
        return R >= N ? N - 1 : static_cast<int32_t>(R);
    }
    // The high half of the 64-bit product is floor(state * N / 2^32): state 2^31 with N = 10 gives
    // 5.
    return static_cast<int32_t>((static_cast<uint64_t>(NextState()) * static_cast<uint32_t>(N)) >> 32);
}

uint32_t RandSeed() { return Seed.load(std::memory_order_relaxed); }
void SetRandSeed(uint32_t Value) { Seed.store(Value, std::memory_order_relaxed); }

RandomFunction SetRandomGenerator(RandomFunction Fn) { return GeneratorSeam().Set(std::move(Fn)); }

}  // namespace lumo
