#!/usr/bin/env bash
# Configures the tree with tests and benchmarks off and GoogleTest, Google Benchmark and
# nlohmann::json hidden, then builds a few of the deliverables: none of them may need those.
# Usage: check_minimal_build.sh <source dir> <scratch build dir> <generator> <c++ compiler> <c compiler> <targets...>
set -euo pipefail
src=$1 build=$2 generator=$3 cxx=$4 cc=$5; shift 5
rm -rf "$build"
cmake -S "$src" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O0 \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DBUILD_TESTING=OFF -DSTATION_BENCH=OFF -DSTATION_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON >/dev/null
cmake --build "$build" --target "$@"
rm -rf "$build"
echo "built without the test packages: $*"
