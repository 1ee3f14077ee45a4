#include "login/Seed.h"

#define OPENSSL_SUPPRESS_DEPRECATED  // the block functions are the plain form of SEED
#include <openssl/seed.h>

#include <algorithm>
#include <cstring>

namespace wyn {

namespace {

// Reverses the bytes inside each 4-byte group: the portal's word order to RFC 4269's.
void SwapWords(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 16; i += 4) std::reverse_copy(in + i, in + i + 4, out + i);
}

static_assert(sizeof(SEED_KEY_SCHEDULE) == sizeof(SeedSubkeys), "one subkey word per round half");

}  // namespace

void SeedExpandKey(const uint8_t key16[16], SeedSubkeys& subkeys) {
  uint8_t key[16];
  SwapWords(key16, key);
  SEED_KEY_SCHEDULE schedule;
  SEED_set_key(key, &schedule);
  std::memcpy(&subkeys, &schedule, sizeof subkeys);
}

void SeedDecryptBlock(uint8_t block16[16], const SeedSubkeys& subkeys) {
  SEED_KEY_SCHEDULE schedule;
  std::memcpy(&schedule, &subkeys, sizeof schedule);
  uint8_t in[16], out[16];
  SwapWords(block16, in);
  SEED_decrypt(in, out, &schedule);
  SwapWords(out, block16);
}

}  // namespace wyn
