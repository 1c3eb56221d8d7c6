// The run-time's uniform random generator: a fixed default seed and its own integer-to-real
// conversion (no standard-library distributions, whose results differ between library versions),
// so runs repeat exactly. The generator can be replaced for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace lumo {

// A value in [0, 1).
double Random();
// A value in 0 .. N - 1 (0 when N <= 0).
int32_t Random(int32_t N);

// The seed of the default generator (0 at load).
uint32_t RandSeed();
void SetRandSeed(uint32_t Seed);

// Replaces the generator by one answering values in [0, 1) (an empty function restores the
// default); returns the previous one. Random(N) then gives floor(value * N), at most N - 1.
using RandomFunction = std::function<double()>;
RandomFunction SetRandomGenerator(RandomFunction Fn);

}  // namespace lumo
