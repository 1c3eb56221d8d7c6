#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks what lies there (the manual pages as man
# shows them, and every file an installed document points to), then builds and runs small
# programs against the prefix alone, each with only the flags pkg-config or the CMake package
# gives: first C++ programs against Kivo and Velunta and a C11 program that measures a demo
# device, through pkg-config and through a CMake project that finds the package; for each
# pkg-config file a generated program that refers to every function its public headers declare;
# then checks that the package refuses an unknown component, a higher major version and a prefix
# with a library missing; last removes what the install manifest lists. The libraries carry the
# project's version <version> (major.minor.patch).
# Usage: check_install.sh <build dir> <version> <c++ compiler> <c compiler> [sanitizer flags...]
set -euo pipefail
build=$1 version=$2 cxx=$3 cc=$4; shift 4
major=${version%%.*}
# The sanitizer flags the build was made with: its libraries are instrumented, and a program
# links them only with the sanitizer's run-time (a user's program would have to do the same).
# They are the only flags added to what pkg-config and the package give.
flags=("$@")
here=$(cd "$(dirname "$0")" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libraries="Kivo Velunta Wirrel Rovanta LUMO4 StationFoundation SystemLog"
for f in lib/libLumoUsbSim.so lib/DisplayPortTests.bundle/Contents/MacOS/DisplayPortTests \
         lib/DisplayPortTests.bundle/Contents/Info.plist bin/velunta-host \
         include/Kivo-Values/Kivo.h include/framework/VLTestSuite.h include/uart/UARTMgr.h \
         include/LUMO4.h include/capi/LUMO4.h \
         lib/pkgconfig/libLUMO4.pc lib/pkgconfig/libVelunta.pc lib/pkgconfig/libKivo.pc \
         lib/pkgconfig/libWirrel.pc lib/pkgconfig/libRovanta.pc \
         lib/cmake/Station/StationConfig.cmake lib/cmake/Station/StationConfigVersion.cmake \
         lib/udev/rules.d/60-lumo-usb.rules share/station/TesterConfig_sim.csv \
         share/station/station-devices.ini; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
cmp "$here/../platform/usb/60-lumo-usb.rules" "$prefix/lib/udev/rules.d/60-lumo-usb.rules"
docs="$prefix/share/doc/station"
for manual in velunta-host.md lumo-station.md devices-file.md; do
  cmp "$here/../docs/$manual" "$docs/$manual"
done
# What an installed document points to is installed: its links beside it, the documents it names
# and the install's paths it names (`share/station/...`); the README is not installed.
for doc in "$docs"/*.md; do
  while read -r target; do
    [ -e "$docs/$target" ] || { echo "$doc links to $target, which is not installed"; exit 1; }
  done < <(grep -oE '\]\([^)#:]+' "$doc" | cut -c3-)
  while read -r name; do
    [ -e "$docs/$(basename "$name")" ] || { echo "$doc names $name, which is not installed"; exit 1; }
  done < <(grep -oE '`[A-Za-z0-9_./-]+\.md`' "$doc" | tr -d '`')
  while read -r path; do
    [ -e "$prefix/$path" ] || { echo "$doc names $path, which is not installed"; exit 1; }
  done < <(grep -oE '`(bin|lib|share|include)/[A-Za-z0-9_./-]+`' "$doc" | tr -d '`')
  if grep -n 'README' "$doc"; then echo "$doc points to a README, which is not installed"; exit 1; fi
done
# The manuals as manual pages, as man shows them.
for program in velunta-host lumo-station; do
  page="$prefix/share/man/man1/$program.1"
  [ -f "$page" ] || { echo "not installed: share/man/man1/$program.1"; exit 1; }
  shown=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -P cat -l "$page" 2>"$prefix/man-errors")
  [ ! -s "$prefix/man-errors" ] || { echo "man -l $page:"; cat "$prefix/man-errors"; exit 1; }
  synopsis=$(sed -n '/^## SYNOPSIS/,/^## /{/^'"$program"' /{p;q}}' "$here/../docs/$program.md")
  for line in "^NAME\$" "^ +$program +- " "^SYNOPSIS\$" "^ +${synopsis//[/\\[}\$" "^DESCRIPTION\$" "^EXIT STATUS\$"; do
    grep -qE -- "$line" <<<"$shown" || { echo "man -l $page shows no line \"$line\":"; echo "$shown"; exit 1; }
  done
done
# Each shared library as Linux delivers it: the file of the full version, the link of its SONAME
# and the development link; no other link.
expected_links=
for name in $libraries; do
  lib="$prefix/lib/lib$name"
  [ -f "$lib.so.$version" ] && [ ! -L "$lib.so.$version" ] || { echo "not installed: $lib.so.$version"; exit 1; }
  [ "$(readlink "$lib.so.$major")" = "lib$name.so.$version" ] || { echo "$lib.so.$major: no link to the file"; exit 1; }
  [ "$(readlink "$lib.so")" = "lib$name.so.$major" ] || { echo "$lib.so: no link to lib$name.so.$major"; exit 1; }
  soname=$(readelf -d "$lib.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
  [ "$soname" = "lib$name.so.$major" ] || { echo "$lib.so.$version: SONAME \"$soname\""; exit 1; }
  expected_links+="$lib.so"$'\n'"$lib.so.$major"$'\n'
done
links=$(find "$prefix" -type l | sort)
if [ "$links" != "$(printf %s "$expected_links" | sort)" ]; then
  echo "symbolic links installed:"; echo "$links"; exit 1
fi
"$here/check_runpaths.sh" "$prefix"
# The libraries the install loads besides its own are those of the README's runtime packages
# (libc6, libstdc++6, libgcc-s1, libplist3, libusb-1.0-0, libssl3, zlib1g) and a sanitizer's.
runtime='lib(c|m|stdc\+\+|gcc_s|plist-2\.0|usb-1\.0|crypto|z)\.so\.[0-9]+|ld-linux-x86-64\.so\.2|lib[at]san\.so\.[0-9]+|libubsan\.so\.[0-9]+'
# (readelf fails on the files that are not ELF)
needed=$({ find "$prefix" -type f -exec readelf -d {} + 2>/dev/null || true; } | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort -u)
others=$(grep -vxE "$runtime|lib($(echo $libraries | tr ' ' '|')|LumoUsbSim)\.so(\.$major)?" <<<"$needed" || true)
[ -z "$others" ] || { echo "the install loads libraries of no runtime package the README lists:"; echo "$others"; exit 1; }

# pkg-config sees the prefix's files only; the programs find the libraries through
# LD_LIBRARY_PATH, as a user's program built without an rpath would.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
unset PKG_CONFIG_PATH
for name in libLUMO4 libVelunta libKivo libWirrel libRovanta; do
  pkg-config --exists --print-errors "$name"
  [ "$(pkg-config --modversion "$name")" = "$version" ] || { echo "$name: version $(pkg-config --modversion "$name")"; exit 1; }
done
# shellcheck disable=SC2046  # pkg-config's flags are separate words
for user in kivo:libKivo velunta:libVelunta; do
  program=${user%%:*}_user pc=${user#*:}
  "$cxx" "${flags[@]}" $(pkg-config --cflags "$pc") "$here/installed_$program.cpp" \
    -o "$prefix/$program" $(pkg-config --libs "$pc")
  LD_LIBRARY_PATH="$prefix/lib" "$prefix/$program"
done
# The C standard LUMO4.h keeps to, asked for as a C11 program would.
# shellcheck disable=SC2046  # pkg-config's flags are separate words
"$cc" -std=c11 "${flags[@]}" $(pkg-config --cflags libLUMO4) "$here/installed_lumo_user.c" \
  -o "$prefix/lumo_user_pc" $(pkg-config --libs libLUMO4)
mkdir "$prefix/lumo_user_files"
LD_LIBRARY_PATH="$prefix/lib" "$prefix/lumo_user_pc" "$prefix/lumo_user_files"
# The library names its own file, reached through its SONAME link.
printf '#include <LUMO4.h>\n#include <stdio.h>\nint main(void) { char n[4096]; puts(lumoGetDLLFileNameA(n, sizeof n)); return 0; }\n' \
  > "$prefix/file_name.c"
# shellcheck disable=SC2046  # pkg-config's flags are separate words
"$cc" -std=c11 "${flags[@]}" $(pkg-config --cflags libLUMO4) "$prefix/file_name.c" -o "$prefix/file_name" \
  $(pkg-config --libs libLUMO4)
file_name=$(LD_LIBRARY_PATH="$prefix/lib" "$prefix/file_name")
[ "$file_name" = "$prefix/lib/libLUMO4.so.$version" ] || { echo "lumoGetDLLFileNameA: $file_name"; exit 1; }

# Every header installed is a public one, and what they declare links with the file's Libs.
manifest="$build/package/public-headers.txt"
installed=$(cd "$prefix/include" && find . -type f | sed 's|^\./||' | grep -vx LUMO4.h | sort)
listed=$(cut -d' ' -f2- "$manifest" | tr ' ' '\n' | sort -u)
if [ "$installed" != "$listed" ]; then
  echo "installed headers differ from the public ones (< public, > installed):"
  diff <(echo "$listed") <(echo "$installed") || true
  exit 1
fi
while read -r pc headers; do
  language=c++
  [ "$pc" = libLUMO4 ] && language=c
  # shellcheck disable=SC2086  # one header a word
  "$here/declared_symbols.py" "$prefix/include" "$language" "$prefix/$pc-symbols.c" $headers
  # shellcheck disable=SC2046  # pkg-config's flags are separate words
  "$cc" -std=c11 "${flags[@]}" "$prefix/$pc-symbols.c" -o "$prefix/$pc-symbols" \
    $(pkg-config --libs "$pc") -Wl,-z,now
  echo "$pc: $(LD_LIBRARY_PATH="$prefix/lib" "$prefix/$pc-symbols")"
done < "$manifest"

project="$prefix/package-user"
cmake -S "$here/installed_package_user" -B "$project" -G Ninja -DSOURCES="$here" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="${flags[*]}" -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DCMAKE_EXE_LINKER_FLAGS="${flags[*]}" >/dev/null
cmake --build "$project" >/dev/null
mkdir "$project/lumo_user_files"
"$project/lumo_user" "$project/lumo_user_files"
"$project/kivo_user"
"$project/velunta_user"

# probe <prefix> <components> <expected report> [<version>]: what find_package(Station <version>)
# reports there (version 1.0 when none is given).
probe() {
  local report
  report=$(cmake -S "$here/installed_package_probe" -B "$prefix/probe" -DCMAKE_PREFIX_PATH="$1" \
             -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF "-DCOMPONENTS=$2" "-DVERSION=${4:-1.0}" 2>/dev/null |
             sed -n 's/^-- found /found /p')
  rm -rf "$prefix/probe"
  [ "$report" = "$3" ] || { echo "find_package(Station ${4:-1.0} COMPONENTS $2): $report, expected $3"; exit 1; }
}
all="Station::LUMO4;Station::Velunta;Station::Kivo;Station::Wirrel;Station::Rovanta"
all+=";Station::Foundation;Station::SystemLog"
probe "$prefix" "" "found 1 message  targets $all"
probe "$prefix" "Kivo;LUMO4" "found 1 message  targets Station::LUMO4;Station::Kivo"
# The version: the library's own is found, a higher major one refused.
probe "$prefix" "LUMO4" "found 1 message  targets Station::LUMO4" "$version"
probe "$prefix" "LUMO4" "found 0 message  targets " "$((major + 1)).0"
five="LUMO4, Velunta, Kivo, Wirrel and Rovanta"
probe "$prefix" "Kivo;NoSuchComponent" \
  "found 0 message no component \"NoSuchComponent\" (Station has $five) targets "
# A prefix without libRovanta.so: the package is not found and defines nothing, unless only
# other components are asked for.
partial="$prefix/partial"
mkdir -p "$partial/lib"
cp -r "$prefix/lib/cmake" "$partial/lib/"
cp "$prefix"/lib/lib*.so "$partial/lib/"
rm "$partial/lib/libRovanta.so"
probe "$partial" "" "found 0 message missing $partial/lib/libRovanta.so targets "
probe "$partial" "Rovanta;LUMO4" "found 0 message missing $partial/lib/libRovanta.so targets "
probe "$partial" "LUMO4" "found 1 message  targets Station::LUMO4"
# libWirrel.so loads libKivo.so: without it Wirrel is missing too.
rm "$partial/lib/libKivo.so"
probe "$partial" "Wirrel" "found 0 message missing $partial/lib/libKivo.so targets "
# Uninstalled as the README says: no file or link of the install is left.
xargs -d '\n' rm -f -- < "$build/install_manifest.txt"
left=$(find "$prefix/bin" "$prefix/include" "$prefix/lib" "$prefix/share" ! -type d)
[ -z "$left" ] || { echo "left after the uninstall:"; echo "$left"; exit 1; }
echo "installed, used and uninstalled"
