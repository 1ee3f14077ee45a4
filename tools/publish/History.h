#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace wyn::publish {

// What the publisher keeps of earlier releases, outside what is served, so that it can make
// patches from them, and the counter of its signed releases (release.counter):
// DEST/.wyn-history/releases/N.manifest (the plain manifest of each release, N counting up),
// releases/N.served (that manifest as it was served, for the patches of the manifest itself)
// and DEST/.wyn-history/contents/DIGEST (each file's content as it was, once per digest). Only
// the last few releases are kept, and the contents they name.
class PublishHistory {
 public:
  using Manifest = std::map<std::string, std::string>;  // name -> digest

  explicit PublishHistory(const std::filesystem::path& dest);

  // The manifests of the releases kept, the latest first.
  std::vector<Manifest> Releases() const;
  // The manifests as served of the releases kept that have one, the latest first.
  std::vector<std::filesystem::path> ServedManifests() const;
  bool HasContent(const std::string& digest) const;
  std::filesystem::path ContentPath(const std::string& digest) const;
  // Keeps a copy of a file's content under its digest (nothing when it is kept already).
  bool StoreContent(const std::string& digest, const std::filesystem::path& source, std::string& error);
  // Adds the manifest (its text, plain, and its bytes as served) of the release just
  // published, then keeps the latest `keep` releases and the contents they name, and lets go
  // of the rest.
  bool AddRelease(const std::string& manifestText, const std::string& served, size_t keep, std::string& error);
  // Lets go of every release and content kept (the counter stays).
  void Forget();
  // Lets go of the contents no kept release names (those of a publish that did not end).
  void KeepNamedContents();

  // The highest release counter this DEST has served signed (0: none), kept here so that it
  // never goes back, whatever happens to run_dest/release.sig (an unsigned publish removes it).
  uint64_t ServedCounter() const;
  bool StoreServedCounter(uint64_t counter, std::string& error);

 private:
  std::filesystem::path m_root;
};

// The name -> digest lines of a plain manifest's text (after its first line; nothing for an
// empty text).
PublishHistory::Manifest ParseManifestText(const std::string& text);

}  // namespace wyn::publish
