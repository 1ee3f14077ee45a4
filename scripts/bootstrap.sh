#!/usr/bin/env bash
# Installs everything the build, the tests and the demo need on a Debian 12 machine (as root),
# then configures and builds wyn into build/: the targets named, or everything.
# Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qt6-webengine-dev
  libcurl4-openssl-dev zlib1g-dev libssl-dev libzstd-dev
  libgtest-dev libcli11-dev
  dpkg-dev man-db lintian file
  python3 python3-pyftpdlib python3-libtorrent
  libtorrent-rasterbar-dev opentracker
  nginx-light tinyproxy minisign
  openssl gzip coreutils util-linux procps rsync
  exfatprogs exfat-fuse
  xvfb xauth imagemagick xdotool
  fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== Installing ${#missing[@]} Debian packages"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # RUNLEVEL=1: servers installed here (nginx, tinyproxy) are not started as services; the tests
  # and the demo start their own on loopback ports.
  RUNLEVEL=1 apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Warnings are errors here: for developers and in CI the build stays free of them.
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWYN_WERROR=ON >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$here/build" -j2 --target "$@"
else
  cmake --build "$here/build" -j2
fi
