#include "state/Agreement.h"

namespace wyn {

std::atomic<int32_t> agreementState{AgreementNone};

}  // namespace wyn
