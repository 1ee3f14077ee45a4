#!/usr/bin/env bash
# The launcher's main job against the bundled demo update server: sets up the machine,
# publishes the demo client, serves it over FTP on 127.0.0.1, updates a fresh demo
# installation with wyn-update, verifies it and starts the demo game.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/bootstrap.sh"

demo="$here/build/demo"
server="$demo/server"
install="$demo/install"
rm -rf "$install"
mkdir -p "$server" "$install"

echo "== Publishing the demo client (version $(cat "$here/demo/VERSION"))"
"$here/build/tools/wyn-publish" "$here/demo/client" "$server" --version "$(cat "$here/demo/VERSION")"
find "$server/run_dest" -type f | sort | sed "s|$server/||"

echo "== Starting the demo update server on 127.0.0.1"
/usr/bin/python3 "$here/tests/peers/ftp_server.py" --root "$server" >"$demo/server.port" 2>"$demo/server.log" &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -s "$demo/server.port" ] && break; sleep 0.1; done
port=$(awk '/^PORT/ {print $2}' "$demo/server.port")
[ -n "$port" ] || { echo "the demo update server did not start" >&2; cat "$demo/server.log" >&2; exit 1; }

cat >"$install/Update.cfg" <<CFG
// Demo installation: one update server on this machine.
server_ip=127.0.0.1:$port
run=/bin/sh start-game.sh
CFG

echo "== Updating a fresh installation in $install"
(cd "$install" && "$here/build/wyn-update" --accept-agreement --launch)

echo "== Installed files"
(cd "$install" && find . -type f | sort)
echo "== Version record: $(head -n 1 "$install/ver.rec" | tr -d '\r')"
echo "== Verifying the installation"
(cd "$install" && "$here/build/wyn-update" --verify)
echo "== Running again: the client is current"
(cd "$install" && "$here/build/wyn-update" --accept-agreement)
