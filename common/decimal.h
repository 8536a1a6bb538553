// Decimal numbers written as text: white space, an optional sign and the
// digits up to the first character that is no digit. One scanner serves
// every conversion, the configuration's clamped numbers and the log dates'
// 16-bit fields alike.
//
// Invariants:
// 1. The scan stops at the first character that is not a digit, so it never
//    reads past a NUL.
// 2. low is exact modulo 2^32 (what an unsigned store of the digits keeps);
//    capped is the exact value up to kDecimalCap and kDecimalCap above it, so
//    a clamp to any 32-bit signed range is exact.
#pragma once

#include <cstdint>

constexpr std::uint32_t kDecimalCap = std::uint32_t{1} << 31;

struct DecimalValue {
  bool negative = false;
  std::uint32_t low = 0;
  std::uint32_t capped = 0;
};

inline bool isDecimalBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline DecimalValue scanDecimal(const char* text) {
  DecimalValue value;
  while (isDecimalBlank(*text)) ++text;
  if (*text == '+' || *text == '-') value.negative = *text++ == '-';
  for (; *text >= '0' && *text <= '9'; ++text) {
    auto digit = static_cast<std::uint32_t>(*text - '0');
    value.low = value.low * 10u + digit;
    value.capped = value.capped >= kDecimalCap / 10 ? kDecimalCap : value.capped * 10u + digit;
    if (value.capped > kDecimalCap) value.capped = kDecimalCap;
  }
  return value;
}

// The number held within [min, max].
inline std::int32_t decimalInRange(const char* text, std::int32_t min, std::int32_t max) {
  DecimalValue value = scanDecimal(text);
  std::int64_t v = value.negative ? -std::int64_t{value.capped} : std::int64_t{value.capped};
  if (v < min) return min;
  if (v > max) return max;
  return static_cast<std::int32_t>(v);
}

// The number's low 16 bits, as an unsigned 16-bit store of it keeps them.
inline std::uint16_t decimalLow16(const char* text) {
  DecimalValue value = scanDecimal(text);
  return static_cast<std::uint16_t>(value.negative ? 0u - value.low : value.low);
}
