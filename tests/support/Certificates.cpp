/*
 * Makes a temporary folder on the first call and fills it with make_certificates.sh. The folder is
 * a function-local static, so it is made once per process and removed by its destructor at exit. A
 * failure throws from that first call.
 */
#include "tests/support/Certificates.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/TempDir.h"

namespace wyn::test {

namespace {

struct CertificateFolder {
  std::string path;
  CertificateFolder() {
    char name[] = "/tmp/wyn-certs-XXXXXX";
    if (::mkdtemp(name) == nullptr) throw std::runtime_error("cannot make a folder for test certificates");
    path = name;
    if (RunCommand("bash " WYN_SOURCE_DIR "/tests/support/make_certificates.sh " + path) != 0)
      throw std::runtime_error("cannot make test certificates (is openssl installed?)");
  }
  ~CertificateFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal at exit from throwing.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& CertificateDir() {
  static const CertificateFolder folder;
  return folder.path;
}

}  // namespace wyn::test
