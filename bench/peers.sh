#!/usr/bin/env bash
# Players sharing a release against the same players fetching from the mirror alone, in the
# same run: on loopback, the release copies the mirror sent and the players' times; then a LAN
# of players behind one uplink, in network namespaces it makes itself, the copies that crossed
# the uplink. As root (nginx, opentracker, ip netns). WYN_BENCH_SCALE sets the release's size
# (1 = 100 MB; default 0.2), WYN_BENCH_PLAYERS how many players on loopback (default 20),
# WYN_BENCH_LAN_PLAYERS on the LAN (10), WYN_BENCH_UPLINK_KB the uplink's rate (8192 KiB/s).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ -x "$here/build/wyn-update" ] && [ -x "$here/build/tools/wyn-publish" ] || "$here/scripts/bootstrap.sh" wyn-update wyn-publish
/usr/bin/python3 "$here/bench/peers.py" "$here/build"
exec /usr/bin/python3 "$here/bench/peers_lan.py" "$here/build"
