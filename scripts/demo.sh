#!/usr/bin/env bash
# The launcher's main job against the bundled demo update server: sets up the machine,
# publishes the demo client, serves it over FTP and the publisher's pages over HTTP on
# 127.0.0.1, and starts the launcher in a fresh demo installation. On a desktop that is the
# window: agree, watch the update, press "Enter Game". Without a display the console front
# end runs the same update, verifies the installation and runs once more.
#   --http   the same from a web server (nginx, HTTPS) with a signed release
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
web=
case "${1:-}" in
  --http) web=1 ;;
  "") ;;
  *) echo "usage: scripts/demo.sh [--http]" >&2; exit 64 ;;
esac
echo "== Building what the demo runs (the first build takes a few minutes)"
"$here/scripts/bootstrap.sh" wyn wyn-update wyn-publish

source "$here/scripts/lib/demo-setup.sh"
demo="$here/build/demo"
mkdir -p "$demo"
# On a desktop a slow line (64 KB/s), so the progress, the speed and the file count can be
# watched.
rate=
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && rate=64
if [ -n "$web" ]; then
  demo_setup_https "$demo" "$rate"
  echo "== Demo update server https://127.0.0.1:$demo_https_port/ (nginx), the release signed with $demo/keys/publisher.key"
else
  demo_setup "$demo" ${rate:+--rate "$rate"}
  echo "== Demo update server ftp://127.0.0.1:$demo_ftp_port/"
fi
echo "== The publisher's pages http://127.0.0.1:$demo_http_port/"
echo "== Fresh installation in $demo_install"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "== Starting the launcher: accept the agreement, then press \"Enter Game\""
  cd "$demo_install"
  ./wyn
  # wyn hands over to its working copy, which holds the installation until it ends.
  sleep 1
  flock .wyn/lock true
  echo "== The launcher has ended; installed files:"
  find . -path ./.wyn -prune -o -type f -print | sort
  exit 0
fi

echo "== No display: the console front end runs the update"
cd "$demo_install"
"$here/build/wyn-update" --accept-agreement --launch
echo "== Installed files"
find . -path ./.wyn -prune -o -type f -print | sort
echo "== Version record: $(head -n 1 ver.rec | tr -d '\r')"
echo "== Verifying the installation"
"$here/build/wyn-update" --verify
echo "== Running again: the client is current"
"$here/build/wyn-update" --accept-agreement
echo "== The publisher's next release changes 8 KB of data/textures.pak"
demo_publish_next "$demo"
echo "== Updating to it: the launcher fetches a patch of that file, not the whole file"
"$here/build/wyn-update" --accept-agreement
"$here/build/wyn-update" --verify
echo
echo "To see the launcher's window, run this script on a desktop, or run"
echo "scripts/screenshots.sh, which runs it on a virtual screen and saves a picture of each phase."
