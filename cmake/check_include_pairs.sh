#!/usr/bin/env bash
# Fails when two units of spectro/ or platform/ include each other (a unit is a header and its
# sources of one name; tests are left out), so each unit can be read and tested below the other.
# Usage: check_include_pairs.sh <source root>
set -euo pipefail
cd "$1"
find spectro platform -path '*/tests' -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print |
  while read -r file; do
    unit=${file%.*}
    { grep -oE '^\s*#\s*include\s*"[^"]+"' "$file" || true; } | sed -E 's/.*"([^"]+)"/\1/' |
      while read -r inc; do echo "$unit ${inc%.*}"; done
  done |
  awk '
    { units[$1] = 1; edge[NR] = $0 }
    END {
      # An include "dir/name.h" names the unit whose path ends in /dir/name.
      for (i in edge) {
        split(edge[i], e, " ")
        for (u in units)
          if (u != e[1] && substr(u, length(u) - length(e[2])) == "/" e[2]) dep[e[1] SUBSEP u] = 1
      }
      bad = 0
      for (k in dep) {
        split(k, p, SUBSEP)
        if ((p[2] SUBSEP p[1]) in dep && p[1] < p[2]) { print "units including each other: " p[1] " <-> " p[2]; bad = 1 }
      }
      if (bad) exit 1
      print "no two units of spectro/ and platform/ include each other"
    }'
