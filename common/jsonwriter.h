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
//    opened; members and elements are separated by the writer alone.
// 4. The sink's first failure is sticky: nothing more is handed to it, and
//    finish() reports the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

  // Ends the text with a line feed and hands the rest to the sink. 0, or -1
  // when the sink failed at any time.
  int finish();
  bool failed() const { return failed_; }

 private:
  static constexpr int kMaxDepth = 16;

  void beforeValue();
  void open(char bracket);
  void close(char bracket);
  void newLine(int depth);
  void flushIfFull();

  JsonSink* sink_;
  int wrap_depth_;
  int depth_ = 0;
  bool first_[kMaxDepth] = {};
  bool after_key_ = false;
  bool failed_ = false;
  std::string buffer_;
};

// Appends text to out as the inside of a JSON string (without the quotes),
// escaped as the writer escapes it.
void appendJsonStringBody(std::string* out, std::string_view text);
