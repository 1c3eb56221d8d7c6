#!/usr/bin/env bash
# Builds what the station's main job needs and runs it against simulated devices: the host
# program runs the DisplayPort plug-in's default flow on both sites of the simulated station,
# then lumo-station drives the spectrometer library on the demo device and the two simulated USB
# spectrometers of hosts/lumo-station/station-devices.ini. Extra arguments go to the DisplayPort
# host (for example --devices 3, or --log-dir DIR; the logs go to $BUILD_DIR/dp-logs otherwise,
# a folder of the user's own where the host's default is shared by every user of the machine).
# The DisplayPort host writes the system log (the simulated transports' traffic) beside its CSV
# log and prints both paths; --verbose keeps the system log on the console.
# lumo-station writes into $BUILD_DIR/lumo-out and prints where its output and log went. JOBS sets
# the parallel jobs of the build (the core count by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build/run}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The libraries, the plug-in bundle, the USB simulator and the two host programs; no tests, fuzz
# targets or benchmarks.
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target velunta-host DisplayPortTests lumo-station LumoUsbSimShared
# The simulated fixture has no reply for one pattern check and the simulated console gives no
# EDID checksum, so the run ends with 3 (a test failed); any other code stops here.
# A --log-dir among the arguments comes later and holds.
status=0
"$build/bin/velunta-host" --virtual-clock --instruments "$build/hosts/velunta/TesterConfig_sim.csv" \
  --log-dir "$build/dp-logs" "$@" "$build/lib/DisplayPortTests.bundle" || status=$?
if [ "$status" -ne 3 ]; then
  echo "run.sh: velunta-host exited with $status; the simulated station ends with 3" >&2
  exit 1
fi
echo
station="$build/hosts/lumo-station"
LUMO4_USB_BACKEND=sim LUMO4_SIM_DEVICES="$station/station-devices.ini" \
  "$build/bin/lumo-station" --out "$build/lumo-out"
