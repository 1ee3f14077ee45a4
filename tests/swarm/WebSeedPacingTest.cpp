// When the mirrors are asked: a simulated player, the mirror bringing a fixed rate while asked and
// other players whatever the case says, looked at every 200 ms as the swarm does.
#include <gtest/gtest.h>

#include <functional>

#include "swarm/WebSeedPacing.h"

namespace wyn {
namespace {

constexpr int64_t kTickMs = 200;
constexpr int64_t kMirrorRate = 2'000'000;  // bytes a second
constexpr int64_t kRelease = 80'000'000;
constexpr int64_t kAloneMs = kRelease * 1000 / kMirrorRate;  // 40 s at the steady rate

struct Outcome {
  int64_t endMs = -1;  // when the last byte came (-1: not within the time given)
  int64_t fromMirrors = 0;
  int changes = 0;
};

using Rate = std::function<int64_t(int64_t atMs)>;  // bytes a second at that moment

// What other players bring, and the mirror while it is asked.
Outcome Simulate(const Rate& peersRate, const Rate& mirrorRate) {
  WebSeedPacing pacing;
  Outcome out;
  int64_t remaining = kRelease;
  bool asking = true;
  int64_t fromPeers = 0, fromMirrors = 0;
  for (int64_t at = 0; at <= 4 * kAloneMs; at += kTickMs) {
    const bool now = pacing.Next({at, remaining, fromPeers, fromMirrors});
    out.changes += now != asking ? 1 : 0;
    asking = now;
    if (remaining == 0) {
      out.endMs = at;
      break;
    }
    fromPeers = std::min(remaining, peersRate(at) * kTickMs / 1000);
    fromMirrors = asking ? std::min(remaining - fromPeers, mirrorRate(at) * kTickMs / 1000) : 0;
    remaining -= fromPeers + fromMirrors;
    out.fromMirrors += fromMirrors;
  }
  return out;
}

TEST(WebSeedPacing, TheMirrorFillsWhatPeersDoNotBringAndNoPlayerEndsLaterThanFromTheMirrorAlone) {
  const Rate steady = [](int64_t) { return kMirrorRate; };
  // Seen slow for its first 3 s (twenty launchers starting on one machine), full speed after.
  const Rate slowStart = [](int64_t at) { return at < 3000 ? kMirrorRate / 4 : kMirrorRate; };
  struct Case {
    const char* name;
    Rate peers;
    Rate mirror;
    double mostFromMirrors;  // of the release
  };
  const Case cases[] = {
      {"no peers", [](int64_t) { return int64_t{0}; }, steady, 1.0},
      {"peers as fast as the mirror", [](int64_t) { return kMirrorRate; }, steady, 0.2},
      {"peers at half the mirror's rate", [](int64_t) { return kMirrorRate / 2; }, steady, 0.55},
      {"peers at a tenth", [](int64_t) { return kMirrorRate / 10; }, steady, 0.95},
      {"fast peers that vanish at 10 s", [](int64_t at) { return at < 10'000 ? 4 * kMirrorRate : 0; }, steady, 0.2},
      {"half-rate peers that vanish at 30 s", [](int64_t at) { return at < 30'000 ? kMirrorRate / 2 : 0; }, steady, 0.7},
      {"peers that come and go every 3 s", [](int64_t at) { return (at / 3000) % 2 ? kMirrorRate : 0; }, steady, 0.8},
      {"half-rate peers, the mirror slow at first", [](int64_t) { return kMirrorRate / 2; }, slowStart, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = Simulate(c.peers, c.mirror);
    ASSERT_GE(out.endMs, 0);
    // The mirror alone, asked from the start; and a second of leeway: its connection takes a
    // look to start again.
    const Outcome alone = Simulate([](int64_t) { return int64_t{0}; }, c.mirror);
    EXPECT_LE(out.endMs, alone.endMs + 1000) << "later than the mirror alone";
    EXPECT_LE(out.fromMirrors, static_cast<int64_t>(c.mostFromMirrors * kRelease));
    EXPECT_LE(out.changes, 20) << "the mirrors are asked and left alone too often";
  }
}

TEST(WebSeedPacing, PeersThatStopBringTheMirrorsBackWithinAWindow) {
  WebSeedPacing pacing;
  int64_t at = 0;
  // The mirror brings its part for a while, then peers bring more than it did: it is left alone.
  for (; at < 3000; at += kTickMs) pacing.Next({at, kRelease - at * 2000, 200'000, 200'000});
  for (; at < 6000; at += kTickMs) pacing.Next({at, kRelease - at * 4000, 800'000, 0});
  ASSERT_FALSE(pacing.Asking());
  // Nothing from anyone: asked again before a window has passed twice.
  int64_t stoppedAt = at;
  for (; at < stoppedAt + 2 * WebSeedPacing::kWindowMs && !pacing.Asking(); at += kTickMs)
    pacing.Next({at, kRelease / 2, 0, 0});
  EXPECT_TRUE(pacing.Asking());
}

}  // namespace
}  // namespace wyn
