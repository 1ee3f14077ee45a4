#!/usr/bin/env bash
# Runs the demo launcher on a virtual screen (Xvfb) and saves a picture of each phase into
# build/screenshots/: waiting, agreement (during the countdown), updating, ready, and the
# verification dialog with a damaged file; the update paused and under a speed limit the
# player set (with real key presses); then what a player sees when things go wrong: an
# update point without servers while the publisher's pages cannot be reached, an update
# server that is down (its message with the cause, then the window's line), and "Website"
# on a desktop without a browser. The pages in the views are the demo's real pages, served
# by the demo's web server.
#   --scale N   the same at QT_SCALE_FACTOR=N (a high-DPI screen), into build/screenshots-xN/
set -euo pipefail
trap 'echo "screenshots.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scale=1
if [ "${1:-}" = --scale ]; then
  scale=${2:?--scale needs a factor}
fi
"$here/scripts/bootstrap.sh" wyn wyn-publish
source "$here/scripts/lib/demo-setup.sh"
source "$here/scripts/lib/window.sh"

shots="$here/build/screenshots"
[ "$scale" = 1 ] || shots="$shots-x$scale"
work="$here/build/screenshots-run"
rm -rf "$shots" "$work"
mkdir -p "$shots" "$work"
export QT_SCALE_FACTOR=$scale
# The first look for the version file hangs for the stall limit, so the waiting phase can be
# seen; a slow line keeps the update going long enough to show its speed and its count.
demo_setup "$work" --rate 32 --rule stall:run_dest/ver:1
start_virtual_screen "$((1024 * scale))x$((768 * scale))"
trap 'demo_stop_servers; pkill -f "$work/.*/wyn_d" 2>/dev/null || true; kill $virtual_screen_pid 2>/dev/null || true' EXIT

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

# The update has begun once its record journal is open; the speed shows after three seconds.
wait_for test -e .wyn/VerInfo.journal
sleep 3.5
shot 3-updating
if [ -e ver.rec ]; then
  echo "the update ended before its picture was taken: 3-updating.png shows the ready phase" >&2
  exit 1
fi
# The player's controls, with the keyboard: a speed limit (Alt+L, then the next one down the
# list), the speed shown with it; then the update paused (Alt+P) and resumed (Alt+R).
press_keys "$window" alt+l Down
sleep 3.5
shot 3b-speed-limit
press_keys "$window" alt+p
sleep 1
shot 3c-paused
press_keys "$window" alt+r alt+l Up

wait_for test -e ver.rec
sleep 2
shot 4-ready

echo "damaged by the screenshot script" >>readme.txt
click_dialog_units "$window" 166 258 335 338  # "Version Check"
wait_for_window "Check version of client. Please wait..." 20 >/dev/null
sleep 1.5
shot 5-verification
pkill -f "$demo_install/wyn_d" 2>/dev/null || true

# Faults, each in an installation of its own.
fault_installation() {
  local dir="$work/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$demo_install/wyn" "$dir/wyn"
  echo "$dir"
}

# An update point without servers (the message in Chinese, the cause beside it), while the
# publisher's web server cannot be reached (quiet views, not the engine's error pages).
dir=$(fault_installation closed)
printf 'run=/bin/sh start-game.sh\n' >"$dir/Update.cfg"
printf 'publisher_web=http://127.0.0.1:%s\n' "$(free_port)" >"$dir/Launcher.cfg"
(cd "$dir" && ./wyn >"$work/closed.out" 2>&1)
wait_for_window wyn_d 60 >/dev/null
sleep 2.5
shot 6-closed-update-point
pkill -f "$dir/wyn_d" 2>/dev/null || true

# The update server is down: its message with the cause; then the window's line, which says
# the client was not updated; then "Website" on a desktop without a browser.
dir=$(fault_installation down)
printf 'server_ip=127.0.0.1:%s\nrun=/bin/sh start-game.sh\n' "$(free_port)" >"$dir/Update.cfg"
cp "$demo_install/Launcher.cfg" "$dir/Launcher.cfg"
(cd "$dir" && env -u BROWSER PATH=/nonexistent ./wyn >"$work/down.out" 2>&1)
window=$(wait_for_window WYNUpdate 60)
wait_for_window "Auto Update" 60 >/dev/null
sleep 0.5
shot 7-server-down
press_return_in "Auto Update"
sleep 2
shot 8-not-updated
click_dialog_units "$window" 98 258 335 338  # "Website"
wait_for_window wyn_d 20 >/dev/null
sleep 0.5
shot 9-no-browser
pkill -f "$dir/wyn_d" 2>/dev/null || true
echo "The pictures are in $shots"
