# Shared by demo.sh, screenshots.sh and the window benchmark (sourced, not run).
# demo_setup DIR [FTP_ARGS...]: publishes the demo client into DIR/server, serves it over FTP
# and the demo's pages over HTTP on 127.0.0.1 (stopped when the calling script ends), and
# makes a fresh installation in DIR/install: the launcher under its installed name, an
# Update.cfg for the FTP server and a Launcher.cfg for the web server.
# demo_setup_https DIR [RATE_KB]: the same, with the release signed (a minisign key made in
# DIR/keys) and served by nginx over HTTPS (at RATE_KB kilobytes per second, when given); the
# installation trusts the demo's CA (ca_file) and the publisher's key (release_key).
# Both set: demo_install, demo_http_port, and demo_ftp_port or demo_https_port.
# demo_publish_next DIR: publishes the demo's next release into DIR/server (signed when the
# demo's server is): 8 KiB in the middle of data/textures.pak rewritten, so that an
# installation of the first release fetches a patch of that file instead of the whole.

demo_pids=()
demo_stop_servers() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ "$(type -t nginx_stop)" = function ] && nginx_stop
  return 0
}

# wait_for_port FILE: the "PORT n" line a test peer prints once it listens.
demo_wait_for_port() {
  local file=$1 _
  for _ in $(seq 100); do
    [ -s "$file" ] && break
    sleep 0.05
  done
  awk '/^PORT/ {print $2}' "$file"
}

demo_repo() { cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd; }

# The demo's pages on their web server, and a fresh installation folder.
demo_pages_and_install() {
  local dir=$1 repo
  repo=$(demo_repo)
  /usr/bin/python3 "$repo/tests/peers/http_server.py" --root "$repo/demo/web" --log "$dir/http.requests" \
    >"$dir/http.port" 2>"$dir/http.log" &
  demo_pids+=($!)
  trap demo_stop_servers EXIT
  demo_http_port=$(demo_wait_for_port "$dir/http.port")
  [ -n "$demo_http_port" ] || { echo "the demo's web server did not start:" >&2; cat "$dir/http.log" >&2; return 1; }
  demo_install="$dir/install"
  cat >"$demo_install/Launcher.cfg" <<CFG
// The publisher's pages: the demo's own web server on this machine.
publisher_web=http://127.0.0.1:$demo_http_port
publisher_account=http://127.0.0.1:$demo_http_port
partner_web=http://127.0.0.1:$demo_http_port
partner_news=http://127.0.0.1:$demo_http_port
CFG
  cp "$repo/build/wyn" "$demo_install/wyn"
}

demo_setup() {
  local dir=$1 repo
  shift
  repo=$(demo_repo)
  rm -rf "$dir/install" "$dir/server"
  mkdir -p "$dir/install" "$dir/server"
  "$repo/build/tools/wyn-publish" "$repo/demo/client" "$dir/server" --release "$(cat "$repo/demo/VERSION")" >/dev/null
  /usr/bin/python3 "$repo/tests/peers/ftp_server.py" --root "$dir/server" "$@" >"$dir/ftp.port" 2>"$dir/ftp.log" &
  demo_pids+=($!)
  demo_ftp_port=$(demo_wait_for_port "$dir/ftp.port")
  [ -n "$demo_ftp_port" ] || { echo "the demo's FTP server did not start:" >&2; cat "$dir/ftp.log" >&2; return 1; }
  demo_pages_and_install "$dir"
  cat >"$demo_install/Update.cfg" <<CFG
// Demo installation: one update server on this machine.
server_ip=127.0.0.1:$demo_ftp_port
run=/bin/sh start-game.sh
// Sharing with other players stays on this machine in the demo.
peer_address=127.0.0.1
peers_lsd=0
CFG
}

demo_setup_https() {
  local dir=$1 rate=${2:-} repo
  repo=$(demo_repo)
  source "$repo/scripts/lib/nginx.sh"
  rm -rf "$dir/install" "$dir/server"
  mkdir -p "$dir/install" "$dir/server" "$dir/keys"
  # The publisher's signing key, without a password for the demo (minisign -G -W).
  [ -s "$dir/keys/publisher.key" ] || minisign -G -W -p "$dir/keys/publisher.pub" -s "$dir/keys/publisher.key" >/dev/null
  "$repo/build/tools/wyn-publish" "$repo/demo/client" "$dir/server" --release "$(cat "$repo/demo/VERSION")" \
    --sign "$dir/keys/publisher.key" --expires 30 >/dev/null
  nginx_start "$dir/server" "$dir/nginx" "$rate"
  demo_https_port=$nginx_https_port
  demo_pages_and_install "$dir"
  cat >"$demo_install/Update.cfg" <<CFG
// Demo installation: its update server is a web server on this machine (nginx, HTTPS), and
// only releases signed with the publisher's key are installed.
server_ip=https://127.0.0.1:$demo_https_port
ca_file=$dir/nginx/certs/ca.pem
release_key=$(tail -n 1 "$dir/keys/publisher.pub")
run=/bin/sh start-game.sh
peer_address=127.0.0.1
peers_lsd=0
CFG
}

demo_publish_next() {
  local dir=$1 repo sign=()
  repo=$(demo_repo)
  rm -rf "$dir/client-next"
  cp -r "$repo/demo/client" "$dir/client-next"
  head -c 8192 /dev/urandom | dd of="$dir/client-next/data/textures.pak" bs=1 seek=200000 conv=notrunc status=none
  [ -s "$dir/server/run_dest/release.sig" ] && sign=(--sign "$dir/keys/publisher.key" --expires 30)
  "$repo/build/tools/wyn-publish" "$dir/client-next" "$dir/server" --release "$(cat "$repo/demo/VERSION").1" "${sign[@]}"
}
