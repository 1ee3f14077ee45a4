#!/usr/bin/env bash
# The benchmarks of this checkout beside those of an earlier commit, in one run: the earlier
# commit is checked out into a worktree of its own and built there; each benchmark script runs
# for this checkout, then for that one, and their figures are printed line by line together.
# Not a test: nothing here fails on a figure.
#
#   bench/compare.sh REV [SCRIPT...]    (default: update.sh http.sh delta.sh)
#
# WYN_BENCH_SCALE, WYN_BENCH_RUNS and WYN_BENCH_ONLY are handed to the scripts as they are.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: bench/compare.sh REV [SCRIPT...]" >&2; exit 64; }
rev=$1
shift
scripts=("$@")
[ ${#scripts[@]} -gt 0 ] || scripts=(update.sh http.sh delta.sh)
commit=$(git -C "$here" rev-parse --verify "$rev^{commit}")
work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-compare-XXXXXX")
other="$work/tree"
cleanup() {
  git -C "$here" worktree remove --force "$other" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
git -C "$here" worktree add --detach --quiet "$other" "$commit"

for script in "${scripts[@]}"; do
  [ -f "$here/bench/$script" ] || { echo "no bench/$script" >&2; exit 64; }
  echo "== $script: this checkout ($(git -C "$here" rev-parse --short HEAD)$(git -C "$here" diff --quiet || echo ", changed"))"
  bash "$here/bench/$script" | tee "$work/this.out"
  echo "== $script: ${rev} (${commit:0:7})"
  if [ -f "$other/bench/$script" ]; then
    bash "$other/bench/$script" | tee "$work/that.out"
  else
    echo "(${rev} has no bench/$script)" | tee "$work/that.out"
  fi
  echo "== $script side by side: this checkout, then ${rev}"
  # The lines that carry a figure, in the order both printed them.
  grep -E 'ratio|MB/s|bytes' "$work/this.out" >"$work/this.fig" || true
  grep -E 'ratio|MB/s|bytes' "$work/that.out" >"$work/that.fig" || true
  paste -d '\n' "$work/this.fig" "$work/that.fig" | awk 'NR % 2 { print "  now:    " $0; next } { print "  before: " $0 }'
done
