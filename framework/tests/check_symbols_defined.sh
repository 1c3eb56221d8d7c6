#!/usr/bin/env bash
# check_symbols_defined.sh <shared-object> <list>
# Every name of the list (one per line, "#" comments) must be a dynamic symbol the object defines,
# under exactly that (unmangled) name.
set -euo pipefail
lib=$1 list=$2
defined=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort -u)
missing=$(grep -v '^\s*#' "$list" | grep -v '^\s*$' | sort -u | comm -23 - <(echo "$defined"))
if [ -n "$missing" ]; then
  echo "$(basename "$lib") does not define:"
  echo "$missing"
  exit 1
fi
echo "$(basename "$lib") defines all $(grep -cv '^\s*\(#\|$\)' "$list") names of $(basename "$list")"
