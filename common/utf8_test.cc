#include "common/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char32_t kUntouched = 0xFFFFFFFF;

struct DecodeCase {
  const char* what;
  std::string bytes;      // exactly the bytes that exist
  std::size_t available;  // what the caller offers; above bytes.size() only
                          // for a text whose NUL ends it
  std::size_t length;     // 0: ill-formed
  char32_t code_point;
};

const DecodeCase kCases[] = {
    // Well-formed, at the ends of each length's range.
    {"ASCII", "A", 1, 1, 0x41},
    {"NUL", std::string(1, '\0'), 1, 1, 0},
    {"DEL", "\x7F", 1, 1, 0x7F},
    {"smallest two-byte", "\xC2\x80", 2, 2, 0x80},
    {"largest two-byte", "\xDF\xBF", 2, 2, 0x7FF},
    {"smallest three-byte", "\xE0\xA0\x80", 3, 3, 0x800},
    {"euro sign", "\xE2\x82\xAC", 3, 3, 0x20AC},
    {"just below the surrogates", "\xED\x9F\xBF", 3, 3, 0xD7FF},
    {"just above the surrogates", "\xEE\x80\x80", 3, 3, 0xE000},
    {"largest three-byte", "\xEF\xBF\xBF", 3, 3, 0xFFFF},
    {"smallest four-byte", "\xF0\x90\x80\x80", 4, 4, 0x10000},
    {"highest code point", "\xF4\x8F\xBF\xBF", 4, 4, 0x10FFFF},
    {"only the first sequence", "\xC3\xA9\x41", 3, 2, 0xE9},
    // Bytes that begin no sequence.
    {"lone continuation", "\x80", 1, 0, kUntouched},
    {"last continuation", "\xBF\x80", 2, 0, kUntouched},
    {"overlong two-byte lead C0", "\xC0\xAF", 2, 0, kUntouched},
    {"overlong two-byte lead C1", "\xC1\xBF", 2, 0, kUntouched},
    {"lead F5", "\xF5\x80\x80\x80", 4, 0, kUntouched},
    {"lead F8", "\xF8\x88\x80\x80", 4, 0, kUntouched},
    {"FE", "\xFE", 1, 0, kUntouched},
    {"FF", "\xFF", 1, 0, kUntouched},
    // Overlong forms of the longer leads.
    {"overlong three-byte NUL", "\xE0\x80\x80", 3, 0, kUntouched},
    {"largest overlong three-byte", "\xE0\x9F\xBF", 3, 0, kUntouched},
    {"overlong four-byte NUL", "\xF0\x80\x80\x80", 4, 0, kUntouched},
    {"largest overlong four-byte", "\xF0\x8F\xBF\xBF", 4, 0, kUntouched},
    // Surrogates and code points past U+10FFFF.
    {"first surrogate", "\xED\xA0\x80", 3, 0, kUntouched},
    {"last surrogate", "\xED\xBF\xBF", 3, 0, kUntouched},
    {"U+110000", "\xF4\x90\x80\x80", 4, 0, kUntouched},
    {"F4 BF", "\xF4\xBF\xBF\xBF", 4, 0, kUntouched},
    // A continuation missing inside the sequence.
    {"ASCII after a two-byte lead", "\xC3(", 2, 0, kUntouched},
    {"ASCII third of three", "\xE2\x82\x41", 3, 0, kUntouched},
    {"ASCII fourth of four", "\xF0\x9F\x98\x41", 4, 0, kUntouched},
    {"a lead in place of a continuation", "\xE2\xC3\xA9", 3, 0, kUntouched},
    // Cut by the end of the bytes offered.
    {"nothing offered", "", 0, 0, kUntouched},
    {"two-byte lead at the end", "\xC3", 1, 0, kUntouched},
    {"three-byte sequence cut after two", "\xE2\x82", 2, 0, kUntouched},
    {"four-byte sequence cut after three", "\xF0\x9F\x98", 3, 0, kUntouched},
    {"whole sequence, less offered", "\xE2\x82\xAC", 2, 0, kUntouched},
    // Cut by the NUL that ends a text, with a whole sequence's room offered.
    {"NUL after a two-byte lead", std::string("\xC3\0", 2), kUtf8MaxLength, 0, kUntouched},
    {"NUL third of three", std::string("\xE2\x82\0", 3), kUtf8MaxLength, 0, kUntouched},
    {"NUL fourth of four", std::string("\xF0\x9F\x98\0", 4), kUtf8MaxLength, 0, kUntouched},
    {"whole sequence before the NUL", std::string("\xC3\xA9\0", 3), kUtf8MaxLength, 2, 0xE9},
};

// Each case's bytes stand alone in a block of their own size, so that a
// read past them is an overflow the sanitizer build reports.
TEST(Utf8DecodeTest, TableOfWellFormedAndIllFormedSequences) {
  for (const DecodeCase& c : kCases) {
    const std::size_t size = c.bytes.size();
    std::unique_ptr<unsigned char[]> block(new unsigned char[size == 0 ? 1 : size]);
    std::memcpy(block.get(), c.bytes.data(), size);
    char32_t code_point = kUntouched;
    EXPECT_EQ(decodeUtf8(block.get(), c.available, &code_point), c.length) << c.what;
    EXPECT_EQ(static_cast<std::uint32_t>(code_point), static_cast<std::uint32_t>(c.code_point))
        << c.what;
  }
}

// The encoding of a code point, in as many bytes as asked (more than it
// needs makes an overlong form).
std::string encode(char32_t point, std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = length - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (point & 0x3F));
    point >>= 6;
  }
  out[0] = static_cast<char>(length == 1 ? point : (0xFF00 >> length) | point);
  return out;
}

std::size_t shortestLength(char32_t point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

std::size_t decodeString(const std::string& bytes, char32_t* code_point) {
  return decodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), code_point);
}

// Every code point in its shortest form decodes to itself, and every other
// form of it, longer or a surrogate or past U+10FFFF, to nothing.
TEST(Utf8DecodeTest, EveryCodePointInEveryFormItCanTake) {
  for (char32_t point = 0; point < 0x200000; ++point) {
    const std::size_t shortest = shortestLength(point);
    const bool scalar = point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    for (std::size_t length = shortest; length <= 4; ++length) {
      char32_t got = kUntouched;
      const std::size_t want = scalar && length == shortest ? length : 0;
      ASSERT_EQ(decodeString(encode(point, length), &got), want)
          << std::hex << static_cast<std::uint32_t>(point) << " in " << length;
      ASSERT_EQ(static_cast<std::uint32_t>(got),
                want != 0 ? static_cast<std::uint32_t>(point) : std::uint32_t{kUntouched});
    }
  }
}

}  // namespace
