// Reads a database file front to back in whole records through one buffer,
// so that a record costs no system call of its own. The run's loader and
// hitcove-dump both read the file through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"

class RecordReader {
 public:
  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  // Opens path, which must be a regular file, without waiting (see
  // platform::openRegularFile). 0, or -1 with *why the cause: not found when
  // no file has that name, out of memory when the buffer cannot be had.
  int open(const char* path, Status* why);

  // Copies the next size bytes into dst. Returns the number copied: size, or
  // fewer when the file ends or a read fails (readError() tells which).
  std::size_t read(unsigned char* dst, std::size_t size);
  // The next size bytes (at most kMaxView) in place in the buffer, valid
  // until the next call; null when the file ends first or a read fails
  // (readError() tells which), and what was left is then handed out.
  const unsigned char* next(std::size_t size) {
    if (end_ - begin_ < size) return nextAfterRefill(size);
    const unsigned char* view = buffer_.get() + begin_;
    begin_ += size;
    position_ += static_cast<std::int64_t>(size);
    return view;
  }
  static constexpr std::size_t kMaxView = 4096;

  // Goes back to the start of the same open file, for a second pass over
  // it. 0, or -1 with errno set.
  int rewind();

  // Bytes handed out so far.
  std::int64_t position() const { return position_; }
  // The file's size (asked of the system once, on first use), or -1 when it
  // cannot be had.
  std::int64_t size();
  // The errno of a failed read, or 0.
  int readError() const { return read_error_; }

 private:
  long fill();
  // next() when the buffer holds fewer than size bytes.
  const unsigned char* nextAfterRefill(std::size_t size);
  // Moves what is left of the buffer to its start and reads on until it
  // holds size bytes. False at the end of the file or on a failed read.
  bool refill(std::size_t size);

  int fd_ = -1;
  std::int64_t size_ = -1;
  bool size_known_ = false;
  std::int64_t position_ = 0;
  int read_error_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
};

// The whole of a small file (the positions, the tallies) into *bytes,
// through a RecordReader. Ok, or the cause: not found when no file has that
// name, corrupt ("path: larger than <what> can be") when it holds more than
// max_size bytes.
Status readSmallFile(const char* path, std::size_t max_size, const char* what, std::string* bytes);
