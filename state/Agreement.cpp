/*
 * Passes the player's agreement answer from the window to a waiting worker through one atomic and
 * a condition variable. Waiters sleep until the state leaves AgreementNone or the time runs out.
 */
#include "state/Agreement.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace wyn {

std::atomic<int32_t> agreementState{AgreementNone};

namespace {
std::mutex choiceMutex;
std::condition_variable choiceMade;
}  // namespace

void SetAgreementChoice(int32_t choice) {
  {
    std::lock_guard<std::mutex> lock(choiceMutex);
    // Storing under the lock means a waiter between its check and its wait cannot miss this
    // notify.
    agreementState = choice;
  }
  choiceMade.notify_all();
}

int32_t WaitForAgreementChoice(int64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(choiceMutex);
  const auto chosen = [] { return agreementState.load() != AgreementNone; };
  if (timeoutMs < 0) {
    choiceMade.wait(lock, chosen);
  } else {
    choiceMade.wait_for(lock, std::chrono::milliseconds(timeoutMs), chosen);
  }
  // After a timeout this may still be AgreementNone.
  return agreementState;
}

}  // namespace wyn
