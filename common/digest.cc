/*
 * Hashes the whole input in one init, update and digest pass of nettle's SHA-256.
 */
#include "common/digest.h"

#include <nettle/sha2.h>

#include <cstdint>

static_assert(kDigestSize == SHA256_DIGEST_SIZE);

Digest digestBytes(const void* data, std::size_t size) {
  sha256_ctx context{};
  sha256_init(&context);
  sha256_update(&context, size, static_cast<const std::uint8_t*>(data));
  Digest digest{};
  // Asks for all 32 bytes, not a truncated digest.
  sha256_digest(&context, digest.size(), digest.data());
  return digest;
}
