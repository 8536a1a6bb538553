// A gzip file decompressed as it is read: logrotate's compressed
// generations of a log (access.log.2.gz) are read through it as text. The
// compressed bytes come through the platform seam like any other read, so a
// test can make them fail; a file of several gzip members reads as their
// contents one after the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

class InflateStream {
 public:
  InflateStream();
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream();

  // Decompressed bytes of the file at fd into dst: the number given, 0 at
  // the end, -1 on a read error or damaged data (errno set). A file cut
  // short ends where its data ends; damaged data ends where the damage
  // begins: what came before it is handed out first, and only the call
  // after that fails.
  long read(int fd, char* dst, std::size_t count);
  // Back to the start of the file.
  int restart(int fd);
  // Decompressed bytes handed out since the start.
  std::int64_t produced() const { return produced_; }
  // Once the data has ended: its last member had begun but not ended (a
  // compression still being written, or one cut short for good).
  bool cutShort() const;
  // The data was found damaged (or not gzip data) where it ended.
  bool damaged() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::int64_t produced_ = 0;
};

}  // namespace platform
