#include "state/PlayerControls.h"

#include <cstdio>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/CText.h"
#include "platform/StateFile.h"
#include "platform/OwnDirectory.h"

namespace wyn {

PlayerControls playerControls;

void PlayerControls::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = paused;
  }
  m_resumed.notify_all();
}

void PlayerControls::WaitWhilePaused() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_resumed.wait(lock, [this] { return !m_paused; });
}

void PlayerControls::Reset() {
  SetPaused(false);
  m_rateCap = kNotSet;
  m_publisherCap = 0;
}

int64_t LoadPlayerRateCap() {
  std::string text;
  ReadStateFile(kRateCapFile, 4096, text);
  text = Trim(text, " \r\n");
  constexpr std::string_view kKey = "max_rate=";
  int64_t kb = 0;
  if (text.compare(0, kKey.size(), kKey) != 0 || !ParseDecimal(std::string_view(text).substr(kKey.size()), kb))
    return PlayerControls::kNotSet;
  return kb * 1000;
}

bool StorePlayerRateCap(int64_t bytesPerSecond) {
  if (bytesPerSecond == PlayerControls::kNotSet) {
    std::remove(kRateCapFile);
    return true;
  }
  return EnsureRealDirectory(kOwnDirectory) &&
         WriteFileAtomically(kRateCapFile, "max_rate=" + std::to_string(bytesPerSecond / 1000) + "\n");
}

}  // namespace wyn
