// Checksums of bytes: CRC-32 (the polynomial of zlib and PNG) to recognise
// a damaged file, and a 64-bit FNV-1a hash to name a content compactly.
// Neither is meant to resist someone who crafts collisions on purpose.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of size bytes, continuing from crc (0 to start).
std::uint32_t extendCrc32(std::uint32_t crc, const void* data, std::size_t size);

constexpr std::uint64_t kFnvStart = 14695981039346656037ULL;

// FNV-1a of size bytes, continuing from hash (kFnvStart to start).
inline std::uint64_t extendFnv64(std::uint64_t hash, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 1099511628211ULL;
  }
  return hash;
}
