// The update engine (CAutoUpdater): its members; each phase lives in the .cpp file named after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "manifest/CFileManifest.h"
#include "state/RunReport.h"
#include "state/WindowPort.h"
#include "transfer/CFtpDownloader.h"
#include "transfer/EntryProgress.h"
#include "transfer/TransferReports.h"
#include "update/Failure.h"
#include "update/FetchPlan.h"
#include "update/FetchSchedule.h"
#include "delta/PatchIndex.h"
#include "update/ServerFiles.h"
#include "trust/Minisign.h"
#include "trust/ReleaseStatement.h"
#include "platform/KnownFolders.h"
#include "swarm/SwarmSettings.h"
#include "platform/SerialWorker.h"

namespace wyn {

class PeerSwarm;
class SignedRelease;
class StagingPool;
class TransferLane;

constexpr const char* kConfigFile = "Update.cfg";
constexpr const char* kVersionRecord = "ver.rec";
constexpr const char* kServerVersion = "ver";
// The most transfers at once a run makes (Update.cfg "parallel").
constexpr int32_t kMaxParallel = 16;
// The least a server must deliver to a transfer, in KB per second over each window of
// CFtpDownloader::Timings::rateWindowMs (Update.cfg "min_rate"): above what the stall rule
// already asks (a 16 KB block every 5 s), below any line a player would update over.
constexpr int64_t kDefaultMinRateKB = 4;

// The selected update point has no servers. Its text is shown to the player; the cause names
// the missing line.
class ClosedUpdatePoint : public std::bad_exception {
 public:
  explicit ClosedUpdatePoint(std::string cause = {}) : m_cause(std::move(cause)) {}
  const char* what() const noexcept override;
  const std::string& cause() const { return m_cause; }

 private:
  std::string m_cause;
};

// The game portal a partner code of Update.cfg's "cooperate" names ("" for a code of no known portal).
const char* PartnerPortalName(int32_t code);

// The update engine of one run: reads the configuration, selects the fastest server, checks
// the version, downloads and applies every new or changed file.
class CAutoUpdater : public CFtpDownloader, public TransferReports {
 public:
  // Pauses and time-outs; the shipped values, shortened only by tests.
  struct Timings {
    uint32_t retryPauseMs = 1000;
    int32_t echoTimeoutMs = 3000;
    uint32_t swarmStallMs = 10000;  // the swarm brings nothing this long: the mirrors fetch the rest
  };
  static Timings updateTimings;
  // The most the server's own files may be; lowered only by tests.
  static ServerFileBounds fileBounds;

  // Builds the engine: reads the configuration, raises ConfigLoaded, probes the servers of
  // the player's update point and selects the fastest. Throws std::logic_error (unreadable
  // configuration), ClosedUpdatePoint or InternetSessionError.
  CAutoUpdater(WindowPort* window, std::string configFile);
  ~CAutoUpdater() override;

  // Reads Update.cfg; ends the process (0) when it asks for a partner's launcher, throws
  // std::logic_error when it cannot be read.
  void ReadConfig();
  virtual void OnConfigKey(std::string key, std::string value);
  // "Update.cfg line N" for the line being read (the file alone outside the reading).
  std::string ConfigPlace() const;
  // The keys of the network and of trust (proxy, ca_file, release_key) can work; each that
  // cannot is a fault of the configuration, named with its line.
  void CheckNetworkKeys();
  // The keys Update.cfg knows; any other is warned about (runReport.warnings).
  static const std::vector<std::string>& ConfigKeys();
  static bool IsConfigKey(const std::string& key);
  // The keys that decide what the launcher trusts: one that cannot be read is a fault.
  static bool IsTrustKey(const std::string& key);

  // Sets m_server to the n-th fastest answering server (0 the fastest), or to a random one
  // of the list when fewer than n + 1 servers answered.
  void SelectServer(uint16_t n);

  // The run's steps as the window and the console know them, each over its phase below
  // (UpdateDriver.cpp turns a phase's failure into the player's message and exit code).
  // 1 when files must be fetched (m_fetchList), 0 when the client is current or the server
  // could not be reached. Ends the process (3) when the server manifest cannot be fetched.
  int CheckVersion();
  // 1 when there is room for the download, 0 when the free space cannot be measured. Ends
  // the process (3) when there is too little.
  int CheckDiskSpace();
  // Downloads and applies every entry of the fetch list, starting over when the server's
  // release changes under it; always 1. Ends the process (2) when a file cannot be had.
  int UpdateFiles();

