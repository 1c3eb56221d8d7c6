#!/usr/bin/env bash
# check_exports.sh <shared-object> <expected-list>
# Compares the demangled names of the dynamic symbols the object defines with the list, ignoring
# the linker's and the sanitizers' own symbols and those of namespace std (which the compiler may emit
# as weak definitions depending on the optimisation level).
set -euo pipefail
lib=$1 expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' |
  grep -vE '^(_init|_fini|_edata|_end|__bss_start|__odr_asan.*|_*(asan|ubsan|tsan|lsan|sanitizer).*)$' |
  grep -vE '^_Z(T[ISVT])?(N|NK)?St' |
  c++filt | sort -u)
want=$(grep -v '^\s*#' "$expected" | grep -v '^\s*$' | sort -u)
if [ "$actual" != "$want" ]; then
  echo "exports of $lib differ from $expected (< expected, > actual):"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
echo "exports of $(basename "$lib"): $(echo "$actual" | wc -l) symbols as expected"
