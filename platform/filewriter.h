// A new file written under a temporary name beside its destination and moved
// into place only when it is complete.
//
// Invariants:
// 1. The destination is never opened for writing: it is replaced by a rename,
//    so a reader sees the old or the new file, never a part of one.
// 2. Every write, the flush and the close are checked; after the first
//    failure every later call fails too, so a caller may check once at the end.
// 3. A writer that is destroyed or abandoned before commit removes its
//    temporary file.
// 4. A tee's file receives exactly the bytes of this writer's file, at the
//    same offsets, for as long as neither has failed.
// 5. A file that outgrows the buffer has its disk space taken ahead of the
//    writes, a step at a time (the file system then maps a step's blocks
//    once instead of reserving them page by page as they are written); the
//    space is only advice and never changes a byte or a failure, and what
//    was taken beyond the end is given back before the file is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/status.h"
#include "platform/env.h"

namespace platform {

class TempFileWriter {
 public:
  // Bytes gathered before each write to the file.
  static constexpr std::size_t kBufferSize = std::size_t{256} * 1024;
  // Disk space taken at a time ahead of the writes of a large file.
  static constexpr std::int64_t kReserveStep = std::int64_t{8} * 1024 * 1024;

  TempFileWriter() = default;
  TempFileWriter(const TempFileWriter&) = delete;
  TempFileWriter& operator=(const TempFileWriter&) = delete;
  ~TempFileWriter();

  // Creates the temporary file "<dest_path>.tmp" (a stale one left by a
  // crash is replaced), opened with create_mode (OPEN_CREATE_NEW or
  // OPEN_CREATE_PRIVATE): the mode the destination has once it is
  // committed. Returns 0 or -1.
  int create(const char* dest_path, OpenMode create_mode = OPEN_CREATE_NEW);
  // Buffers data for writing. Returns 0 or -1.
  int append(const void* data, std::size_t count);
  // Room for count bytes (at most kBufferSize) at the end of what was
  // appended, for the caller to fill in place before its next call; null
  // after a failure. Saves encoding a record beside the buffer and copying it.
  void* appendSpace(std::size_t count);
  // Overwrites count bytes already appended, from offset on: a header whose
  // figures are known only once the rest is written. Returns 0 or -1.
  int patch(std::int64_t offset, const void* data, std::size_t count);
  // Reads what fd gives next straight into the buffer (after writing it out
  // when it is full): the bytes read, 0 at the end of fd, -1 when the read
  // fails (errno set) or the writer has failed (failed() tells which).
  long appendRead(int fd);
  int appendText(const char* text);
  // printf-style text; a result longer than 4095 characters is a failure.
  int appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes out the buffer, syncs the data to the disk when sync is true, and
  // closes the file. Returns 0 or -1.
  int finish(bool sync);
  // Renames the finished temporary file to dest_path. Returns 0 or -1; on
  // failure the temporary file is removed.
  int commit(const char* dest_path);
  // Closes and removes the temporary file.
  void abandon();
  // For a file that finish will sync: each full buffer's bytes start going
  // to the disk as soon as they are written, so the sync waits for less.
  void writeEarly() { write_early_ = true; }
  // From now on every byte written to this file is also written, at the
  // same place, to copy's file: one file published in two places, made
  // once. copy has been created and is given nothing else; a failure of
  // copy is its own and never fails this writer; its owner finishes and
  // commits it after this one is finished.
  void teeTo(TempFileWriter* copy) { tee_ = copy; }

  const std::string& tempPath() const { return temp_path_; }
  bool failed() const { return failed_; }
  // The errno of the first failure (EOVERFLOW for a format result that is
  // too long), or 0.
  int error() const { return error_; }
  // The first failure as "path: reason": the temporary file's path when it
  // could not be made, else the destination's. Made when it happened.
  const Status& failure() const { return failure_; }

 private:
  // last: no more bytes will follow these.
  int flushBuffer(bool last = false);
  // Writes count bytes at the file's current position. Returns 0 or -1.
  int writeAll(const char* data, std::size_t count);
  // What this writer wrote at offset, for the tee.
  void writeTee(std::int64_t offset, const char* data, std::size_t count, bool last);
  // Takes space for the file up to end at least, unless the file system
  // refused before.
  void reserveUpTo(std::int64_t end);
  // Gives back the space taken beyond the end of what was written.
  void releaseReserve();
  // Marks the writer failed, keeping the first failure's cause and the path
  // it concerns.
  void fail(int err, const std::string& path);
  void fail(int err) { fail(err, dest_path_); }

  int fd_ = -1;
  int error_ = 0;
  Status failure_;
  std::string dest_path_;
  bool failed_ = false;
  bool finished_ = false;
  bool write_early_ = false;
  std::string temp_path_;
  std::unique_ptr<char[]> buffer_;  // kBufferSize bytes once created
  std::size_t used_ = 0;            // bytes of buffer_ not yet written
  std::int64_t flushed_ = 0;        // bytes written to the file so far
  std::int64_t reserved_ = 0;       // bytes from the start asked to be reserved
  bool reserving_ = true;           // false once a reservation failed
  TempFileWriter* tee_ = nullptr;
};

// Replaces the file at path with bytes through a TempFileWriter, synced, and
// then syncs dir, the directory that holds it, so that the rename lasts too:
// after a crash path is the previous complete file or the new one. The new
// file is made with create_mode, whatever the mode of the one it replaces.
// Ok, or the cause.
Status replaceFile(const char* path, const std::string& bytes, const char* dir,
                   OpenMode create_mode = OPEN_CREATE_NEW);

}  // namespace platform
