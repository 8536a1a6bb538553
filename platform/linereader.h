// Reads a text file in line pieces through one large buffer.
//
// A piece is what the program treats as one line: the characters up to the
// next line feed, at most 255 of them. The line feed, and a carriage return
// directly before it, are the line end and are not part of the piece. A line
// of up to 254 characters comes whole; a longer one comes in pieces of 255
// characters, the last piece ending at the line end (so a line of exactly 255
// characters is followed by an empty piece). A last line without a line feed
// comes whole, unless the reader hands out complete lines only: then a line
// whose line feed is not in the file yet is not handed out at all, none of
// its pieces, and position() stays at its start (a writer may still be
// writing it).
//
// Invariants:
// 1. position() is always the exact byte offset just after the last piece
//    handed out and its line end; it is counted, never asked of the system.
// 2. No system call and no allocation per piece: the file is read in blocks
//    and pieces are views into the buffer, valid until the next call. Only a
//    line longer than the buffer costs reads of its own, to find its end.
// 3. The bytes just before position() (up to kKeptBytes of what was read
//    since the last open or seek) stay in the buffer, and the first
//    kKeptBytes of a file read from its start are kept, so a log's content
//    can be recognised later without reading it again.
// 4. nextLines() hands out exactly the lines whose pieces next() would hand
//    out from the buffer without reading the file, so the reads, their
//    failures and position() are the same whichever of the two a caller
//    uses.
// 5. With a head guard, no byte of a block read after the file's first
//    bytes stopped being the guarded ones is handed out: the check follows
//    the first read, every read that reaches the end of what the file holds
//    (where a cut and new writes show) and, inside a long stretch of full
//    reads, the read that completes each kGuardStretch bytes; the reading
//    ends before the block read last. Bytes past a cut can only be read
//    where the writer has written the whole file again up to there, which
//    takes it longer than the reader takes for a stretch.
// 6. Damaged compressed data ends the data where the damage begins: the
//    complete lines before it are handed out, the line it cuts is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/env.h"
#include "platform/inflate.h"

namespace platform {

// Longest piece handed out, in characters.
constexpr std::size_t kMaxPiece = 255;

// Bytes kept of a file's start and of what precedes the position.
constexpr std::size_t kKeptBytes = 128;

// Bytes read in full reads between two checks of a guarded head: a check is
// a system call, and a block of kLogBuffer bytes costs little more.
constexpr std::size_t kGuardStretch = std::size_t{4} << 20;

// Buffer size for the small text files: configuration, country table and
// page fragments.
constexpr std::size_t kSmallFileBuffer = std::size_t{64} * 1024;

// Buffer size for the logs: large enough that a read costs little per byte,
// small enough to stay in the core's cache between the kernel's copy and the
// scan, and to be little fresh memory for a run over a few new lines. A log
// is read, not mapped: a log cut back while it is mapped (logrotate's
// copytruncate) raises SIGBUS at the next access.
constexpr std::size_t kLogBuffer = std::size_t{256} * 1024;

class LineReader {
 public:
  explicit LineReader(std::size_t buffer_size = kLogBuffer);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens path for reading at its start; a gzip file is decompressed as it
  // is read, and positions then count decompressed bytes. Returns 0, or -1
  // with errno set.
  int open(const char* path, OpenMode mode = OPEN_READ, bool gzip = false);
  // Opens path as openRegularFile (platform/env.h) does: without waiting,
  // and only when it is a regular file. Returns 0, or -1 with *why the
  // cause.
  int openRegular(const char* path, Status* why);
  // Status of the open file. Returns 0, or -1 with errno set.
  int statOpen(FileInfo* info) const;
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Moves to an absolute byte position. Returns 0 or -1.
  int seek(std::int64_t position);

