// Width names and the shared enumerations used by every module.
#pragma once

#include <cstddef>
#include <cstdint>

using Char = std::int8_t;
using Uchar = std::uint8_t;
using Short = std::int16_t;
using Ushort = std::uint16_t;
using Int = std::int32_t;
using Uint = std::uint32_t;
using Long = std::int32_t;
using Ulong = std::uint32_t;
using Float = float;
using Double = double;

// Size of every fixed text buffer: at most 255 characters and the NUL.
constexpr std::size_t kTextSize = 256;

// Orderings of a visitor list.
enum SortKey : Ushort {
  SORTKEY_ALPHANUMERIC = 0,
  SORTKEY_DATE = 1,
  SORTKEY_NONE = 2,
  SORTKEY_VISITS = 3,
  SORTKEY_LAST = 4,
};

enum SortOrder : Ushort {
  SORTORDER_FORWARD = 0,
  SORTORDER_REVERSE = 1,
  SORTORDER_LAST = 2,
};

// Copies at most size - 1 bytes of src into dst and always terminates it.
// Returns the number of bytes copied.
inline std::size_t copyText(char* dst, std::size_t size, const char* src) {
  std::size_t n = 0;
  if (size == 0) return 0;
  while (n + 1 < size && src[n] != '\0') {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = '\0';
  return n;
}
