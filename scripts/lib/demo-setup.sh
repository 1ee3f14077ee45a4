# Shared by demo.sh, screenshots.sh and the window benchmark (sourced, not run).
# demo_setup DIR [FTP_ARGS...]: publishes the demo client into DIR/server, serves it over FTP
# and the demo's pages over HTTP on 127.0.0.1 (stopped when the calling script ends), and
# makes a fresh installation in DIR/install: the launcher under its installed name, an
# Update.cfg for the FTP server and a Launcher.cfg for the web server.
# Sets: demo_install, demo_ftp_port, demo_http_port.

demo_pids=()
demo_stop_servers() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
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

demo_setup() {
  local dir=$1
  shift
  local repo build
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  build="$repo/build"
  rm -rf "$dir/install" "$dir/server"
  mkdir -p "$dir/install" "$dir/server"
  "$build/tools/wyn-publish" "$repo/demo/client" "$dir/server" --release "$(cat "$repo/demo/VERSION")" >/dev/null
  /usr/bin/python3 "$repo/tests/peers/ftp_server.py" --root "$dir/server" "$@" >"$dir/ftp.port" 2>"$dir/ftp.log" &
  demo_pids+=($!)
  /usr/bin/python3 "$repo/tests/peers/http_server.py" --root "$repo/demo/web" --log "$dir/http.requests" \
    >"$dir/http.port" 2>"$dir/http.log" &
  demo_pids+=($!)
  trap demo_stop_servers EXIT
  demo_ftp_port=$(demo_wait_for_port "$dir/ftp.port")
  demo_http_port=$(demo_wait_for_port "$dir/http.port")
  if [ -z "$demo_ftp_port" ] || [ -z "$demo_http_port" ]; then
    echo "the demo servers did not start:" >&2
    cat "$dir/ftp.log" "$dir/http.log" >&2
    return 1
  fi
  demo_install="$dir/install"
  cat >"$demo_install/Update.cfg" <<CFG
// Demo installation: one update server on this machine.
server_ip=127.0.0.1:$demo_ftp_port
run=/bin/sh start-game.sh
CFG
  cat >"$demo_install/Launcher.cfg" <<CFG
// The publisher's pages: the demo's own web server on this machine.
publisher_web=http://127.0.0.1:$demo_http_port
publisher_account=http://127.0.0.1:$demo_http_port
partner_web=http://127.0.0.1:$demo_http_port
partner_news=http://127.0.0.1:$demo_http_port
CFG
  cp "$build/wyn" "$demo_install/wyn"
}
