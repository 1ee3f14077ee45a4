#!/usr/bin/env bash
# Benchmarks of wyn against standard tools, measured in the same run. Each prints a ratio
# (wyn's time / the tool's time, lower is better). Not a test: nothing here fails on a
# figure. WYN_BENCH_SCALE shrinks the data for a quick look (default 1; 0.1 = a tenth).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
[ -x "$build/bench/wyn-bench" ] || "$here/scripts/bootstrap.sh"
scale=${WYN_BENCH_SCALE:-1}
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-XXXXXX")
server_pid=
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

source "$here/bench/common.sh"
mib() { awk -v n="$1" -v s="$scale" 'BEGIN { printf "%d", n * s + 0.5 }'; }
# Incompressible-but-gzip-friendly content: random bytes mixed with text.
make_file() { # path bytes
  head -c "$(( $2 / 2 ))" /dev/urandom >"$1"
  { yes "wyn benchmark line $(basename "$1")" || true; } | head -c "$(( $2 - $2 / 2 ))" >>"$1"
}

echo "== digest: GetFileDigest against md5sum"
size=$(mib 512)
head -c "$((size * 1048576))" /dev/urandom >"$work/big.bin"
cat "$work/big.bin" >/dev/null
t0=$(now); md5sum "$work/big.bin" >/dev/null; tool=$(since "$t0")
ours=$("$build/bench/wyn-bench" digest "$work/big.bin" 2>/dev/null)
echo "file ${size} MiB: wyn ${ours}s, md5sum ${tool}s, ratio $(ratio "$ours" "$tool") (target: at most 1.0)"
rm -f "$work/big.bin"

echo "== manifest: Load of a 100000-entry manifest plus Compare"
entries=$(mib 100000)
"$build/bench/wyn-bench" make-manifest "$work/local.rec" "$entries"
sed 's/,\([0-9a-f]\{31\}\)0,/,\1f,/' "$work/local.rec" >"$work/server.dat"
ours=$(cd "$work" && "$build/bench/wyn-bench" manifest "$work/local.rec" "$work/server.dat" 2>/dev/null)
lines=$("$build/bench/wyn-bench" lines "$work/local.rec" "$work/server.dat" 2>/dev/null)
echo "$entries entries: Load+Compare ${ours}s, reading both files line by line ${lines}s, ratio $(ratio "$ours" "$lines")"

echo "== publish: wyn-publish against gzip -6 -k with two parallel jobs"
mkdir -p "$work/client"
total=$(( $(mib 1024) * 1048576 ))
count=0; made=0
while [ "$made" -lt "$total" ]; do
  dir="$work/client/d$((count % 16))"; mkdir -p "$dir"
  bytes=$(( (count % 7 + 1) * 1048576 * 3 ))
  make_file "$dir/f$count.bin" "$bytes"
  made=$((made + bytes)); count=$((count + 1))
done
cp -r "$work/client" "$work/gzcopy"
sync
t0=$(now); "$build/tools/wyn-publish" "$work/client" "$work/server" --no-torrent --release bench >/dev/null; ours=$(since "$t0")
t0=$(now); find "$work/gzcopy" -type f -print0 | xargs -0 -P2 -n8 gzip -6 -k; tool=$(since "$t0")
echo "$count files, $((made / 1048576)) MiB: wyn-publish ${ours}s, gzip -6 -k ${tool}s, ratio $(ratio "$ours" "$tool")"
rm -rf "$work/client" "$work/gzcopy" "$work/server"

start_server() { # root
  /usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$1" >"$work/port" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(awk '{print $2}' "$work/port")
}
stop_server() { kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null || true; server_pid=; }

echo "== update: wyn-update over loopback FTP against curl (one connection) plus gzip -d"
files=$(mib 2000)
mkdir -p "$work/client"
for i in $(seq 1 "$files"); do
  dir="$work/client/d$((i % 40))"; mkdir -p "$dir"
  make_file "$dir/f$i.bin" $(( (i % 9 + 1) * 20000 ))
done
"$build/tools/wyn-publish" "$work/client" "$work/server" --no-torrent --release bench >/dev/null
start_server "$work/server"
mkdir -p "$work/install" "$work/plain"
printf 'server_ip=127.0.0.1:%s\n' "$port" >"$work/install/Update.cfg"
t0=$(now); (cd "$work/install" && "$build/wyn-update" --accept-agreement >/dev/null); ours=$(since "$t0")
( cd "$work/server/run_dest" && find . -type f ! -name ver ! -name VerComp.dat | sed 's|^\./||' ) >"$work/list"
awk -v p="$port" -v o="$work/plain" '{ printf "url = \"ftp://127.0.0.1:%s/run_dest/%s\"\noutput = \"%s/%s.gz\"\n", p, $0, o, $0 }' "$work/list" >"$work/curl.cfg"
t0=$(now)
curl -s --create-dirs --ftp-method nocwd -u zan:qim_tel -K "$work/curl.cfg"
find "$work/plain" -name '*.gz' -print0 | xargs -0 gzip -d
tool=$(since "$t0")
# Debian 12's curl can idle up to a second while a passive data connection is set up, so
# a second standard client over one connection is measured too.
rm -rf "$work/plain"; mkdir -p "$work/plain"
t0=$(now)
/usr/bin/python3 "$here/bench/ftp_fetch.py" "$port" "$work/list" "$work/plain"
find "$work/plain" -name '*.gz' -print0 | xargs -0 gzip -d
ftplib=$(since "$t0")
stop_server
echo "$files files, $(du -sm "$work/client" | cut -f1) MiB: wyn-update ${ours}s"
echo "  against curl + gzip -d ${tool}s: ratio $(ratio "$ours" "$tool") (aim: 1.3 or less)"
echo "  against ftplib + gzip -d ${ftplib}s: ratio $(ratio "$ours" "$ftplib")"
rm -rf "$work/client" "$work/server" "$work/install" "$work/plain"

echo "== memory: peak resident memory of wyn-update for one large file"
peak() { # size in MiB -> peak RSS of wyn-update in KiB
  rm -rf "$work/client" "$work/server" "$work/install"; mkdir -p "$work/client" "$work/install"
  make_file "$work/client/large.bin" $(( $1 * 1048576 ))
  "$build/tools/wyn-publish" "$work/client" "$work/server" --no-torrent --release bench >/dev/null
  start_server "$work/server"
  printf 'server_ip=127.0.0.1:%s\n' "$port" >"$work/install/Update.cfg"
  (cd "$work/install" && /usr/bin/python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$build/wyn-update" --accept-agreement)
  stop_server
}
small=$(peak "$(mib 64)")
large=$(peak "$(mib 1024)")
echo "peak RSS: $(mib 64) MiB file ${small} KiB, $(mib 1024) MiB file ${large} KiB, ratio $(ratio "$large" "$small") (flat: about 1.0)"
