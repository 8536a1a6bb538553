// Little-endian encoding and decoding of fixed-width integers and of
// NUL-terminated strings in fixed-size fields. Every byte that goes into or
// comes out of a binary file passes through these helpers, so neither the
// host's byte order nor a struct's padding can reach the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

inline void encodeFixed16(unsigned char* dst, std::uint16_t value) {
  dst[0] = static_cast<unsigned char>(value);
  dst[1] = static_cast<unsigned char>(value >> 8);
}

inline void encodeFixed32(unsigned char* dst, std::uint32_t value) {
  dst[0] = static_cast<unsigned char>(value);
  dst[1] = static_cast<unsigned char>(value >> 8);
  dst[2] = static_cast<unsigned char>(value >> 16);
  dst[3] = static_cast<unsigned char>(value >> 24);
}

inline std::uint16_t decodeFixed16(const unsigned char* src) {
  return static_cast<std::uint16_t>(src[0] | (src[1] << 8));
}

inline std::uint32_t decodeFixed32(const unsigned char* src) {
  return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

// Writes text into a field of field_size bytes: at most field_size - 1
// characters, then zero bytes up to the field's end.
inline void encodeFixedString(unsigned char* dst, std::size_t field_size, const char* text) {
  std::size_t n = field_size == 0 ? 0 : strnlen(text, field_size - 1);
  std::memcpy(dst, text, n);
  std::memset(dst + n, 0, field_size - n);
}

// Reads a string from a field of field_size bytes into out (out_size bytes).
// The string ends at the first NUL or at the field's end, whichever comes
// first, and is cut to out_size - 1 characters; out is always terminated.
inline void decodeFixedString(const unsigned char* src, std::size_t field_size, char* out,
                              std::size_t out_size) {
  std::size_t limit = out_size == 0 ? 0 : out_size - 1;
  if (limit > field_size) limit = field_size;
  const void* nul = std::memchr(src, 0, limit);
  std::size_t n = nul != nullptr
                      ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - src)
                      : limit;
  std::memcpy(out, src, n);
  out[n] = '\0';
}

inline void encodeFixed64(unsigned char* dst, std::uint64_t value) {
  encodeFixed32(dst, static_cast<std::uint32_t>(value));
  encodeFixed32(dst + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint64_t decodeFixed64(const unsigned char* src) {
  return static_cast<std::uint64_t>(decodeFixed32(src)) |
         (static_cast<std::uint64_t>(decodeFixed32(src + 4)) << 32);
}

// The same encodings appended to a file's bytes being built in memory.
inline void appendFixed16(std::string* dst, std::uint16_t value) {
  unsigned char b[2];
  encodeFixed16(b, value);
  dst->append(reinterpret_cast<const char*>(b), sizeof b);
}

inline void appendFixed32(std::string* dst, std::uint32_t value) {
  unsigned char b[4];
  encodeFixed32(b, value);
  dst->append(reinterpret_cast<const char*>(b), sizeof b);
}

inline void appendFixed64(std::string* dst, std::uint64_t value) {
  unsigned char b[8];
  encodeFixed64(b, value);
  dst->append(reinterpret_cast<const char*>(b), sizeof b);
}
