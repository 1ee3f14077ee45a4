#pragma once

namespace wyn {

// Settles how the embedded browser engine runs, before the application object exists: its
// sandbox cannot run as root, so a launcher started as root runs it without one; the
// engine's own background services (updates, safe browsing) stay off, since the views only
// show the publisher's pages; and its diagnostics stay quiet unless the environment asks.
void PrepareWebEngine();

}  // namespace wyn
