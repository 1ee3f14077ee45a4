#pragma once

namespace wyn::console {

// wyn-update's exit codes. 0 to 6 are the launcher's own; the others are the console's.
enum ExitCode : int {
  kSuccess = 0,           // updated, already up to date, or updating switched off
  kEndedEarly = 1,        // no update server set for the update point; or the game did not start
  kFileFailed = 2,        // a file failed four times in a row
  kManifestOrSpace = 3,   // the server's manifest could not be fetched, or too little disk space
  kBusy = 4,              // another launcher or wyn-update is working in this installation
  kConfigUnreadable = 5,  // Update.cfg cannot be read, or names no server that could be used
  kDeclined = 6,          // the user agreement was declined
  kNoServer = 7,          // servers were asked and none could be used
  kIncomplete = 8,        // updated, but some files were left out; the next run fetches them
  kLocalFault = 9,        // the installation cannot be written (permissions, a read-only or full disk)
  kUntrusted = 10,        // release_key: the release the servers offer is not the one the publisher signed
  kVerifyDamaged = 1,     // --verify: damaged or missing files were found and marked
  kVerifyNoRecord = 255,  // --verify: no VerInfo.rec
  kUsage = 64,            // the command line is wrong (sysexits' EX_USAGE)
  kInterrupted = 128,     // plus the signal: 130 for Ctrl-C (SIGINT), 143 for SIGTERM, 129 for SIGHUP
};

inline constexpr const char* kExitCodeHelp =
    "Exit codes:\n"
    "  0    updated, already up to date, or updating switched off (skip_update)\n"
    "  1    ended early: no update server set for the update point, or the game did not start\n"
    "  2    a file failed four times in a row\n"
    "  3    the server's manifest could not be fetched, or too little disk space\n"
    "  4    another launcher or wyn-update is working in this installation\n"
    "  5    Update.cfg cannot be read, or names no server that could be used\n"
    "  6    the user agreement was declined\n"
    "  7    update servers were asked and none could be used (each is named with its cause)\n"
    "  8    updated without some files the server refused; the next run fetches them\n"
    "  9    the installation cannot be written (permissions, a read-only or full disk)\n"
    "  10   release_key or release_root is set and no server offers the release the publisher\n"
    "       signed (unsigned, signed by another key or one the key list does not hold, of another\n"
    "       channel, a manifest that does not match, older than installed, expired, or a key list\n"
    "       that is older or expired)\n"
    "  64   the command line is wrong\n"
    "  130  interrupted (143 for SIGTERM, 129 when the terminal closed); the next run goes on\n"
    "       where this one stopped\n"
    "  --verify: 0 all files intact, 1 damaged or missing files found and marked,\n"
    "            4 another launcher or wyn-update is working here, 9 they could not be marked,\n"
    "            255 no VerInfo.rec";

}  // namespace wyn::console