  // The phases. Each takes what the engine holds of the run so far and hands back its value or
  // the failure that ends the run; none shows a message or ends the process.
  // Update.cfg read into the engine.
  Result<> ReadConfiguration();
  // The release the server offers, checked, and (when it is not the installed one) its
  // manifest compared with the record: the release and its fetch plan (empty when the
  // installation is current).
  Result<ReleaseFound> CheckRelease();
  // There is room for the fetch plan.
  Result<> MeasureDiskSpace(const FetchPlan& plan) const;
  static uint64_t SpaceNeeded(const FetchPlan& plan);
  // One pass of the download over the fetch plan, each item's outcome set in it: true when the
  // server's release changed under it (the run then starts over, after StartOver).
  Result<bool> DownloadFetchList(FetchPlan& plan);
  void StartOver();

  virtual int OnUpdateBegin();
  virtual int OnUpdateEnd();

  int SkipUpdate() const { return m_skipUpdate; }

  // Sharing the release with other players (PeerSharing.cpp). The swarm a download joined goes
  // on sharing what it has until StopSeeding or the engine's end.
  const SwarmSettings& Sharing() const { return m_sharing; }
  // Why this installation does not use peers ("" when it does).
  std::string PeersOffReason() const;
  // Fetches every packed file of the installed release into the swarm's folder and shares them
  // until stop returns true (wyn-update --seed); the check must have found the release. False
  // with why when there is nothing to share.
  bool SeedRelease(const std::function<bool(int peers, int64_t sent)>& stop, std::string& why);
  // The swarm of the last download, to share on beyond the engine's end (null: none).
  std::unique_ptr<PeerSwarm> HandOverSwarm();
  const std::string& Server() const { return m_server; }

  // "Requires ... space on your harddisk ..." for the bytes needed, in B, KB or MB (of 1024).
  static std::string DiskSpaceMessage(uint64_t needed);
  static std::string DiskSpaceAmount(uint64_t bytes);

  // The first line of a text file, at most 63 characters, without its line end.
  static bool ReadFirstLine(const std::string& path, std::string& text);

 protected:
  struct Unconfigured {};
  // Only the fields: for tests that run the steps one by one.
  CAutoUpdater(WindowPort* window, std::string configFile, Unconfigured);
  void Configure();
  const std::vector<std::string>& SelectedList() const;
  const std::vector<int>& SelectedLines() const;
  void ProbeServers();
  void WarnValue(const std::string& key, const std::string& value, const std::string& problem, const std::string& used);

  int OnFileBegin(const std::string& remotePath) override;
  int OnBlockRead(uint32_t bytes, uint32_t milliseconds) override;
  int OnFileDone(const std::string& remotePath, const std::string& localPath) override;

  // What every transfer of the run reports (this object's own, and those of further lanes),
  // with the progress share of the entry that transfer works on.
  void ReportFileBegin(const std::string& remotePath) override;
  void ReportBlock(EntryProgress& progress, uint32_t bytes, uint32_t milliseconds, int64_t received,
                   int64_t announced) override;
  void ReportFileDone(EntryProgress& progress) override;

