// Reads a text file in line pieces through one large buffer.
//
// A piece is what the program treats as one line: the characters up to the
// next line feed, at most 255 of them. The line feed, and a carriage return
// directly before it, are the line end and are not part of the piece. A line
// of up to 254 characters comes whole; a longer one comes in pieces of 255
// characters, the last piece ending at the line end (so a line of exactly 255
// characters is followed by an empty piece). A last line without a line feed
// comes whole.
//
// Invariants:
// 1. position() is always the exact byte offset just after the last piece
//    handed out and its line end; it is counted, never asked of the system.
// 2. No system call and no allocation per piece: the file is read in blocks
//    and pieces are views into the buffer, valid until the next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"

namespace platform {

// Longest piece handed out, in characters.
constexpr std::size_t kMaxPiece = 255;

// Buffer size for the small text files: configuration, country table and
// page fragments.
constexpr std::size_t kSmallFileBuffer = std::size_t{64} * 1024;

class LineReader {
 public:
  explicit LineReader(std::size_t buffer_size = 1 << 20);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens path for reading at its start. Returns 0, or -1 with errno set.
  int open(const char* path, OpenMode mode = OPEN_READ);
  // Status of the open file. Returns 0, or -1 with errno set.
  int statOpen(FileInfo* info) const;
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Moves to an absolute byte position. Returns 0 or -1.
  int seek(std::int64_t position);

  // The next piece. Returns 1 with *piece set, 0 at the end of the file, -1
  // on a read error.
  int next(std::string_view* piece);
  // The same, with the piece copied into buf (at least 256 bytes) and
  // NUL-terminated.
  int nextInto(char* buf);

  std::int64_t position() const { return position_; }
  // True when the piece handed out last took its line end with it; false
  // when the rest of its line follows as the next piece (or the file ended
  // without a line end).
  bool pieceEndedLine() const { return piece_ended_line_; }

 private:
  int fill();

  int fd_ = -1;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_eof_ = false;
  std::int64_t position_ = 0;
  bool piece_ended_line_ = false;
};

}  // namespace platform
