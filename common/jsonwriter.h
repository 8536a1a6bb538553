// JSON text written front to back as it is produced, so that a document of a
// million visitors needs no tree in memory: a caller opens objects and
// arrays, names members and hands over values; the writer places the commas,
// the line breaks and the escapes, and passes the text to its sink in large
// pieces.
//
// Invariants:
// 1. Every string comes out as valid JSON text whatever its bytes: each
//    well-formed UTF-8 sequence passes through unchanged, and each byte that
//    does not begin one is written as \u00XX, the code point of the same
//    number (how Latin-1 reads the byte), so site names taken from logs
//    survive any strict parser and distinct invalid names stay distinct.
// 2. ", \ and every control character are escaped, and so are < > & and the
//    line separators U+2028 and U+2029, so that the text can also stand
//    inside an HTML script element or a JavaScript source.
// 3. The text is well-formed for any call sequence that closes what it
//    opened; members and elements are separated by the writer alone, also
//    around text a caller formats itself into the room the writer lends.
// 4. The sink's first failure is sticky: nothing more is handed to it, and
//    finish() reports the failure.
// 5. The text is held in one buffer of the writer's own and handed to the
//    sink only when kFlushSize bytes have gathered (and at finish), so the
//    sink sees few large pieces however small the values are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// At most this many bytes stand for one byte of a string's text once
// escaped (\u00XX).
constexpr std::size_t kJsonEscapeFactor = 6;

// Receives the text in pieces of up to some tens of kilobytes.
class JsonSink {
 public:
  virtual ~JsonSink() = default;
  // 0 when all size bytes were taken, -1 on failure.
  virtual int write(const char* data, std::size_t size) = 0;
};

class JsonWriter {
 public:
  // Objects and arrays opened at a depth below wrap_depth (the outermost
  // one is at depth 0) put each member on a line of its own, indented by two
  // blanks a level; deeper ones are written on one line without blanks.
  JsonWriter(JsonSink* sink, int wrap_depth);
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;
  ~JsonWriter() = default;

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next member of the object being written.
  void key(std::string_view name);
  void string(std::string_view text);
  void number(std::uint64_t value);
  void null();

  // Room for one value of at most size bytes that the caller formats itself:
  // the separator before it is written, and the text goes from the pointer
  // returned up to the end handed to commit(), which must follow before any
  // other call. The text must be one well-formed JSON value.
  char* valueRoom(std::size_t size) {
    beforeValue();
    return room(size);
  }
  // The same for members of the object being written, "name":value with
  // commas between them, at a depth written on one line (at a wrapped depth
  // the text must be a single member).
  char* membersRoom(std::size_t size) { return valueRoom(size); }
  void commit(char* end) {
    end_ = end;
    flushIfFull();
  }
  // As commit, for text that ends with the [ or { of a container it leaves
  // open at a depth written on one line: its elements follow through the
  // writer, and endArray or endObject closes it.
  void commitOpened(char* end) {
    end_ = end;
    if (depth_ + 1 < kMaxDepth) ++depth_;
    first_[depth_] = true;
  }

  // Ends the text with a line feed and hands the rest to the sink. 0, or -1
  // when the sink failed at any time.
  int finish();
  bool failed() const { return failed_; }

 private:
  static constexpr int kMaxDepth = 16;
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;

  // Separates a value (or a key) from what stands before it in its
  // container; the line breaks of the wrapped depths out of line.
  void beforeValue() {
    if (after_key_) {
      after_key_ = false;
    } else if (depth_ != 0) {
      if (wrapped()) {
        separateOnNewLine();
        return;
      }
      if (!first_[depth_]) put(',');
      first_[depth_] = false;
    }
  }
  void separateOnNewLine();
  void open(char bracket);
  void close(char bracket);
  void newLine(int depth);
  bool wrapped() const { return depth_ - 1 < wrap_depth_; }
  // Room for size more bytes at end_.
  char* room(std::size_t size) {
    if (static_cast<std::size_t>(limit_ - end_) < size) makeRoom(size);
    return end_;
  }
  void makeRoom(std::size_t size);
  void put(char c) {
    *room(1) = c;
    ++end_;
  }
  void put(std::string_view text);
  void flushIfFull() {
    if (static_cast<std::size_t>(end_ - buffer_.get()) >= kFlushSize) flush();
  }
  void flush();
  void putString(std::string_view text);

  JsonSink* sink_;
  int wrap_depth_;
  int depth_ = 0;
  bool first_[kMaxDepth] = {};
  bool after_key_ = false;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
  char* end_ = nullptr;    // the end of the text held
  char* limit_ = nullptr;  // the end of the buffer
};

// Writes text as the inside of a JSON string (without the quotes), escaped as
// the writer escapes it, from out on; out has room for kJsonEscapeFactor
// bytes for every byte of text. Returns the end of what was written.
char* putJsonStringBody(char* out, std::string_view text);
// The same appended to *out.
void appendJsonStringBody(std::string* out, std::string_view text);

// The decimal digits of value from out on (at most 20); returns their end.
char* putJsonNumber(char* out, std::uint64_t value);
