#pragma once

#include "transfer/SchemeUnit.h"

namespace wyn {

// Web servers, CDNs and buckets over HTTP and HTTPS: kept-alive connections (HTTP/2 where an
// HTTPS server offers it), no login, redirects followed (a few, and never from https to http);
// a refusal is a client error; going on is a Range of our own; a server is measured by the
// time its port takes to accept a connection (CDNs often drop ICMP echo).
const SchemeUnit& WebSchemeUnit();

// Redirects followed for one file.
constexpr int kMostRedirects = 5;

}  // namespace wyn
