#include "common/jsonwriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Room beyond the flush size, so that a value rarely waits for a flush.
constexpr std::size_t kSpareSize = std::size_t{16} * 1024;
// A string longer than this is escaped piece by piece, so that its room
// stays within the buffer.
constexpr std::size_t kStringPiece = std::size_t{2} * 1024;

constexpr char kHexDigits[] = "0123456789abcdef";

// The bytes that a run of plain text stops at.
constexpr std::array<bool, 256> makeSpecialTable() {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) table[c] = true;
  for (int c = 0x7f; c < 0x100; ++c) table[c] = true;
  return table;
}

constexpr std::array<bool, 256> kSpecial = makeSpecialTable();

bool isSpecial(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// Some byte of word is zero. Exact: a borrow reaches a byte only from a
// zero byte below it.
constexpr std::uint64_t hasZeroByte(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Some byte of word is special (kSpecial). Never false when one is; may be
// true when none is, which costs only a look at the bytes one by one.
constexpr bool mayHoldSpecial(std::uint64_t word) {
  std::uint64_t high = (word | (word + kOnes)) & kHighs;  // 0x7f and above
  std::uint64_t control = (word - 0x20 * kOnes) & ~word & kHighs;
  std::uint64_t marks = hasZeroByte(word ^ ('"' * kOnes)) | hasZeroByte(word ^ ('\\' * kOnes)) |
                        hasZeroByte(word ^ ('<' * kOnes)) | hasZeroByte(word ^ ('>' * kOnes)) |
                        hasZeroByte(word ^ ('&' * kOnes));
  return (high | control | marks) != 0;
}

#if defined(__SSE2__)
// Some byte of the 16 at p is special (kSpecial), exactly.
bool blockHoldsSpecial(const char* p) {
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed: the bytes of 0x80 and above are below 0x20 too.
  __m128i hits = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  for (char mark : {'\x7f', '"', '\\', '<', '>', '&'}) {
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(mark)));
  }
  return _mm_movemask_epi8(hits) != 0;
}
#endif

char* putCodeEscape(char* out, unsigned code) {
  out[0] = '\\';
  out[1] = 'u';
  out[2] = kHexDigits[(code >> 12) & 0xf];
  out[3] = kHexDigits[(code >> 8) & 0xf];
  out[4] = kHexDigits[(code >> 4) & 0xf];
  out[5] = kHexDigits[code & 0xf];
  return out + 6;
}

char* putShortEscape(char* out, char c) {
  out[0] = '\\';
  out[1] = c;
  return out + 2;
}

// The escape of one special ASCII byte.
char* putAsciiEscape(char* out, unsigned char c) {
  switch (c) {
    case '"':
      return putShortEscape(out, '"');
    case '\\':
      return putShortEscape(out, '\\');
    case '\b':
      return putShortEscape(out, 'b');
    case '\f':
      return putShortEscape(out, 'f');
    case '\n':
      return putShortEscape(out, 'n');
    case '\r':
      return putShortEscape(out, 'r');
    case '\t':
      return putShortEscape(out, 't');
    default:
      return putCodeEscape(out, c);
  }
}

// What stands at *p from a byte of 0x80 or above; advances *p past the bytes
// taken.
char* putHighBytes(char* out, const char** p, const char* end) {
  const char* at = *p;
  char32_t code_point = 0;
  std::size_t length = decodeUtf8(reinterpret_cast<const unsigned char*>(at),
                                  static_cast<std::size_t>(end - at), &code_point);
  if (length == 0) {
    *p = at + 1;
    return putCodeEscape(out, static_cast<unsigned char>(at[0]));
  }
  *p = at + length;
  // U+2028 and U+2029 end a line in JavaScript.
  if (code_point == 0x2028 || code_point == 0x2029) return putCodeEscape(out, code_point);
  std::memcpy(out, at, length);
  return out + length;
}

// Where text (longer than limit) may be cut at or a little before limit
// without splitting a UTF-8 sequence: before a byte that is no continuation,
// or after three continuations, which no sequence begun earlier reaches past.
std::size_t safeCut(std::string_view text, std::size_t limit) {
  for (std::size_t cut = limit; cut + 3 >= limit; --cut) {
    if (!isUtf8Continuation(static_cast<unsigned char>(text[cut]))) return cut;
  }
  return limit;
}

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

