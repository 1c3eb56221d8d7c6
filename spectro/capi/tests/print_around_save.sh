#!/bin/sh
# Runs the printing host ($1) for each name of standard output, redirected to a file and into a
# pipe, and checks that "# BEFORE", the spectrum and "# AFTER" come out in that order.
host=$1
out=$(mktemp) || exit 2
trap 'rm -f "$out"' EXIT
failures=0
check() {
    # The marks once each, "# AFTER" last, and the spectrum's lines all between them.
    if ! awk '
        /^# BEFORE$/ { before = NR; marks++ }
        /^# AFTER$/ { after = NR; marks++ }
        END { exit !(marks == 2 && before >= 1 && after == NR && after - before > 10) }' "$out" ||
       head -n "$(grep -n '^# BEFORE$' "$out" | cut -d: -f1)" "$out" | grep -q '^\['; then
        echo "out of order: $1 ($(grep -n '^# ' "$out" | tr '\n' ' ') of $(wc -l < "$out") lines)"
        failures=$((failures + 1))
    fi
}
for target in /dev/stdout /proc/self/fd/1 /dev/fd/1; do
    "$host" "$target" > "$out" || { echo "$target to a file: exit $?"; failures=$((failures + 1)); }
    check "$target to a file"
    "$host" "$target" | cat > "$out"
    check "$target into a pipe"
done
[ "$failures" = 0 ]
