/*
 * Holds the player's live decisions for a download: a pause flag that waiting threads sleep on,
 * and rate-cap and sharing choices that override the publisher's. The player's choices persist in
 * .wyn files as one "key=number" line in KB, which is scaled by 1000 to bytes per second on load.
 */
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
    // Changing the flag under the mutex keeps a waiter from missing the change between its check
    // and its wait.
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
  // After a reset, no player choice is set, the publisher cap is 0 (none) and sharing is off.
  m_rateCap.player = kNotSet;
  m_rateCap.publisher = 0;
  m_sharing.player = kNotSet;
  m_sharing.publisher = kSharingOff;
}

namespace {

// A player's choice kept as one "key=number" line; false when the file is missing or says
// something else.
bool LoadChoice(const char* file, std::string_view key, int64_t& number) {
  std::string text;
  // The result is not checked: on failure text is empty and the test below fails.
  ReadStateFile(file, 4096, text);
  text = Trim(text, " \r\n");
  // For example, "max_rate=250" with key "max_rate" has 12 > 8 characters, a matching prefix, '='
  // at index 8, and parses 250.
  return text.size() > key.size() && text.compare(0, key.size(), key) == 0 && text[key.size()] == '=' &&
         ParseDecimal(std::string_view(text).substr(key.size() + 1), number);
}

bool StoreChoice(const char* file, std::string_view key, int64_t number) {
  return EnsureRealDirectory(kOwnDirectory) &&
         WriteFileAtomically(file, std::string(key) + "=" + std::to_string(number) + "\n");
}

}  // namespace

int64_t LoadPlayerRateCap() {
  int64_t kb = 0;
  // For example, 250 KB becomes 250000 bytes per second.
  return LoadChoice(kRateCapFile, "max_rate", kb) ? kb * 1000 : PlayerControls::kNotSet;
}

bool StorePlayerRateCap(int64_t bytesPerSecond) {
  if (bytesPerSecond == PlayerControls::kNotSet) {
    // Removal is not checked, so clearing the choice always reports success.
    std::remove(kRateCapFile);
    return true;
  }
  // Division truncates, so 1500 bytes per second is stored as 1 and loads back as 1000.
  return StoreChoice(kRateCapFile, "max_rate", bytesPerSecond / 1000);
}

int64_t LoadPlayerSharing() {
  int64_t number = 0;
  // "peers=0" means off, and any other peers value counts as not set. An upload_rate line is only
  // looked for when there is no peers line.
  if (LoadChoice(kSharingFile, "peers", number)) return number == 0 ? PlayerControls::kSharingOff : PlayerControls::kNotSet;
  return LoadChoice(kSharingFile, "upload_rate", number) ? number * 1000 : PlayerControls::kNotSet;
}

bool StorePlayerSharing(int64_t choice) {
  if (choice == PlayerControls::kNotSet) {
    std::remove(kSharingFile);
    return true;
  }
  if (choice == PlayerControls::kSharingOff) return StoreChoice(kSharingFile, "peers", 0);
  return StoreChoice(kSharingFile, "upload_rate", choice / 1000);
}

}  // namespace wyn
