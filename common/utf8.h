// UTF-8 decoding for the texts that the reports take from logs: the pages and
// the JSON writer decode with this one function, so that they call the same
// bytes well-formed, and each maps what it finds to its own output.
//
// Invariants:
// 1. A sequence is well-formed when Unicode's table of well-formed byte
//    sequences allows it: no overlong form, no surrogate (U+D800 to U+DFFF),
//    nothing above U+10FFFF. Any other bytes begin no character, and it is
//    their first byte alone that is ill-formed: decoding goes on at the next.
// 2. No byte is read past the first available ones, nor past the first byte
//    that does not continue the sequence: a text ended by a NUL may offer
//    kUtf8MaxLength bytes at any of its characters, as the NUL ends every
//    sequence it stands in.
#pragma once

#include <cstddef>

// The longest well-formed sequence.
constexpr std::size_t kUtf8MaxLength = 4;

// A byte 10xxxxxx, which continues a sequence and begins none.
constexpr bool isUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length (1 to 4) of the well-formed sequence at the start of the
// available bytes at text, with its code point in *code_point; 0 when they
// begin none (or none is available), *code_point unchanged.
inline std::size_t decodeUtf8(const unsigned char* text, std::size_t available,
                              char32_t* code_point) {
  if (available == 0) return 0;
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong form
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;  // a continuation, C0 and C1 (overlong only), F5 to FF
  }
  if (available < 2 || text[1] < low || text[1] > high) return 0;
  char32_t value = ((char32_t{lead} & (0x7Fu >> length)) << 6) | (text[1] & 0x3Fu);
  for (std::size_t i = 2; i < length; ++i) {
    if (i >= available || !isUtf8Continuation(text[i])) return 0;
    value = (value << 6) | (text[i] & 0x3Fu);
  }
  *code_point = value;
  return length;
}
