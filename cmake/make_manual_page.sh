#!/usr/bin/env bash
# Makes the manual page of a host program from its markdown manual, the one text of both.
# The manual's title heading becomes the page's title and its other headings move up a level
# (## NAME is the page's section NAME); lines in fenced code blocks stay as they are.
# Usage: make_manual_page.sh <lowdown> <manual.md> <section> <version> <page>
set -euo pipefail
lowdown=$1 manual=$2 section=$3 version=$4 page=$5
name=$(basename "$manual" .md)
mkdir -p "$(dirname "$page")"
awk 'NR == 1 && /^# / { next } /^```/ { fenced = !fenced } !fenced && /^##/ { sub(/^#/, "") } { print }' "$manual" |
  "$lowdown" -s -Tman -M "title=$name" -M "section=$section" -M "source=Station $version" \
    -M "volume=Station Manual" -o "$page.tmp"
mv "$page.tmp" "$page"
