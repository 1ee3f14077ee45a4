#!/usr/bin/env bash
# The launcher window's benchmarks, on a virtual screen (Xvfb):
# - start-up: the working copy from its start to its first painted window, against a bare
#   Qt window with one web view loading the same title page (median of several runs);
# - memory: the window's peak resident memory during a 1 GiB update, against a small one.
# Not a test: nothing here fails on a figure.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
"$here/scripts/bootstrap.sh" wyn wyn-publish wyn-bench-bare-webview >/dev/null
source "$here/scripts/lib/demo-setup.sh"
source "$here/scripts/lib/window.sh"
scale=${WYN_BENCH_SCALE:-1}
runs=${WYN_BENCH_RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-window-XXXXXX")
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-background-networking
start_virtual_screen
trap 'demo_stop_servers; kill $virtual_screen_pid 2>/dev/null || true; rm -rf "$work"' EXIT
demo_setup "$work"
source "$here/bench/common.sh"

echo "== start-up: working copy to its first painted window, against a bare web view window ($runs runs each)"
cd "$demo_install"
echo "skip_update=1" >>Update.cfg  # the window only; no update runs
cp wyn wyn_d
title="http://127.0.0.1:$demo_http_port/gameinfo/title.php"
ours=() bare=()
for _ in $(seq "$runs"); do
  ours+=("$(WYN_TRACE_FIRST_PAINT=1 /usr/bin/python3 "$here/bench/first_paint.py" ./wyn_d)")
  bare+=("$(/usr/bin/python3 "$here/bench/first_paint.py" "$build/bench/wyn-bench-bare-webview" "$title")")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
bare_median=$(printf '%s\n' "${bare[@]}" | median)
# The working copy pauses one second by design (so the installed launcher can end first).
ours_net=$(awk -v a="$ours_median" 'BEGIN { printf "%.3f", a - 1.0 }')
echo "working copy ${ours_median}s (${ours_net}s without its one-second pause), bare web view ${bare_median}s"
echo "  ratio without the pause: $(ratio "$ours_net" "$bare_median") (aim: at most 1.3); with it: $(ratio "$ours_median" "$bare_median")"

echo "== memory: peak resident memory of the window's process during an update"
window_peak() { # MiB -> VmHWM of the working copy in KiB
  local dir="$work/memory" pid window hwm
  rm -rf "$dir"; mkdir -p "$dir/client"
  head -c "$(( $1 * 1048576 / 2 ))" /dev/urandom >"$dir/client/large.pak"
  { yes "a line of a large game file" || true; } | head -c "$(( $1 * 1048576 / 2 ))" >>"$dir/client/large.pak"
  "$build/tools/wyn-publish" "$dir/client" "$dir/server" --no-torrent --release big >/dev/null
  /usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$dir/server" >"$dir/port" 2>/dev/null &
  local server=$!
  mkdir -p "$dir/install"
  printf 'server_ip=127.0.0.1:%s\n' "$(demo_wait_for_port "$dir/port")" >"$dir/install/Update.cfg"
  cp "$build/wyn" "$dir/install/wyn_d"
  (cd "$dir/install" && exec ./wyn_d >/dev/null 2>&1) &
  pid=$!
  window=$(wait_for_window WYNUpdate 60)
  wait_for grep -q "Compare \[" "$dir/install/ulog.txt"
  sleep 3.5
  click_dialog_units "$window" 114 272 335 338  # "Agree"
  wait_for test -e "$dir/install/ver.rec"
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  kill "$pid" "$server" 2>/dev/null || true
  wait "$pid" "$server" 2>/dev/null || true
  echo "$hwm"
}
small_mib=$(awk -v s="$scale" 'BEGIN { printf "%d", 64 * s + 0.5 }')
large_mib=$(awk -v s="$scale" 'BEGIN { printf "%d", 1024 * s + 0.5 }')
small=$(window_peak "$small_mib")
large=$(window_peak "$large_mib")
echo "peak RSS of the window: ${small_mib} MiB update ${small} KiB, ${large_mib} MiB update ${large} KiB, ratio $(ratio "$large" "$small") (flat: about 1.0)"
