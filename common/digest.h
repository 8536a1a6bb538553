// A cryptographic digest of bytes (SHA-256, through Debian's nettle): what
// a file keeps in place of bytes that it must recognise but must not hold,
// such as the lines of a log that others may not read. Unlike the
// checksums, no one who chooses the bytes can make two stretches of bytes
// with one digest.
#pragma once

#include <array>
#include <cstddef>

constexpr std::size_t kDigestSize = 32;

using Digest = std::array<unsigned char, kDigestSize>;

// SHA-256 of size bytes.
Digest digestBytes(const void* data, std::size_t size);
