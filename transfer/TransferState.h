#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/LocalFile.h"

namespace wyn {

// What one transfer knows about itself while it runs: kept by the transfer engine, read and
// written by the scheme unit of its server where the scheme has a say (its answer's lines).
struct TransferState {
  std::string remotePath;
  LocalFile local;           // fd -1 with a name: opened by name when the connection stands
  bool ownsFile = false;     // opened here, closed at the end
  int64_t position = 0;      // where the next bytes go
  bool announce = true;      // OnFileBegin is called (not again when a refused resume starts over)
  bool begun = false;        // the connection stood: OnFileBegin called, local file opened
  bool loggedIn = false;
  bool dataStarted = false;  // the server announced the data (or sent some)
  bool writeFailed = false;
  int writeError = 0;        // errno of the failed open or write of the local file
  bool stalled = false;
  bool overBound = false;    // the server sent, or announced, more than the file can be
  bool tooSlow = false;      // the server delivered less than the rate floor over a window
  bool paused = false;       // the player paused the download
  uint32_t windowStart = 0;  // the rate floor's window: its start, the bytes in it, time held
  int64_t windowBytes = 0;
  uint32_t windowHeld = 0;
  int64_t offset = 0;        // bytes already in the local file (a resumed transfer)
  std::string lastReply;     // the server's last reply line (its status, for a web server)
  int status = 0;            // the status of the last answer, where the scheme has one
  size_t fill = 0;           // bytes of the block being collected
  uint32_t blockStart = 0;
  uint32_t lastBlockTick = 0;
};

}  // namespace wyn
