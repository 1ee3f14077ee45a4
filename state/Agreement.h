#pragma once

#include <atomic>
#include <cstdint>

namespace wyn {

// The player's answer to the user agreement: written by the window, read by the worker.
enum AgreementChoice : int32_t { AgreementNone = 0, AgreementAgreed = 1, AgreementDeclined = 2 };
extern std::atomic<int32_t> agreementState;

}  // namespace wyn
