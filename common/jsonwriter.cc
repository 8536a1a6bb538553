#include "common/jsonwriter.h"

#include <array>
#include <charconv>

namespace {

constexpr std::size_t kFlushSize = std::size_t{64} * 1024;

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

void appendCodeEscape(std::string* out, unsigned code) {
  char text[6] = {'\\',
                  'u',
                  kHexDigits[(code >> 12) & 0xf],
                  kHexDigits[(code >> 8) & 0xf],
                  kHexDigits[(code >> 4) & 0xf],
                  kHexDigits[code & 0xf]};
  out->append(text, sizeof text);
}

bool isContinuation(unsigned char c) { return c >= 0x80 && c <= 0xbf; }

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// when its first byte begins none: no overlong form, no surrogate, nothing
// above U+10FFFF.
std::size_t sequenceLength(std::string_view text) {
  auto at = [&text](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  unsigned lead = at(0);
  unsigned low = 0x80;
  unsigned high = 0xbf;
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!isContinuation(static_cast<unsigned char>(at(i)))) return 0;
  }
  return length;
}

// Appends the escape of one special ASCII byte.
void appendAsciiEscape(std::string* out, unsigned char c) {
  switch (c) {
    case '"':
      out->append("\\\"");
      return;
    case '\\':
      out->append("\\\\");
      return;
    case '\b':
      out->append("\\b");
      return;
    case '\f':
      out->append("\\f");
      return;
    case '\n':
      out->append("\\n");
      return;
    case '\r':
      out->append("\\r");
      return;
    case '\t':
      out->append("\\t");
      return;
    default:
      appendCodeEscape(out, c);
  }
}

// Appends what stands at the start of text from a byte of 0x80 or above;
// returns the number of bytes taken.
std::size_t appendHighBytes(std::string* out, std::string_view text) {
  std::size_t length = sequenceLength(text);
  if (length == 0) {
    appendCodeEscape(out, static_cast<unsigned char>(text[0]));
    return 1;
  }
  // U+2028 and U+2029 end a line in JavaScript.
  if (length == 3 && text[0] == '\xe2' && text[1] == '\x80' &&
      (text[2] == '\xa8' || text[2] == '\xa9')) {
    appendCodeEscape(out, text[2] == '\xa8' ? 0x2028u : 0x2029u);
    return 3;
  }
  out->append(text.substr(0, length));
  return length;
}

}  // namespace

void appendJsonStringBody(std::string* out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    while (run < text.size() && !kSpecial[static_cast<unsigned char>(text[run])]) ++run;
    out->append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      appendAsciiEscape(out, c);
      ++i;
    } else {
      i += appendHighBytes(out, text.substr(i));
    }
  }
}

JsonWriter::JsonWriter(JsonSink* sink, int wrap_depth) : sink_(sink), wrap_depth_(wrap_depth) {
  buffer_.reserve(kFlushSize + 4096);
}

void JsonWriter::newLine(int depth) {
  buffer_ += '\n';
  buffer_.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Separates a value (or a key) from what stands before it in its container.
void JsonWriter::beforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_[depth_]) buffer_ += ',';
  first_[depth_] = false;
  if (depth_ - 1 < wrap_depth_) newLine(depth_);
}

void JsonWriter::open(char bracket) {
  beforeValue();
  buffer_ += bracket;
  if (depth_ + 1 < kMaxDepth) ++depth_;
  first_[depth_] = true;
}

void JsonWriter::close(char bracket) {
  bool empty = first_[depth_];
  if (depth_ > 0) --depth_;
  if (!empty && depth_ < wrap_depth_) newLine(depth_);
  buffer_ += bracket;
  flushIfFull();
}

void JsonWriter::beginObject() { open('{'); }
void JsonWriter::endObject() { close('}'); }
void JsonWriter::beginArray() { open('['); }
void JsonWriter::endArray() { close(']'); }

void JsonWriter::key(std::string_view name) {
  beforeValue();
  buffer_ += '"';
  appendJsonStringBody(&buffer_, name);
  buffer_ += depth_ - 1 < wrap_depth_ ? "\": " : "\":";
  after_key_ = true;
}

void JsonWriter::string(std::string_view text) {
  beforeValue();
  buffer_ += '"';
  appendJsonStringBody(&buffer_, text);
  buffer_ += '"';
  flushIfFull();
}

void JsonWriter::number(std::uint64_t value) {
  beforeValue();
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  buffer_.append(text, static_cast<std::size_t>(result.ptr - text));
}

void JsonWriter::null() {
  beforeValue();
  buffer_ += "null";
}

void JsonWriter::flushIfFull() {
  if (buffer_.size() < kFlushSize) return;
  if (!failed_ && sink_->write(buffer_.data(), buffer_.size()) != 0) failed_ = true;
  buffer_.clear();
}

int JsonWriter::finish() {
  buffer_ += '\n';
  if (!failed_ && sink_->write(buffer_.data(), buffer_.size()) != 0) failed_ = true;
  buffer_.clear();
  return failed_ ? -1 : 0;
}
