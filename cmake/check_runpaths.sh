#!/usr/bin/env bash
# Fails when an ELF file has a run path (RUNPATH or RPATH) entry that is empty or relative other
# than from $ORIGIN: the loader reads such an entry from the working folder, so a library lying
# there would be loaded in place of the one the program was built with.
# Usage: check_runpaths.sh <folder>          every ELF file under the folder (an install)
#        check_runpaths.sh --list <file>     the files the list names, one a line, that exist
set -euo pipefail
files=()
if [ "$1" = --list ]; then
  while IFS= read -r f; do [ -f "$f" ] && files+=("$f"); done < "$2"
else
  mapfile -d '' files < <(find "$1" -type f -print0)
fi
[ "${#files[@]}" -gt 0 ] || { echo "no file to check"; exit 1; }
# One readelf for all: it heads each file's part with "File: <name>" (not when given one file),
# and fails on the files that are not ELF.
{ readelf -d "${files[@]}" 2>/dev/null || true; } | awk -v only="${files[0]}" '
  BEGIN { file = only }
  /^File: / { file = substr($0, 7) }
  /^Dynamic section at/ { dynamic++ }
  /\((RUNPATH|RPATH)\)/ {
    value = substr($0, index($0, "[") + 1); sub(/\]$/, "", value)
    n = split(value, entries, ":")
    if (n == 0) n = split(":", entries, ":")  # an empty run path: one empty entry
    for (i = 1; i <= n; i++)
      if (entries[i] !~ /^(\/|\$ORIGIN(\/|$)|\$\{ORIGIN\}(\/|$))/) {
        print file ": run path [" value "] has an empty or relative entry"; bad = 1; break
      }
  }
  END {
    if (dynamic == 0) { print "no dynamically linked ELF file among them"; exit 1 }
    if (bad) exit 1
    print dynamic " dynamically linked ELF files: every run path entry absolute or from $ORIGIN"
  }'
