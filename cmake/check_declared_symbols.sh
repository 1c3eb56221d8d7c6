#!/usr/bin/env bash
# The declared-symbols check on a fixture: a library that exports part of what its header
# declares. The generated program must refer to exactly what needs the library, and linking it
# must fail on exactly what the library does not export.
# Usage: check_declared_symbols.sh <c++ compiler> <c compiler>
set -euo pipefail
cxx=$1 cc=$2
here=$(cd "$(dirname "$0")" && pwd)
fixture="$here/declared_symbols_fixture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cxx" -std=c++20 -shared -fPIC -fvisibility=hidden -w -I"$fixture/include" "$fixture/Fixture.cpp" \
  -o "$work/libfixture.so"
"$here/declared_symbols.py" "$fixture/include" c++ "$work/refs.c" fixture/Fixture.h

referred=$(grep -o '__asm__("[^"]*")' "$work/refs.c" | sed 's/__asm__("\(.*\)")/\1/' |
  c++filt | sort)
expected="fixture::Hidden::count
fixture::Hidden::keyed()
fixture::Shown::Shown()
fixture::Shown::count
fixture::Shown::~Shown()
fixture::exported(int)
fixture::hidden(int)
fixture_c
typeinfo for fixture::Hidden
typeinfo for fixture::Shown
vtable for fixture::Hidden
vtable for fixture::Shown"
if [ "$referred" != "$expected" ]; then
  echo "referred to (< expected, > generated):"
  diff <(echo "$expected") <(echo "$referred") || true
  exit 1
fi

if "$cc" "$work/refs.c" -o "$work/refs" -L"$work" -lfixture 2>"$work/link.txt"; then
  echo "linked although the library hides part of what its header declares"
  exit 1
fi
undefined=$(grep -o "undefined reference to \`[^']*'" "$work/link.txt" |
  sed "s/undefined reference to \`\(.*\)'/\1/" | sort -u)
expected="fixture::Hidden::count
fixture::Hidden::keyed()
fixture::hidden(int)
typeinfo for fixture::Hidden
vtable for fixture::Hidden"
if [ "$undefined" != "$expected" ]; then
  echo "undefined at link (< expected, > reported):"
  diff <(echo "$expected") <(echo "$undefined") || true
  exit 1
fi
echo "declared symbols found; the hidden ones fail the link"
