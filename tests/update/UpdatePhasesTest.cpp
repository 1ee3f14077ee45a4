// The run's phases called one by one, as a new way of moving bytes would call them: the check
// hands on the release and the plan, the download takes the plan and tells each item's outcome.
#include <gtest/gtest.h>

#include "tests/support/ArchiveContent.h"
#include "tests/support/RecordingPort.h"
#include "tests/support/TempDir.h"
#include "tests/update/PublishedServer.h"
#include "tests/update/UpdateRunFixture.h"
#include "tests/update/UpdaterProbe.h"

namespace wyn {
namespace {

using test::PublishedServer;

// Each item's name and outcome, in plan order.
std::vector<std::pair<std::string, ItemOutcome>> Outcomes(const FetchPlan& plan) {
  std::vector<std::pair<std::string, ItemOutcome>> outcomes;
  for (const FetchItem& item : plan) outcomes.emplace_back(item.entry.name, item.outcome);
  return outcomes;
}

class UpdatePhasesTest : public test::UpdateRunFixture {
 protected:
  test::ScopedWorkDir install;
};

TEST_F(UpdatePhasesTest, TheCheckHandsOnThePlanAndTheDownloadTellsWhatBecameOfEachItem) {
  PublishedServer::Tree r1 = {{"a.pak", test::ArchiveLike(256 * 1024, 1)}, {"b.txt", "refused"}, {"c.txt", "third"}};
  PublishedServer server(r1, "r1", {"refuse:run_dest/b.txt"}, test::Transport::Ftp, /*patches=*/true);
  server.WriteConfig();
  test::RecordingPort port;
  test::UpdaterProbe updater(&port);
  updater.Configure();

  Result<ReleaseFound> found = updater.CheckRelease();
  ASSERT_TRUE(found) << found.failure().cause;
  EXPECT_EQ(found.value().release, "r1");
  EXPECT_FALSE(found.value().statement) << "an unsigned release has no statement";
  FetchPlan& plan = found.value().plan;
  using O = ItemOutcome;
  EXPECT_EQ(Outcomes(plan), (decltype(Outcomes(plan)){{"a.pak", O::Open}, {"b.txt", O::Open}, {"c.txt", O::Open}}));
  ASSERT_TRUE(updater.MeasureDiskSpace(plan));
  Result<bool> pass = updater.DownloadFetchList(plan);
  ASSERT_TRUE(pass) << pass.failure().cause;
  EXPECT_FALSE(pass.value()) << "the release did not change";
  EXPECT_EQ(Outcomes(plan), (decltype(Outcomes(plan)){{"a.pak", O::Placed}, {"b.txt", O::Skipped}, {"c.txt", O::Placed}}));

  // The next release changes the archive: made by a patch from the installed one.
  PublishedServer::Tree r2 = r1;
  r2["a.pak"] = test::Revised(r1["a.pak"], 2);
  server.Republish(r2, "r2");
  found = updater.CheckRelease();
  ASSERT_TRUE(found) << found.failure().cause;
  EXPECT_EQ(found.value().release, "r2");
  pass = updater.DownloadFetchList(found.value().plan);
  ASSERT_TRUE(pass) << pass.failure().cause;
  EXPECT_EQ(Outcomes(found.value().plan), (decltype(Outcomes(plan)){{"a.pak", O::Patched}, {"b.txt", O::Skipped}}));
  EXPECT_EQ(test::ReadFile("a.pak"), r2["a.pak"]);
}

TEST_F(UpdatePhasesTest, APhaseHandsBackItsFailureAndLeavesTheProcessAlone) {
  PublishedServer server({{"a.txt", "first"}}, "r1", {"refuse:run_dest/VerComp.dat"});
  server.WriteConfig();
  test::RecordingPort port;
  test::UpdaterProbe updater(&port);
  updater.Configure();
  const Result<ReleaseFound> found = updater.CheckRelease();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.failure().step, Step::Manifest);
  EXPECT_NE(found.failure().cause.find("VerComp.dat"), std::string::npos) << found.failure().cause;
  EXPECT_TRUE(port.Messages().empty()) << "only the driver tells the player";
}

}  // namespace
}  // namespace wyn