  // The server's own files, each held to its bound (ServerFiles.h).
  Result<> FetchServerStaging(const std::string& remotePath, const FileBound& bound);
  Result<> FetchServerFile(const std::string& remotePath, const std::string& localPath, const FileBound& bound,
                           bool signedManifest = false);
  Result<> UnpackServerStaging(const std::string& remotePath, const std::string& localPath, const FileBound& bound,
                               bool signedManifest);
  Result<std::string> FetchServerText(const std::string& remotePath, const FileBound& bound);
  Result<std::string> FetchSmallFile(const std::string& remotePath);
  // The server's manifest made by a patch from the one of the release installed last, when
  // the server offers one: checked as a fetched one is, and unpacked into VerComp.dat. False
  // when there is none or anything about it fails (the whole manifest is fetched then).
  bool FetchManifestByPatch();
  // The manifest as served, just fetched and checked (in the staging file), is kept for the
  // run; once its release is installed whole it is the one the next manifest's patch starts from.
  void KeepFetchedManifest();
  void KeepInstalledManifest();
  // A fetched copy a killed run left: kept when it is the installed release's, else removed.
  void FinishKeepingManifest();
  // The most the manifest (and its patch) and the patch index may be: what the publisher signed
  // when it signs the manifest's sizes, else the shipped bounds.
  FileBound ManifestBound() const;
  FileBound PatchIndexBound() const;
  // The server's patch index, fetched once a check into .wyn/ (false when the server offers
  // none), and read as it unpacks: onPatch gets each patch it lists.
  bool StagePatchIndex();
  bool ReadPatchIndex(const std::function<void(const std::pair<std::string, std::string>&, const PatchInfo&)>& onPatch);
  void ForgetPatchIndex();
  std::string CheckStagedManifest() const;
  // run_dest/ver from the first server that offers a release (a signed one, when trust is
  // set); the check's failure when none does.
  Result<> FetchRelease();
  Result<> FetchVersionFile();
  // With a release_key or release_root: the release the server offers is the one the
  // publisher signed (with a root: by a key of the root's key list).
  Result<> CheckReleaseStatement();
  Result<> FetchKeyList();
  Result<> CheckSignedSizes(bool required);
  // The signed release is installed whole (or was current): an older one is refused from now on.
  void RememberTrustedRelease();
  bool WriteVersionRecord() const;
  // The server's files the version check fetched go again (a refused release leaves nothing).
  void ForgetServerFiles();
  // The patches the server offers, when it offers any (not finding them is no failure).
  void FetchPatchIndex();
  // The digest the record holds for the entry's installed file; empty when there is none that
  // a patch could start from (not installed, or found damaged by a verification).
  std::string InstalledDigest(const FileInfo& entry) const;
  static std::string PartialName(const FileInfo& entry);
  // The plan of the fetch list: each entry with its installed content, the patch offered from
  // it and its kept part's name; made when the check has the manifest and the patch index.
  FetchPlan MakeFetchPlan() const;
  // What the check found, with the plan made of it.
  ReleaseFound Found(FetchPlan plan) const;
  static uint64_t SpaceNeededFor(const FetchItem& item);
  static int64_t BytesToDownload(const FetchPlan& plan);
  // Kept parts of content the plan does not fetch go.
  static void ForgetOtherPartials(const FetchPlan& plan);
  static void ForgetKeptParts();
  // Makes the entry from its installed content and a patch, when the server offers one from
  // that content: fetched on the transfer, applied on the applier's thread. False when there
  // is none or anything about it fails: the whole file is fetched then, in the same attempt.
  bool FetchEntryByPatch(CFtpDownloader& transfer, FetchItem& item, StagingPool& pool, SerialWorker& applier);
  // The version check gives up before it has a release's manifest.
  Failure GiveUpConnecting(FailureKind kind, const std::string& cause);
  // remove_retired: the installed files the server's manifest no longer lists.
  void FindRetiredFiles();
  void RemoveRetiredFiles();
  void PrepareTarget(const FileInfo& entry);
  // The staged bytes unpacked into the entry's file and recorded; a failure of kind Local when
  // the file could not be written, else the server's (what came is not the listed file).
  Result<> ApplyEntry(const FileInfo& entry, const LocalFile& staging);
  // The server's run_dest/ver is no longer the release this run fetches (asked at most once
  // every few seconds, and a few times a run).
  bool ReleaseChanged();
  void CountSkippedEntry(const FileInfo& entry, const std::string& reason, EntryProgress& progress);
  // Fetches one item (the schedule's index-th) on the given transfer, with its retries, and
  // hands it to the applier.
  void FetchEntry(CFtpDownloader& transfer, EntryProgress*& current, FetchItem& item, size_t index,
                  FetchSchedule& schedule, StagingPool& pool, SerialWorker& applier);
  // Puts the fetched (or, without fetched, the kept) bytes in place and gives the staging file
  // back; a failure is counted against the entry, or stops the run when the installation
  // cannot be written.
  void PutInPlace(FetchItem& item, size_t index, const LocalFile& staging, StagingPool& pool,
                  FetchSchedule& schedule, bool fetched);
  // The entry's file is in place: recorded, and what it looks like noted for quick checks.
  void RecordPlaced(const FileInfo& entry);
  // What a phase's failure means for the run (UpdateDriver.cpp): the player's message, the
  // run's outcome and failure detail, and the end of the process where the step ends it.
  void End(const Failure& failure);
  void Notify(WindowNotification n);
  // The swarm's side of the download (PeerSharing.cpp): Update.cfg's keys of it, the torrent
  // the server offers for the release (checked against its signature when the release is
  // signed), the swarm joined with the plan's files, each file it brings put in place.
  bool OnSharingKey(const std::string& key, const std::string& value);
  void TakePlayersSharing();
  std::optional<std::string> FetchReleaseTorrent();
  std::vector<std::string> WebSeeds() const;
  bool JoinSwarm(FetchPlan& plan, FetchSchedule& schedule, SerialWorker& applier);
  void ApplySwarmFile(FetchItem& item, size_t index, const std::string& path, FetchSchedule& schedule);

