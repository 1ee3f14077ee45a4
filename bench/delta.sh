#!/usr/bin/env bash
# Patches against whole files and against the standard delta tools, on one large archive-like
# file, measured in the same run and printed as ratios (lower is better). Not a test: nothing
# here fails on a figure.
#   A 512 MiB file of 64 KiB blocks, some random and some text; its next release rewrites 1%
#   of the blocks, inserts 1 MiB near the start and removes 256 KiB near the end. A player at
#   the first release updates over FTP to the second:
#   - bytes fetched with patches / with whole files (patches=0)
#   - update time with max_rate=20000 (20 MB/s), with patches / with whole files
#   - patch size / xdelta3 -9 -S djw, and / zstd --patch-from --long=31 at the same level
#   - wyn-publish's time for the second release / that zstd command's time, and / the time of
#     that command with the search tables wyn-publish sizes to the files (levels up to 12)
#   - peak anonymous memory of wyn-update while it patches
#   WYN_BENCH_SCALE shrinks the file (default 1), WYN_BENCH_LEVEL sets the patch level
#   (default: wyn-publish's).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
"$here/scripts/bootstrap.sh" wyn-update wyn-publish >/dev/null
for tool in xdelta3 zstd; do
  command -v "$tool" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$tool" >/dev/null
done
scale=${WYN_BENCH_SCALE:-1}
level=${WYN_BENCH_LEVEL:-12}
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-delta-XXXXXX")
server_pid=
source "$here/bench/common.sh"
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mib=$(awk -v s="$scale" 'BEGIN { v = int(512 * s + 0.5); print (v < 1 ? 1 : v) }')
echo "== one archive of $mib MiB: 1% of its 64 KiB blocks rewritten, 1 MiB inserted, 256 KiB removed"
/usr/bin/python3 - "$work" "$mib" <<'PY'
# Blocks of 64 KiB as an archive holds them: half already compressed (random bytes), half
# text-like data that compresses (lines drawn from a vocabulary, never a copy of another
# block). The new release's blocks, and what it inserts, are new data of the same mix.
import os, random, sys
work, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(16)
block = 64 * 1024
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(2000)]
lines = [b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + b"\n" for _ in range(20000)]
def text_block():
    out = b"".join(rng.choices(lines, k=block // 20))
    while len(out) < block:
        out += b"".join(rng.choices(lines, k=64))
    return out[:block]
def some_block():
    return os.urandom(block) if rng.random() < 0.5 else text_block()
def some_bytes(n):
    return b"".join(some_block() for _ in range(n // block))
blocks = [some_block() for _ in range(mib * 1024 * 1024 // block)]
os.makedirs(os.path.join(work, "r1"), exist_ok=True)
os.makedirs(os.path.join(work, "r2"), exist_ok=True)
with open(os.path.join(work, "r1", "data.pak"), "wb") as f:
    f.writelines(blocks)
for k in rng.sample(range(len(blocks)), max(1, len(blocks) // 100)):
    blocks[k] = some_block()
new = b"".join(blocks)
start = min(len(new), 1024 * 1024)
new = new[:start] + some_bytes(1024 * 1024) + new[start:]
end = max(0, len(new) - 2 * 1024 * 1024)
new = new[: max(0, end - 256 * 1024)] + new[end:]
with open(os.path.join(work, "r2", "data.pak"), "wb") as f:
    f.write(new)
PY
old="$work/r1/data.pak"
new="$work/r2/data.pak"

start_server() {
  /usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$work/server" --threads --log "$work/ftp.log" >"$work/port" 2>/dev/null &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  port=$(awk '{print $2}' "$work/port")
}
# The bytes of the served files the server sent since the log was emptied.
bytes_sent() {
  local total=0 path
  while read -r path; do
    case "$path" in REST*) continue ;; esac
    total=$((total + $(stat -c %s "$work/server/$path")))
  done <"$work/ftp.log"
  echo "$total"
}
# A player at release 1 (a copy of the one installed first) updates: prints its seconds.
update_player() {  # CONFIG_LINES...
  rm -rf "$work/player"; cp -a "$work/player1" "$work/player"
  { printf 'server_ip=127.0.0.1:%s\n' "$port"; printf '%s\n' "$@"; } >"$work/player/Update.cfg"
  : >"$work/ftp.log"
  sync
  local t0
  t0=$(now)
  (cd "$work/player" && "$build/wyn-update" --accept-agreement >"$work/update.out" 2>&1)
  since "$t0"
}

"$build/tools/wyn-publish" "$work/r1" "$work/server" --no-torrent --release r1 --patch-level "$level" >/dev/null
start_server
mkdir -p "$work/player1"
printf 'server_ip=127.0.0.1:%s\n' "$port" >"$work/player1/Update.cfg"
(cd "$work/player1" && "$build/wyn-update" --accept-agreement >/dev/null 2>&1)
cmp "$work/player1/data.pak" "$old"

sync
t0=$(now)
"$build/tools/wyn-publish" "$work/r2" "$work/server" --no-torrent --release r2 --patch-level "$level" >"$work/publish.out"
publish_time=$(since "$t0")
patch=$(find "$work/server/run_dest/VerPatches" -type f)
patch_bytes=$(stat -c %s "$patch")

sync
t0=$(now)
zstd -q -"$level" --patch-from="$old" --long=31 "$new" -o "$work/zstd.patch" 2>/dev/null
zstd_time=$(since "$t0")
zstd_bytes=$(stat -c %s "$work/zstd.patch")
t0=$(now)
xdelta3 -9 -S djw -f -e -s "$old" "$new" "$work/xdelta.patch"
xdelta_time=$(since "$t0")
xdelta_bytes=$(stat -c %s "$work/xdelta.patch")
# zstd with the tables wyn-publish uses up to level 12: 2^(log2 of both files - 4) entries,
# 2^20 to 2^26.
tables_time=
if [ "$level" -le 12 ]; then
  hlog=$(/usr/bin/python3 -c "import os, sys; n = os.path.getsize(sys.argv[1]) + os.path.getsize(sys.argv[2]); print(min(26, max(20, n.bit_length() - 1 - 4)))" "$old" "$new")
  sync
  t0=$(now)
  zstd -q -f -"$level" --patch-from="$old" --long=31 --zstd=hlog="$hlog",clog=$((hlog + 1)) "$new" -o "$work/zstd-tables.patch" 2>/dev/null
  tables_time=$(since "$t0")
  tables_bytes=$(stat -c %s "$work/zstd-tables.patch")
fi

whole_time=$(update_player max_rate=20000 patches=0)
whole_bytes=$(bytes_sent)
cmp "$work/player/data.pak" "$new"

# The patched update, its anonymous memory sampled as it runs.
patched_time=$(update_player max_rate=20000 &
  job=$!
  peak=0
  while kill -0 "$job" 2>/dev/null; do
    if pid=$(pgrep -f -n "^$build/wyn-update"); then
      anon=$(awk '/^RssAnon/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)
      [ "${anon:-0}" -gt "$peak" ] && peak=$anon
    fi
    sleep 0.02
  done
  echo "$peak" >"$work/peak"
  wait "$job")
patched_bytes=$(bytes_sent)
cmp "$work/player/data.pak" "$new"
grep -qE "by (a patch|patches)" "$work/update.out" || { echo "the update did not patch:"; cat "$work/update.out"; exit 1; }
peak_kib=$(cat "$work/peak")

echo "bytes fetched: ${patched_bytes} with patches, ${whole_bytes} whole: ratio $(ratio "$patched_bytes" "$whole_bytes") (aim: at most 0.03)"
echo "update at 20 MB/s: ${patched_time}s with patches, ${whole_time}s whole: ratio $(ratio "$patched_time" "$whole_time") (aim: at most 0.15)"
echo "patch size at level $level: wyn ${patch_bytes}, xdelta3 -9 -S djw ${xdelta_bytes} (${xdelta_time}s): ratio $(ratio "$patch_bytes" "$xdelta_bytes") (aim: at most 1.0)"
echo "patch size at level $level: wyn ${patch_bytes}, zstd --patch-from --long=31 ${zstd_bytes}: ratio $(ratio "$patch_bytes" "$zstd_bytes") (aim: at most 1.05)"
echo "publish of the second release: wyn-publish ${publish_time}s, zstd --patch-from ${zstd_time}s: ratio $(ratio "$publish_time" "$zstd_time") (aim: at most 1.2)"
[ -n "$tables_time" ] &&
  echo "publish of the second release: wyn-publish ${publish_time}s, zstd --patch-from with wyn's tables ${tables_time}s (patch ${tables_bytes}): ratio $(ratio "$publish_time" "$tables_time")"
echo "peak anonymous memory of wyn-update while patching: $((peak_kib / 1024)) MiB (aim: under 64 MiB)"
