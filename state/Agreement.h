#pragma once

#include <atomic>
#include <cstdint>

namespace wyn {

// The player's answer to the user agreement: written by the window, read by the worker.
enum AgreementChoice : int32_t { AgreementNone = 0, AgreementAgreed = 1, AgreementDeclined = 2 };
extern std::atomic<int32_t> agreementState;

// Records the player's answer and wakes a worker waiting for it.
void SetAgreementChoice(int32_t choice);

// Waits until agreementState is no longer AgreementNone, or timeoutMs have passed (forever
// when timeoutMs is negative), without using a core meanwhile. Returns agreementState.
int32_t WaitForAgreementChoice(int64_t timeoutMs);

}  // namespace wyn