  WindowPort* m_pNotifyWnd;
  std::string m_configFile;
  std::vector<std::string> m_servers1;
  std::vector<std::string> m_servers2;
  std::vector<int> m_serverLines1;  // the Update.cfg line of each entry (0: not from the file)
  std::vector<int> m_serverLines2;
  std::vector<bool> m_usable;       // entries of the selected list that name a server at all
  bool m_noUsableServer = false;    // none does: no server can be asked
  std::string m_unusableServers;    // ... and each entry, with why it is none
  std::optional<Failure> m_configEnd;  // Update.cfg asks for a partner's launcher
  int m_configLine = 0;             // the line ReadConfig is at
  std::vector<int32_t> m_echoTimes;
  std::string m_defaultUser = "zan";
  std::string m_defaultPassword = "qim_tel";
  std::string m_gameProgram;
  int32_t m_skipUpdate = 0;
  CFileManifest m_manifest;
  PlacedFiles m_placed;  // what the files this run put in place look like (applier's thread)
  std::string m_installationRoot;  // its real path, for the download's checks of each entry
  KnownFolders m_knownFolders;     // the folders of the installation this pass made or checked
  CFileManifest::EntryList m_fetchList;
  int32_t m_fetchCount = 0;
  int64_t m_fetchBytes = 0;
  std::string m_proxy;                 // Update.cfg "proxy"
  std::string m_caFile;                // "ca_file"
  std::string m_releaseKeyText;        // "release_key": the publisher's minisign public key
  std::string m_releaseRootText;       // "release_root": the publisher's root key (release keys on its list)
  std::string m_channel = kDefaultChannel;  // "channel": the releases this installation follows
  std::map<std::string, std::string> m_keyPlaces;  // where each of the three was set (for messages)
  std::vector<std::string> m_configFaults;  // keys that cannot work: the version check asks no server
  std::unique_ptr<SignedRelease> m_trust;   // with a release_key or release_root: what the release must be signed as
  minisign::PublicKey m_followedRoot;       // with a release_root: the root the key list was signed by (or its successor)
  bool m_warnedNoCounter = false;
  std::string m_serverRelease;              // the first line of the server's ver, whole
  bool m_patchesEnabled = true;             // Update.cfg "patches": 0 fetches every file whole
  PatchIndex m_patchIndex;                  // the patches the server offers (VerPatch.dat)
  bool m_patchIndexAsked = false;           // this check asked the server for its patch index
  bool m_patchIndexStaged = false;          // ... and it is in .wyn/
  int32_t m_parallel = 1;   // transfers at once (Update.cfg "parallel")
  int64_t m_maxRateKB = 0;  // the run's download rate cap in KB/s, 0 = none ("max_rate")
  int64_t m_minRateKB = kDefaultMinRateKB;  // the floor of each transfer's rate in KB/s, 0 = none ("min_rate")
  bool m_removeRetired = false;  // delete files a release no longer lists ("remove_retired")
  CFileManifest::EntryList m_retired;  // the installed entries the new release no longer lists
  FetchPlan m_plan;                             // the fetch list as the check made it (the faces' own)
  EntryProgress* m_current = nullptr;           // the one this object's own transfer works on
  std::atomic<uint32_t> m_lastBlockTick{0};     // the last block of any transfer, for the rate of several
  // How often a run starts over because the server's release changed under it, at most.
  static constexpr int kMostRestarts = 3;
  int m_restarts = 0;
  std::mutex m_releaseProbeMutex;
  std::unique_ptr<TransferLane> m_releaseProbe;  // asks the server's ver while files are fetched
  uint32_t m_lastReleaseProbe = 0;
  bool m_releaseChanged = false;
  SwarmSettings m_sharing;               // Update.cfg "peers", "upload_rate", ...
  std::unique_ptr<PeerSwarm> m_swarm;    // the swarm of the last download, sharing what it has
};

}  // namespace wyn
