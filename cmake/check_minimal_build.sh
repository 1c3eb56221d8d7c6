#!/usr/bin/env bash
# Configures the tree with tests and benchmarks off, GoogleTest, Google Benchmark and
# nlohmann::json hidden and libusb's development files hidden from pkg-config, then builds a few
# of the deliverables: none of them may need those. The configure must warn that the library is
# built without its libusb backend.
# Usage: check_minimal_build.sh <source dir> <scratch build dir> <generator> <c++ compiler> <c compiler> <targets...>
set -euo pipefail
src=$1 build=$2 generator=$3 cxx=$4 cc=$5; shift 5
rm -rf "$build" "$build.pc"
# Every pkg-config file of the machine but libusb's.
mkdir -p "$build.pc"
for dir in ${PKG_CONFIG_PATH:+${PKG_CONFIG_PATH//:/ }} $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
  for file in "$dir"/*.pc; do
    name=$(basename "$file")
    if [ -e "$file" ] && [ "$name" != libusb-1.0.pc ] && [ ! -e "$build.pc/$name" ]; then ln -s "$file" "$build.pc/$name"; fi
  done
done
PKG_CONFIG_LIBDIR="$build.pc" PKG_CONFIG_PATH= cmake -S "$src" -B "$build" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O0 \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" \
  -DBUILD_TESTING=OFF -DSTATION_BENCH=OFF -DSTATION_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
if ! tr -s ' \n' '  ' <"$build.log" | grep -q "libusb-1.0 development files not found"; then
  cat "$build.log"
  echo "no warning that libusb's development files are missing" >&2
  exit 1
fi
cmake --build "$build" --target "$@"
rm -rf "$build" "$build.pc" "$build.log"
echo "built without the test packages and libusb: $*"
