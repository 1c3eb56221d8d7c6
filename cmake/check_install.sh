#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lies there, then builds and runs a
# small program against the installed headers and libKivo.so.
# Usage: check_install.sh <build dir> <c++ compiler> [compiler flags...]
set -euo pipefail
build=$1 cxx=$2; shift 2
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libKivo.so lib/libVelunta.so lib/libWirrel.so lib/libRovanta.so lib/libStationFoundation.so lib/libSystemLog.so \
         lib/DisplayPortTests.bundle/Contents/MacOS/DisplayPortTests \
         lib/DisplayPortTests.bundle/Contents/Info.plist bin/velunta-host \
         include/Kivo-Values/Kivo.h include/framework/VLTestSuite.h include/uart/UARTMgr.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
links=$(find "$prefix" -type l)
[ -z "$links" ] || { echo "symbolic links installed:"; echo "$links"; exit 1; }
"$cxx" -std=c++20 "$@" -I"$prefix/include" "$here/installed_kivo_user.cpp" -o "$prefix/kivo_user" \
  -L"$prefix/lib" -lKivo -Wl,-rpath,"$prefix/lib"
"$prefix/kivo_user"
echo "installed and used"
