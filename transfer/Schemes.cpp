#include "transfer/Schemes.h"

#include "transfer/FtpScheme.h"
#include "transfer/WebScheme.h"

namespace wyn {

// The one place where schemes are chosen: a new way of moving bytes is a unit of its own and
// a line here.
const std::vector<SchemeEntry>& SchemeTable() {
  static const std::vector<SchemeEntry> schemes = {
      {Scheme::Ftp, "ftp", "FTP", 21, false, FtpSchemeUnit()},
      {Scheme::Http, "http", "HTTP", 80, true, WebSchemeUnit()},
      {Scheme::Https, "https", "HTTPS", 443, true, WebSchemeUnit()},
  };
  return schemes;
}

const SchemeEntry& EntryOf(Scheme scheme) {
  for (const SchemeEntry& entry : SchemeTable()) {
    if (entry.scheme == scheme) return entry;
  }
  return SchemeTable().front();
}

const SchemeUnit& SchemeOf(const ServerAddress& address) { return EntryOf(address.scheme).unit; }

}  // namespace wyn
