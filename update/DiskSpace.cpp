// The disk space check before the download: what the fetch list needs beside what it replaces.
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "state/ProgressText.h"
#include "update/CAutoUpdater.h"

namespace wyn {

// An amount of disk space as every other amount is said (SizeText: KB and MB of 1000).
std::string CAutoUpdater::DiskSpaceAmount(uint64_t bytes) { return SizeText(static_cast<int64_t>(bytes)); }

std::string CAutoUpdater::DiskSpaceMessage(uint64_t needed) {
  return "Requires " + DiskSpaceAmount(needed) + " space on your harddisk. Please delete some files to make space!";
}

// What the run needs on disk for an entry: a whole file's download beside the file it
// replaces (twice its listed size), or a patched file's patch and its new content.
uint64_t CAutoUpdater::SpaceNeededFor(const FetchItem& item) {
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(item.entry.size, 0));
  if (!item.patch) return 2 * size;
  return std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(item.patch->patchBytes, 0)), size) + size;
}

// What the run will fetch: a patch (at most its file's listed size, whatever the unsigned index
// claims) where the server offers one, else the whole file (its listed size).
int64_t CAutoUpdater::BytesToDownload(const FetchPlan& plan) {
  int64_t total = 0;
  for (const FetchItem& item : plan) {
    const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(item.entry.size, 0));
    const uint64_t needed = SpaceNeededFor(item) - size;  // the download: the patch, or the whole file
    total = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(total) + needed, INT64_MAX));
  }
  return total;
}

uint64_t CAutoUpdater::SpaceNeeded(const FetchPlan& plan) {
  uint64_t needed = 0;
  for (const FetchItem& item : plan) {
    const uint64_t more = SpaceNeededFor(item);
    needed = more > UINT64_MAX - needed ? UINT64_MAX : needed + more;
  }
  return needed;
}

Result<> CAutoUpdater::MeasureDiskSpace(const FetchPlan& plan) const {
  struct statvfs volume {};
  if (::statvfs(".", &volume) != 0) {
    return Failure{FailureKind::Local,
                   std::string("the free space of the installation's disk cannot be measured: ") + std::strerror(errno),
                   Step::DiskSpace, kSpaceUnmeasured};
  }
  const uint64_t available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  // What each file needs (SpaceNeededFor); a total that was kept at the largest 64-bit
  // number (a manifest listing more than any disk holds) stays impossible.
  const bool impossible = m_fetchBytes == std::numeric_limits<int64_t>::max();
  const uint64_t needed = SpaceNeeded(plan);
  if (!impossible && available > needed) return Done();
  // The cause names the message's figure, in the message's units.
  return Failure{FailureKind::Local,
                 impossible ? "the server's manifest lists more bytes than any disk holds"
                            : "the update needs " + DiskSpaceAmount(needed) + " free in the installation, " +
                                  DiskSpaceAmount(available) + " are free",
                 Step::DiskSpace, kSpaceTooLittle};
}

}  // namespace wyn
