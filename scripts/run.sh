#!/usr/bin/env bash
# Builds the station software and runs its main job: the host program runs the DisplayPort
# plug-in's default flow on both sites of the simulated station. Extra arguments go to the host
# (for example --devices 3, or --log-dir DIR; the log goes to /tmp/Displayport/logs otherwise).
# The host writes the system log (the simulated transports' traffic) beside its CSV log and prints
# both paths; --verbose keeps the system log on the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build/run}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
host="$build/hosts/velunta"
exec "$host/velunta-host" --virtual-clock --instruments "$host/TesterConfig_sim.csv" "$@" \
  "$build/DisplayPortTests.bundle"
