#pragma once

#include <cstdint>

namespace wyn {

// SEED (RFC 4269) in the portal's byte order: every 32-bit word of the key, of the cipher
// block and of the plain block is stored least significant byte first, where RFC 4269
// stores it most significant byte first. The arithmetic is RFC 4269's.
struct SeedSubkeys {
  uint32_t words[32];
};

void SeedExpandKey(const uint8_t key16[16], SeedSubkeys& subkeys);
// Decrypts one 16-byte block in place (electronic codebook: no chaining).
void SeedDecryptBlock(uint8_t block16[16], const SeedSubkeys& subkeys);

}  // namespace wyn
