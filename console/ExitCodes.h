#pragma once

namespace wyn::console {

// wyn-update's exit codes. The first ones are the launcher's own; 4, 7 and 8 are the console's.
enum ExitCode : int {
  kSuccess = 0,          // updated, already up to date, or updating switched off
  kEndedEarly = 1,       // no update server set for the update point; or the game did not start
  kFileFailed = 2,       // a file failed four times in a row (also: a usage error)
  kManifestOrSpace = 3,  // the server's manifest could not be fetched, or too little disk space
  kBusy = 4,             // another launcher or wyn-update is working in this installation
  kConfigUnreadable = 5, // Update.cfg cannot be read
  kDeclined = 6,         // the user agreement was declined
  kNoServer = 7,         // the server's version file could not be fetched: no server reachable
  kIncomplete = 8,       // updated, but some files were left out; the next run fetches them
  kVerifyDamaged = 1,    // --verify: damaged or missing files were found and marked
  kVerifyNoRecord = 255, // --verify: no VerInfo.rec
};

inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0  updated, already up to date, or updating switched off (skip_update)\n"
    "  1  ended early: no update server set for the update point, or the game did not start\n"
    "  2  a file failed four times in a row; or a usage error\n"
    "  3  the server's manifest could not be fetched, or too little disk space\n"
    "  4  another launcher or wyn-update is working in this installation\n"
    "  5  Update.cfg cannot be read\n"
    "  6  the user agreement was declined\n"
    "  7  no update server could be reached (the cause is said: the server, its reply, the system)\n"
    "  8  updated without some files the server refused; the next run fetches them\n"
    "  --verify: 0 all files intact, 1 damaged or missing files found, 255 no VerInfo.rec";

}  // namespace wyn::console
