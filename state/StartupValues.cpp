/*
 * Defines the start-up globals: partnerCode starts at 0 and the strings start empty.
 */
#include "state/StartupValues.h"

namespace wyn {

std::string gameCommandLine;
int32_t partnerCode = 0;
PartnerPages partnerPages;

}  // namespace wyn