char* putJsonStringBody(char* out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    // Clean blocks and words are copied whole.
#if defined(__SSE2__)
    while (end - p >= 16 && !blockHoldsSpecial(p)) {
      std::memcpy(out, p, 16);
      out += 16;
      p += 16;
    }
#endif
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (mayHoldSpecial(word)) break;
      std::memcpy(out, p, 8);
      out += 8;
      p += 8;
    }
    // Then byte by byte up to the first special one, at most a word.
    const char* stop = end - p > 8 ? p + 8 : end;
    while (p != stop && !isSpecial(*p)) *out++ = *p++;
    if (p == stop) continue;
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out = putAsciiEscape(out, c);
      ++p;
    } else {
      out = putHighBytes(out, &p, end);
    }
  }
  return out;
}

void appendJsonStringBody(std::string* out, std::string_view text) {
  std::size_t size = out->size();
  out->resize(size + text.size() * kJsonEscapeFactor);
  char* end = putJsonStringBody(out->data() + size, text);
  out->resize(static_cast<std::size_t>(end - out->data()));
}

char* putJsonNumber(char* out, std::uint64_t value) {
  if (value < 100) {
    if (value < 10) {
      *out = static_cast<char>('0' + value);
      return out + 1;
    }
    std::memcpy(out, kTwoDigits + 2 * value, 2);
    return out + 2;
  }
  return std::to_chars(out, out + 20, value).ptr;
}

JsonWriter::JsonWriter(JsonSink* sink, int wrap_depth)
    : sink_(sink),
      wrap_depth_(wrap_depth),
      buffer_(new char[kFlushSize + kSpareSize]),
      end_(buffer_.get()),
      limit_(buffer_.get() + kFlushSize + kSpareSize) {}

void JsonWriter::flush() {
  auto size = static_cast<std::size_t>(end_ - buffer_.get());
  if (size != 0 && !failed_ && sink_->write(buffer_.get(), size) != 0) failed_ = true;
  end_ = buffer_.get();
}

void JsonWriter::makeRoom(std::size_t size) {
  flush();
  if (static_cast<std::size_t>(limit_ - end_) >= size) return;
  buffer_.reset();
  buffer_.reset(new char[size]);
  end_ = buffer_.get();
  limit_ = end_ + size;
}

void JsonWriter::put(std::string_view text) {
  char* out = room(text.size());
  std::memcpy(out, text.data(), text.size());
  end_ = out + text.size();
}

void JsonWriter::newLine(int depth) {
  auto blanks = static_cast<std::size_t>(depth) * 2;
  char* out = room(blanks + 1);
  *out++ = '\n';
  std::memset(out, ' ', blanks);
  end_ = out + blanks;
}

void JsonWriter::separateOnNewLine() {
  if (!first_[depth_]) put(',');
  first_[depth_] = false;
  newLine(depth_);
}

void JsonWriter::open(char bracket) {
  beforeValue();
  put(bracket);
  if (depth_ + 1 < kMaxDepth) ++depth_;
  first_[depth_] = true;
}

void JsonWriter::close(char bracket) {
  bool empty = first_[depth_];
  if (depth_ > 0) --depth_;
  if (!empty && depth_ < wrap_depth_) newLine(depth_);
  put(bracket);
  flushIfFull();
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

// The quoted, escaped text; a long one in pieces cut between sequences.
void JsonWriter::putString(std::string_view text) {
  put('"');
  while (text.size() > kStringPiece) {
    std::size_t cut = safeCut(text, kStringPiece);
    end_ = putJsonStringBody(room(cut * kJsonEscapeFactor), text.substr(0, cut));
    text.remove_prefix(cut);
  }
  char* out = putJsonStringBody(room(text.size() * kJsonEscapeFactor + 1), text);
  *out++ = '"';
  end_ = out;
}

void JsonWriter::key(std::string_view name) {
  beforeValue();
  putString(name);
  put(wrapped() ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  putString(text);
  flushIfFull();
}

void JsonWriter::number(std::uint64_t value) {
  beforeValue();
  end_ = putJsonNumber(room(20), value);
}

void JsonWriter::null() {
  beforeValue();
  put("null");
}

int JsonWriter::finish() {
  put('\n');
  flush();
  return failed_ ? -1 : 0;
}
