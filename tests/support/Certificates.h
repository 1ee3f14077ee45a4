#pragma once

#include <string>

namespace wyn::test {

// A folder of throw-away TLS material (tests/support/make_certificates.sh), made once per
// test process: ca.pem; server.pem/server.key (for 127.0.0.1, signed by the CA);
// expired.pem/expired.key (signed by the CA, expired); self.pem/self.key (self-signed).
const std::string& CertificateDir();

}  // namespace wyn::test
