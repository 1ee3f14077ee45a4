#pragma once

#include <cstdint>

namespace wyn {

// Milliseconds of a steady clock, wrapping at 32 bits. Differences are taken unsigned.
uint32_t GetTickCount();

void SleepMs(uint32_t ms);

}  // namespace wyn
