# Helpers the benchmark scripts share; sourced, never run.
now() { date +%s.%N; }
# Seconds since a time that now printed.
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
# The scripts that take sections and a scale set $only, $scale and $runs before using these.
scaled() { awk -v n="$1" -v s="$scale" 'BEGIN { v = int(n * s + 0.5); print (v < 1 ? 1 : v) }'; }
wanted() { [[ " $only " == *" $1 "* ]]; }
# Each file's data connection of the tools leaves a closed socket waiting out its minute; many
# thousands of them slow down every new connection on the machine. Each measurement starts
# when they are gone, so no run pays for the one before.
settle() {
  for _ in $(seq 90); do
    [ "$(ss -tan state time-wait | wc -l)" -lt 50 ] && break
    sleep 1
  done
  sync
}
# measure A B: runs the commands A and B in turn, $runs times each; sets a and b to their medians.
measure() {
  local i as=() bs=()
  for i in $(seq "$runs"); do
    settle
    as+=("$(eval "$1")")
    settle
    bs+=("$(eval "$2")")
  done
  a=$(printf '%s\n' "${as[@]}" | median)
  b=$(printf '%s\n' "${bs[@]}" | median)
}
# make_tree DIR COUNT MIN_BYTES MAX_BYTES: files half random, half text (gzip halves them).
make_tree() {
  /usr/bin/python3 - "$@" <<'PY'
import os, random, sys
root, count, low, high = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(7)
for i in range(count):
    size = rng.randint(low, high)
    path = os.path.join(root, "d%02d" % (i % 50), "file%05d.dat" % i)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    text = (b"wyn benchmark line %d\n" % i) * (size // 40 + 1)
    with open(path, "wb") as f:
        f.write(os.urandom(size // 2) + text[: size - size // 2])
PY
}