  // The next piece. Returns 1 with *piece set, 0 at the end of the file, -1
  // on a read error.
  int next(std::string_view* piece);
  // At the start of a line: as many whole lines as the buffer holds that
  // next() would hand out without another read, in place, each with its
  // line feed; position() moves past them. Returns 1 with *lines set, or 0
  // when the next piece must come from next() (mid-line, the buffer needs
  // a read, or its next line does not end within it).
  int nextLines(std::string_view* lines);
  // At the start of a line: the whole lines, each with its line feed, that
  // the buffer holds once the read that next() would make first is made;
  // none of them is handed out and position() stays. Returns 1 with *lines
  // set (empty when no line ends in the buffer, or mid-line), 0 at the end
  // of the file, -1 on a read error (which the next call of next() meets
  // again or reads past).
  int peekLines(std::string_view* lines);
  // The same as next(), with the piece copied into buf (at least 256 bytes)
  // and NUL-terminated.
  int nextInto(char* buf);
  // The next count bytes as they stand in the file, lines or not. 0 when all
  // were there, -1 otherwise.
  int readExact(char* dst, std::size_t count);
  // Up to count bytes of the open file at offset into *out, without moving
  // the reading (a plain file only). 0, or -1 with errno set.
  int readAt(std::int64_t offset, std::size_t count, std::string* out) const;
  // From now on, after the reads invariant 5 names, checks that the plain
  // file still begins with head: when it does not, the file was cut back and
  // written again, and the reading ends before that block (cutBack() tells).
  void guardHead(std::string head) {
    guard_ = std::move(head);
    unguarded_ = kGuardStretch;
  }
  bool cutBack() const { return cut_back_; }
  // Once a compressed file's data has ended: it ended inside a member (the
  // compression is still being written, or was cut short for good), or at
  // damaged data.
  bool compressedCutShort() const { return inflate_ && inflate_->cutShort(); }
  bool compressedDamaged() const { return inflate_ && inflate_->damaged(); }
  // True when everything in the file has been handed out.
  bool atEnd() const { return at_eof_ && begin_ == end_ && pending_.empty(); }

  std::int64_t position() const { return position_; }
  // Hands out complete lines only (see above).
  void setCompleteLinesOnly(bool on) { complete_lines_only_ = on; }
  // Up to kKeptBytes bytes that precede position(), of those read since the
  // last open or seek.
  std::string_view bytesBeforePosition() const;
  // The first bytes of the file (up to kKeptBytes) when it was read from its
  // start since it was opened; else empty.
  std::string_view headBytes() const { return {head_, head_size_}; }
  // True when the piece handed out last took its line end with it; false
  // when the rest of its line follows as the next piece (or the file ended
  // without a line end).
  bool pieceEndedLine() const { return piece_ended_line_; }

 private:
  // Reads from fd, just opened, at its start.
  void attach(int fd, bool gzip);
  int fill();
  // Bytes of the file from where the buffer ends: the ones read ahead
  // first, then the file's (decompressed) bytes.
  long readSource(char* dst, std::size_t count);
  // Copies what the last read brought of the file's first kKeptBytes.
  void keepHead(std::size_t had);
  // Whether the line that starts at begin_ has its line feed in the file;
  // reads ahead (and back) when the buffer does not hold it. -1 on a read
  // error.
  int lineEndExists();
  int gzipLineEndExists();

  int fd_ = -1;
  std::unique_ptr<InflateStream> inflate_;  // for a gzip file
  std::string pending_;                     // read ahead of the buffer's end (gzip only)
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool at_eof_ = false;
  std::int64_t position_ = 0;
  bool piece_ended_line_ = false;
  bool complete_lines_only_ = false;
  bool at_line_start_ = true;  // the next piece begins a line
  std::size_t kept_ = 0;       // bytes before begin_ that are still in the buffer
  char head_[kKeptBytes] = {};
  std::size_t head_size_ = 0;
  std::string guard_;  // the first bytes the file must keep, or empty
  bool cut_back_ = false;
  std::size_t unguarded_ = 0;  // bytes read in full reads since the last check
  // After a read of got bytes of asked: true unless a check is due and the
  // head is no longer the guarded one.
  bool guardAfterRead(std::size_t got, std::size_t asked);
  // Whether the file still begins with guard_; false when it cannot be read.
  bool headStillGuarded() const;
};

}  // namespace platform
