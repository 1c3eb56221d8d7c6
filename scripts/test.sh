#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
# Sanitized (ASan + UBSan) when CI=true or SANITIZE=1; the sanitized build compiles each test file
# alone (STATION_UNITY_TESTS=OFF), so that both ways of building the tests keep compiling, and
# leaves out the benchmarks, which no test runs and the plain build compiles. JOBS sets the
# parallel jobs of the build and of the tests (the core count by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --tests
sanitize=OFF
if [ "${CI:-}" = "true" ] || [ "${SANITIZE:-}" = "1" ]; then sanitize=ON; fi
build="${BUILD_DIR:-$root/build/test-$( [ $sanitize = ON ] && echo asan || echo plain )}"
jobs="${JOBS:-$(nproc)}"
# The plain build compiles the code of run.sh's build (-O2) without its debug information: the
# same code, a quarter less compile time. Sanitized builds use -O1 -g1: much faster to compile,
# still fast enough to test, line numbers kept.
opt="-O2 -DNDEBUG"
[ $sanitize = ON ] && opt="-O1 -g1 -DNDEBUG"
flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt")
unity=ON
bench=ON
[ $sanitize = ON ] && unity=OFF && bench=OFF
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTATION_SANITIZE=$sanitize -DSTATION_WERROR=ON \
  -DSTATION_UNITY_TESTS=$unity -DSTATION_BENCH=$bench "${flags[@]}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
