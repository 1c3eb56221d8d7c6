#!/usr/bin/env bash
# Starts each program as a shell does, from a working folder that holds a stand-in for every
# library the program and the libraries beside it need: none of them may be loaded from there.
# Usage: check_working_folder.sh <c compiler> <library folder> <program>...
set -euo pipefail
cc=$1 libdir=$(realpath "$2"); shift 2
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/fake.c" <<'C'
#include <unistd.h>
__attribute__((constructor)) static void loaded(void) {
    static const char text[] = "a library of the working folder was loaded\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(97);
}
C
"$cc" -shared -fPIC "$work/fake.c" -o "$work/fake.so"
mkdir "$work/cwd"
names=$(for f in "${programs[@]}" "$libdir"/*.so*; do readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; done | sort -u)
for name in $names; do cp "$work/fake.so" "$work/cwd/$name"; done
cd "$work/cwd"
unset LD_LIBRARY_PATH LD_PRELOAD
for program in "${programs[@]}"; do
  status=0
  output=$("$program" --help 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    echo "$program --help from a folder of stand-in libraries exited with $status:"
    echo "$output" | head -5
    exit 1
  fi
done
echo "$(echo "$names" | wc -w) stand-ins in the working folder, none loaded by $*"
