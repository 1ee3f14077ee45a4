#pragma once

#include "transfer/SchemeUnit.h"

namespace wyn {

// FTP servers: a login of the run's, passive binary transfers over a control connection kept
// across files; a refusal is any negative reply to the file's RETR; going on is REST; a server
// is measured by the ICMP echo of its host.
const SchemeUnit& FtpSchemeUnit();

}  // namespace wyn
