#!/usr/bin/env bash
# Publishing one large text-like file: wyn-publish's compression on every core against gzip -6
# on one, with pigz -6 on the same cores beside it, measured in the same run and printed as
# ratios (lower is better), and the size of what each made. Not a test: nothing here fails on
# a figure.
#   WYN_BENCH_SCALE   shrinks the file (default 1: 512 MiB)
#   WYN_BENCH_RUNS    runs of each measurement; the median counts (default 3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$here/build"
"$here/scripts/bootstrap.sh" wyn-publish >/dev/null
command -v pigz >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends pigz >/dev/null
scale=${WYN_BENCH_SCALE:-1}
runs=${WYN_BENCH_RUNS:-3}
only="publish"
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-bench-publish-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$here/bench/common.sh"

cores=$(nproc)
mib=$(scaled 512)
echo "== one text-like file of $mib MiB, published on $cores cores, against gzip -6 and pigz -6 -p $cores"
mkdir -p "$work/client"
/usr/bin/python3 - "$work/client/data.txt" "$mib" <<'PY'
# Lines drawn from a vocabulary, as logs and text assets are: gzip packs it to about a third.
import random, sys
path, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(5)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
lines = [b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + b"\n" for _ in range(50000)]
with open(path, "wb") as f:
    left = mib * 1024 * 1024
    while left > 0:
        chunk = b"".join(rng.choices(lines, k=4096))[:left]
        f.write(chunk)
        left -= len(chunk)
PY
cat "$work/client/data.txt" >/dev/null  # in the page cache for every run alike

publish() {
  rm -rf "$work/dest"
  local t0; t0=$(now)
  "$build/tools/wyn-publish" "$work/client" "$work/dest" --release r1 --keep-patches 0 >/dev/null
  since "$t0"
}
gzip6() { local t0; t0=$(now); gzip -6 -c "$work/client/data.txt" >"$work/gzip.gz"; since "$t0"; }
pigz6() { local t0; t0=$(now); pigz -6 -p "$cores" -c "$work/client/data.txt" >"$work/pigz.gz"; since "$t0"; }

measure publish gzip6
ours=$a gz=$b
measure pigz6 gzip6
pz=$a gz2=$b
ours_bytes=$(stat -c %s "$work/dest/run_dest/data.txt")
gzip_bytes=$(stat -c %s "$work/gzip.gz")
pigz_bytes=$(stat -c %s "$work/pigz.gz")
gzip -t "$work/dest/run_dest/data.txt" 2>/dev/null || { cp "$work/dest/run_dest/data.txt" "$work/ours.gz"; gzip -t "$work/ours.gz"; }
echo "wyn-publish ${ours}s, gzip -6 ${gz}s: ratio $(ratio "$ours" "$gz") (aim: at most 0.6 on 2 cores)"
echo "pigz -6 -p $cores ${pz}s, gzip -6 ${gz2}s: ratio $(ratio "$pz" "$gz2")"
echo "size: wyn-publish ${ours_bytes}, gzip -6 ${gzip_bytes}: ratio $(ratio "$ours_bytes" "$gzip_bytes") (aim: at most 1.02); pigz -6 ${pigz_bytes}: ratio $(ratio "$pigz_bytes" "$gzip_bytes")"
