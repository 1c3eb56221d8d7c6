#!/usr/bin/env bash
# Fails when a source includes a project header by its bare name ("Error.h") instead of with its
# folder ("foundation/Error.h"). Usage: check_includes.sh <source root>
set -euo pipefail
root=$1
bare=$(cd "$root" && find . \( -path ./build -o -path './build-*' -o -path ./.git \) -prune -o \
         -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print0 |
       xargs -0 grep -nE '^\s*#\s*include\s*"[^/"]+"' || true)
if [ -n "$bare" ]; then
  echo "headers included without their folder:"; echo "$bare"; exit 1
fi
echo "every project header is included with its folder"
