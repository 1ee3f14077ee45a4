#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "state/FileResults.h"
#include "state/SharedText.h"

namespace wyn {

// What an update run came to, for a front end that tells its user more than the status
// lines: the outcome, the server's version, and, when something failed, its cause in words
// (the server, the server's reply or the system's error text, the file).
enum class RunOutcome : int32_t {
  None = 0,      // not known yet (the run ended early, or is under way)
  Current = 1,   // the client was up to date
  Updated = 2,   // files were fetched and put in place
  Skipped = 3,   // updating is switched off (skip_update)
  NoServer = 4,  // no update server could be reached
  // Faults of the installation, found before a server was asked where they can be:
  ConfigFault = 5,  // Update.cfg names no server that could be used (each bad line is named)
  LocalFault = 6,   // the installation cannot be written (permissions, a read-only or full disk)
  Untrusted = 7,    // the servers' release is not the one the publisher signed (release_key)
};

// Texts of one run, each added whole from any thread.
class TextList {
 public:
  void Add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.push_back(std::move(text));
  }
  std::vector<std::string> Get() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_texts.clear();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_texts;
};

struct RunReport {
  std::atomic<RunOutcome> outcome{RunOutcome::None};
  SharedText serverVersion;  // the first line of the server's ver
  // The cause of the failure, in words; one line per server when several were tried, the
  // most telling first.
  SharedText failureDetail;
  TextList warnings;         // things the user should fix, such as unknown Update.cfg keys
  // What the version check found to fetch (listed files and their listed bytes), known before
  // the agreement is asked.
  std::atomic<int32_t> pendingFiles{0};
  std::atomic<int64_t> pendingBytes{0};
  // What the run will fetch of them: less than pendingBytes where patches are offered.
  std::atomic<int64_t> pendingDownloadBytes{0};
  // Files of the fetch list put in place by this run, so far.
  std::atomic<int32_t> filesInstalled{0};
  // Of them, those put in place before the pass under way (a run that starts over with a
  // release published meanwhile fetches what is left in a new pass).
  std::atomic<int32_t> filesInstalledBeforePass{0};
  // Bytes that arrived over the network in the download; files made by patching, the bytes of
  // their patches as received, and the listed sizes of those files (what the launcher knows:
  // nothing here is the unsigned patch index's claim).
  std::atomic<int64_t> bytesOnWire{0};
  // Of them, what came from other players, and what from the mirrors (the transfers, and the
  // mirrors as the swarm's web seeds).
  std::atomic<int64_t> peerBytes{0};
  std::atomic<int64_t> mirrorBytes{0};
  std::atomic<int32_t> filesPatched{0};
  std::atomic<int64_t> patchBytes{0};
  std::atomic<int64_t> patchedFileBytes{0};
  // Patches the server offered for this run's files that could not be used (refused, cut,
  // damaged, a file the player changed), and why the first of them could not.
  std::atomic<int32_t> patchesUnused{0};
  SharedText patchProblem;
  // What became of each file, while a front end listens.
  FileResults fileResults;

  void Reset() {
    outcome = RunOutcome::None;
    serverVersion.Set({});
    failureDetail.Set({});
    warnings.Clear();
    pendingFiles = 0;
    pendingBytes = 0;
    pendingDownloadBytes = 0;
    filesInstalled = 0;
    filesInstalledBeforePass = 0;
    bytesOnWire = 0;
    peerBytes = 0;
    mirrorBytes = 0;
    filesPatched = 0;
    patchBytes = 0;
    patchedFileBytes = 0;
    patchesUnused = 0;
    patchProblem.Set({});
  }
};

extern RunReport runReport;

// What a run does, step by step, for a front end that shows it (wyn-update -v): each server
// contacted, each file fetched. Nothing is traced without a sink.
using TraceSink = void (*)(const std::string& line);
void SetTraceSink(TraceSink sink);
void Trace(const std::string& line);
bool Tracing();

}  // namespace wyn
