#!/usr/bin/env bash
# Updates from a web server (nginx on loopback, HTTPS) against standard tools on the same
# files and the same server, measured in the same run and printed as ratios (wyn's time / the
# tool's time, lower is better). Not a test: nothing here fails on a figure.
#   small  5,000 files of 1-20 KB, default settings, over HTTPS, against wget -i of the same
#          URLs over plain HTTP (one kept-alive connection) plus gzip -d; and against the same
#          update over FTP
#   large  500 files, 100 MB, parallel=4 over HTTPS, against aria2c -j4 on the same URLs
#          plus gzip -d
#   WYN_BENCH_SCALE shrinks the data (default 1), WYN_BENCH_ONLY picks (small large),
#   WYN_BENCH_RUNS runs of each measurement, the median counts (default 3).
#   The files go below $TMPDIR (/tmp when unset); see the README on file systems without a journal.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
"$here/scripts/bootstrap.sh" wyn-update wyn-publish >/dev/null
for tool in wget aria2c; do
  command -v "$tool" >/dev/null || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tool/aria2c/aria2}" >/dev/null
  }
done
scale=${WYN_BENCH_SCALE:-1}
only=${WYN_BENCH_ONLY:-small large}
runs=${WYN_BENCH_RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-http-XXXXXX")
ftp_pid=
source "$here/bench/common.sh"
source "$here/scripts/lib/nginx.sh"
cleanup() { nginx_stop; [ -n "$ftp_pid" ] && kill "$ftp_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

publish() { rm -rf "$work/server"; "$build/tools/wyn-publish" "$1" "$work/server" --no-torrent --release bench >/dev/null; }
# The URL list of every published file, below an origin.
url_list() {  # ORIGIN
  (cd "$work/server" && find run_dest -type f ! -name ver ! -name VerComp.dat ! -name release.sig | sort) |
    sed "s|^|$1/|" >"$work/urls"
}
unpack() {  # DIR: gzip -d of every fetched file (they get .gz first)
  find "$1" -type f -print0 | /usr/bin/python3 -c '
import os, sys
for p in sys.stdin.buffer.read().split(b"\0"):
    if p: os.rename(p, p + b".gz")'
  find "$1" -name '*.gz' -print0 | xargs -0 -n 1000 gzip -d
}
wyn_update() {  # SERVER CONFIG_LINES...: a fresh update; prints its seconds
  local server=$1 t0
  shift
  rm -rf "$work/install"; mkdir -p "$work/install"
  { printf 'server_ip=%s\nca_file=%s\n' "$server" "$work/nginx/certs/ca.pem"; printf '%s\n' "$@"; } >"$work/install/Update.cfg"
  sync
  t0=$(now)
  (cd "$work/install" && "$build/wyn-update" --accept-agreement >/dev/null 2>&1)
  since "$t0"
}
wget_then_gunzip() {
  rm -rf "$work/plain"; mkdir -p "$work/plain"
  local t0
  t0=$(now)
  (cd "$work/plain" && wget -q -x -nH -i "$work/urls")
  unpack "$work/plain"
  since "$t0"
}
aria2c_then_gunzip() {
  rm -rf "$work/plain"; mkdir -p "$work/plain"
  local t0
  t0=$(now)
  # Each URL's path as its place, as wget -x does.
  sed 's|^\(https://[^/]*/\)\(.*\)$|\1\2\n  out=\2|' "$work/urls" >"$work/aria-input"
  aria2c -q -j4 --ca-certificate="$work/nginx/certs/ca.pem" -d "$work/plain" -i "$work/aria-input" \
    --allow-overwrite=true --auto-file-renaming=false
  unpack "$work/plain"
  since "$t0"
}

mkdir -p "$work/nginx"

if wanted small; then
  count=$(scaled 5000)
  echo "== many small files: a fresh update of $count files of 1-20 KB over HTTPS"
  rm -rf "$work/client"; make_tree "$work/client" "$count" 1000 20000
  publish "$work/client"
  nginx_start "$work/server" "$work/nginx"
  url_list "http://127.0.0.1:$nginx_http_port"
  measure "wyn_update https://127.0.0.1:$nginx_https_port" wget_then_gunzip
  echo "wyn-update over HTTPS ${a}s, wget -i over HTTP + gzip -d ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.5)"
  https=$a
  /usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$work/server" --threads >"$work/ftp.port" 2>/dev/null &
  ftp_pid=$!
  for _ in $(seq 100); do [ -s "$work/ftp.port" ] && break; sleep 0.05; done
  ftp_port=$(awk '{print $2}' "$work/ftp.port")
  measure "wyn_update https://127.0.0.1:$nginx_https_port" "wyn_update 127.0.0.1:$ftp_port"
  kill "$ftp_pid"; wait "$ftp_pid" 2>/dev/null || true; ftp_pid=
  echo "wyn-update over HTTPS ${a}s, over FTP ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.5)"
  nginx_stop
fi

if wanted large; then
  count=$(scaled 500)
  rm -rf "$work/client"; make_tree "$work/client" "$count" 100000 300000
  publish "$work/client"
  megabytes=$(du -sm "$work/client" | cut -f1)
  echo "== larger files: a fresh update of $count files, $megabytes MB, four at once over HTTPS"
  nginx_start "$work/server" "$work/nginx"
  url_list "https://127.0.0.1:$nginx_https_port"
  measure "wyn_update https://127.0.0.1:$nginx_https_port parallel=4" aria2c_then_gunzip
  echo "wyn-update parallel=4 ${a}s, aria2c -j4 + gzip -d ${b}s: ratio $(ratio "$a" "$b") (aim: at most 0.3)"
  nginx_stop
fi
