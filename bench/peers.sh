#!/usr/bin/env bash
# Players sharing a release against the same players fetching from the mirror alone, in the
# same run, on loopback: the release copies the mirror sent and the players' times. As root
# (nginx, opentracker). WYN_BENCH_SCALE sets the release's size (1 = 100 MB; default 0.2),
# WYN_BENCH_PLAYERS how many players (default 20).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -x "$here/build/wyn-update" ] && [ -x "$here/build/tools/wyn-publish" ] || "$here/scripts/bootstrap.sh" wyn-update wyn-publish
exec /usr/bin/python3 "$here/bench/peers.py" "$here/build"
