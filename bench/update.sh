#!/usr/bin/env bash
# Update and verification benchmarks against standard tools, each measured in the same run
# against the same loopback FTP server, and printed as a ratio (wyn's time / the tool's time,
# lower is better). Not a test: nothing here fails on a figure.
#   WYN_BENCH_SCALE   shrinks the data for a quick look (default 1; 0.1 = a tenth)
#   WYN_BENCH_ONLY    runs only the benchmarks whose names it holds (small, large, delay,
#                     verify, quick, rate), separated by spaces
#   WYN_BENCH_RUNS    runs of each measurement; the median counts (default 3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
"$here/scripts/bootstrap.sh" wyn-update wyn-publish >/dev/null
for tool in lftp wget; do
  command -v "$tool" >/dev/null || { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool" >/dev/null; }
done
scale=${WYN_BENCH_SCALE:-1}
only=${WYN_BENCH_ONLY:-small large delay verify quick rate}
runs=${WYN_BENCH_RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-update-XXXXXX")
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

source "$here/bench/common.sh"

start_server() { # ROOT [server options...]
  local root=$1
  shift
  /usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$root" --threads "$@" >"$work/port" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(awk '{print $2}' "$work/port")
}
stop_server() { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; server_pid=; }

# wyn_update CONFIG_LINES...: a fresh update of the served client; prints its seconds.
wyn_update() {
  rm -rf "$work/install"; mkdir -p "$work/install"
  { printf 'server_ip=127.0.0.1:%s\n' "$port"; printf '%s\n' "$@"; } >"$work/install/Update.cfg"
  sync
  local t0
  t0=$(now)
  (cd "$work/install" && "$build/wyn-update" --accept-agreement >/dev/null)
  since "$t0"
}

# unpack DIR: gzip -d of every fetched file (they keep their names, so they get .gz first).
unpack() {
  find "$1" -type f ! -name ver ! -name VerComp.dat -print0 | /usr/bin/python3 -c '
import os, sys
for p in sys.stdin.buffer.read().split(b"\0"):
    if p: os.rename(p, p + b".gz")'
  find "$1" -name '*.gz' -print0 | xargs -0 -n 1000 gzip -d
}

wget_then_gunzip() {
  rm -rf "$work/plain"; mkdir -p "$work/plain"
  local t0
  t0=$(now)
  wget -q -r -nH -P "$work/plain" "ftp://zan:qim_tel@127.0.0.1:$port/run_dest/"
  unpack "$work/plain"
  since "$t0"
}

lftp_then_gunzip() { # PARALLEL
  rm -rf "$work/plain"; mkdir -p "$work/plain"
  local t0
  t0=$(now)
  lftp -u zan,qim_tel -e "set net:max-retries 2; mirror --parallel=$1 run_dest $work/plain/run_dest; quit" \
    "ftp://127.0.0.1:$port" >/dev/null
  unpack "$work/plain"
  since "$t0"
}

publish() { # CLIENT_DIR
  rm -rf "$work/server"
  "$build/tools/wyn-publish" "$1" "$work/server" --no-torrent --release bench >/dev/null
}

if wanted small; then
  count=$(scaled 5000)
  echo "== many small files: a fresh update of $count files of 1-20 KB against wget -r plus gzip -d"
  rm -rf "$work/client"; make_tree "$work/client" "$count" 1000 20000
  publish "$work/client"
  start_server "$work/server"
  measure 'wyn_update parallel=1' wget_then_gunzip
  stop_server
  echo "wyn-update ${a}s, wget -r + gzip -d ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.8)"
fi

if wanted large || wanted delay; then
  count=$(scaled 500)
  rm -rf "$work/client"; make_tree "$work/client" "$count" 100000 300000
  publish "$work/client"
  megabytes=$(du -sm "$work/client" | cut -f1)
fi

if wanted large; then
  echo "== larger files: a fresh update of $count files, $megabytes MB, against lftp mirror plus gzip -d"
  start_server "$work/server"
  measure 'wyn_update parallel=1' 'lftp_then_gunzip 1'
  echo "one connection: wyn-update ${a}s, lftp mirror + gzip -d ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.55)"
  measure 'wyn_update parallel=4' 'lftp_then_gunzip 4'
  echo "four connections: wyn-update ${a}s, lftp mirror --parallel=4 + gzip -d ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.6)"
  stop_server
fi

if wanted delay; then
  echo "== a distant server (20 ms before each file): parallel=4 against parallel=1"
  start_server "$work/server" --delay-ms 20
  measure 'wyn_update parallel=4' 'wyn_update parallel=1'
  stop_server
  echo "parallel=4 ${a}s, parallel=1 ${b}s: ratio $(ratio "$a" "$b")"
fi

# record_tree DIR: DIR/VerInfo.rec as an update would have written it for the files of the tree.
record_tree() {
  (cd "$1" && find . -type f -name '*.dat' | sed 's|^\./||' | sort | while read -r name; do
     printf '%s,%s,%s\r\n' "$name" "$(md5sum "$name" | cut -c1-32)" "$(stat -c %s "$name")"
   done | { printf 'run_dest\r\n'; cat; } >VerInfo.rec)
}

if wanted verify; then
  count=$(scaled 200)
  echo "== verification: $count files of 5 MiB (1 GiB at full scale) against md5sum"
  rm -rf "$work/install"; mkdir -p "$work/install"
  make_tree "$work/install" "$count" 5242880 5242880
  record_tree "$work/install"
  cat "$work/install"/d*/* >/dev/null  # a warm cache for both
  verify_ours() { local t0; t0=$(now); (cd "$work/install" && "$build/wyn-update" --verify >/dev/null); since "$t0"; }
  verify_tool() { local t0; t0=$(now); (cd "$work/install" && find . -name '*.dat' -print0 | sort -z | xargs -0 md5sum >/dev/null); since "$t0"; }
  measure verify_ours verify_tool
  echo "wyn-update --verify ${a}s, md5sum ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.55; 0.5 is the limit on two cores)"
fi

if wanted quick; then
  count=$(scaled 20000)
  echo "== quick verification: $count files of 1-20 KB, warm cache, against md5sum and find -printf (a stat of each)"
  rm -rf "$work/install"; mkdir -p "$work/install"
  make_tree "$work/install" "$count" 1000 20000
  record_tree "$work/install"
  # A full check notes what it found intact, as putting files in place does.
  (cd "$work/install" && "$build/wyn-update" --verify >/dev/null && sleep 0.2 && "$build/wyn-update" --verify --quick >/dev/null)
  quick_ours() { local t0; t0=$(now); (cd "$work/install" && "$build/wyn-update" --verify --quick >/dev/null); since "$t0"; }
  quick_md5() { local t0; t0=$(now); (cd "$work/install" && find . -name '*.dat' -print0 | sort -z | xargs -0 md5sum >/dev/null); since "$t0"; }
  quick_stat() { local t0; t0=$(now); (cd "$work/install" && find . -name '*.dat' -printf '%s %T@ %p\n' >/dev/null); since "$t0"; }
  measure quick_ours quick_md5
  echo "wyn-update --verify --quick ${a}s, md5sum ${b}s: ratio $(ratio "$a" "$b") (aim: under 1 s for 20000 files)"
  measure quick_ours quick_stat
  echo "wyn-update --verify --quick ${a}s, find -printf ${b}s: ratio $(ratio "$a" "$b")"
fi

if wanted rate; then
  megabytes=$(scaled 100)
  echo "== rate cap: max_rate=2000 over a $megabytes MB update"
  rm -rf "$work/client"; mkdir -p "$work/client"
  head -c "$((megabytes * 1000000))" /dev/urandom >"$work/client/large.pak"
  publish "$work/client"
  start_server "$work/server"
  seconds=$(wyn_update "max_rate=2000")
  stop_server
  rate=$(awk -v b="$((megabytes * 1000000))" -v s="$seconds" 'BEGIN { printf "%.2f", b / s / 1000000 }')
  echo "${megabytes} MB in ${seconds}s: ${rate} MB/s (aim: within 10% of 2 MB/s)"
fi
