#!/usr/bin/env bash
# Makes throw-away TLS material for tests, benchmarks and the demo in DIR, with the openssl
# command: a CA (ca.pem), a server certificate it signed for 127.0.0.1 and localhost
# (server.pem, server.key), one that expired in 2020 (expired.pem, expired.key), and one that
# signs itself (self.pem, self.key).
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
key ca.key
openssl req -x509 -key ca.key -out ca.pem -days 3650 -subj "/CN=wyn test CA" 2>/dev/null
cat >ca.cnf <<'CNF'
[ca]
default_ca = test
[test]
database = index.txt
unique_subject = no
new_certs_dir = .
default_md = sha256
policy = any
serial = serial
[any]
commonName = supplied
[server]
subjectAltName = IP:127.0.0.1, DNS:localhost
basicConstraints = CA:FALSE
CNF
: >index.txt
echo 01 >serial
sign() {  # name startdate enddate
  key "$1.key"
  openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" \
    -startdate "$2" -enddate "$3" -extensions server -notext >/dev/null 2>&1
}
sign server 20250101000000Z 20450101000000Z
sign expired 20200101000000Z 20200102000000Z
key self.key
openssl req -x509 -key self.key -out self.pem -days 3650 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName = IP:127.0.0.1, DNS:localhost" 2>/dev/null
