#!/usr/bin/env bash
# Runs the demo launcher on a virtual screen (Xvfb) and saves a picture of each phase into
# build/screenshots/: waiting, agreement (during the countdown), updating, ready, and the
# verification dialog with a damaged file. The pages in the views are the demo's real pages,
# served by the demo's web server.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/bootstrap.sh" wyn wyn-publish
source "$here/scripts/lib/demo-setup.sh"
source "$here/scripts/lib/window.sh"

shots="$here/build/screenshots"
work="$here/build/screenshots-run"
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work"
# The first look for the version file hangs for the stall limit, so the waiting phase can be
# seen; a slow line keeps the update going long enough to show its speed.
demo_setup "$work" --rate 48 --rule stall:run_dest/ver:1
start_virtual_screen
trap 'demo_stop_servers; pkill -f "$demo_install/wyn_d" 2>/dev/null || true; kill $virtual_screen_pid 2>/dev/null || true' EXIT

shot() {
  import -window root "$shots/$1.png"
  echo "saved $shots/$1.png"
}
log_says() { grep -q "$1" "$demo_install/ulog.txt" 2>/dev/null; }
page_loaded() { grep -qx "$1" "$work/http.requests" 2>/dev/null; }

cd "$demo_install"
./wyn >"$work/launcher.out" 2>&1
window=$(wait_for_window WYNUpdate 60)
wait_for page_loaded /gameinfo/new.php
sleep 1.5
shot 1-waiting

# The manifests are compared just before the agreement opens.
wait_for log_says "Compare \["
sleep 1.2
shot 2-agreement
sleep 2.5
click_dialog_units "$window" 114 272 335 338  # "Agree"

wait_for test -e VerInfo.rec  # the first file is in place
sleep 3.5
shot 3-updating

wait_for test -e ver.rec
sleep 2
shot 4-ready

echo "damaged by the screenshot script" >>readme.txt
click_dialog_units "$window" 166 258 335 338  # "Version Check"
wait_for_window "Check version of client. Please wait..." 20 >/dev/null
sleep 1.5
shot 5-verification
echo "The pictures are in $shots"
