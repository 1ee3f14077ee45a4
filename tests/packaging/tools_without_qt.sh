#!/usr/bin/env bash
# What a packager of the command-line tools runs on a machine without Qt: a Release build with
# the default options, which builds wyn-update and wyn-publish and nothing of the window, with
# no warning at -O3 and no Qt in what it links.
set -euo pipefail
source=$1
work=$(mktemp -d /tmp/wyn-noqt-XXXXXX)
trap 'rm -rf "$work"' EXIT
cmake -S "$source" -B "$work" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_Qt6=ON -DBUILD_TESTING=OFF \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
grep -q "the command-line tools only" "$work/configure.log" || { echo "the window was not left out"; exit 1; }
cmake --build "$work" -j2 >"$work/build.log" 2>&1 || { tail -50 "$work/build.log"; exit 1; }
if grep -q "warning:" "$work/build.log"; then grep -B3 -A8 "warning:" "$work/build.log" | head -60; exit 1; fi
for program in wyn-update tools/wyn-publish; do
  [ -x "$work/$program" ] || { echo "$program was not built"; exit 1; }
  if ldd "$work/$program" | grep -qi "libQt"; then echo "$program links Qt"; exit 1; fi
done
if [ -e "$work/wyn" ]; then echo "the launcher was built without Qt"; exit 1; fi
"$work/wyn-update" --version
"$work/tools/wyn-publish" --version
