# Serving a folder with nginx over HTTP and HTTPS on loopback (sourced, not run), for the
# demo and the benchmarks; the tests have their own fixture (tests/support/NginxPeer).
# nginx_start ROOT DIR [RATE_KB]: writes DIR/nginx.conf, makes throw-away certificates in
# DIR/certs (DIR/certs/ca.pem is the CA to trust) and starts nginx, sending at most RATE_KB
# kilobytes per second on a connection when given; sets nginx_http_port, nginx_https_port and
# nginx_pid. nginx_stop ends it.

nginx_pid=
nginx_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

nginx_start() {
  local root dir repo rate=""
  root=$(cd "$1" && pwd)
  dir=$2
  [ -n "${3:-}" ] && rate="limit_rate ${3}k;"
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  mkdir -p "$dir/tmp"
  [ -s "$dir/certs/ca.pem" ] || bash "$repo/tests/support/make_certificates.sh" "$dir/certs"
  nginx_http_port=$(nginx_free_port)
  nginx_https_port=$(nginx_free_port)
  cat >"$dir/nginx.conf" <<CONF
user root;
worker_processes 2;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
  sendfile on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  $rate
  server { listen 127.0.0.1:$nginx_http_port; root $root; }
  server {
    listen 127.0.0.1:$nginx_https_port ssl http2;
    ssl_certificate $dir/certs/server.pem;
    ssl_certificate_key $dir/certs/server.key;
    root $root;
  }
}
CONF
  /usr/sbin/nginx -c "$dir/nginx.conf" -p "$dir" &
  nginx_pid=$!
  local _
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$nginx_https_port") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nginx did not start:" >&2
  cat "$dir/error.log" >&2
  return 1
}

nginx_stop() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  nginx_pid=
  return 0
}
