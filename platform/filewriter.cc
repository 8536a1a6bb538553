/*
 * Gathers bytes in a buffer, writes them to a temporary file and renames that over the
 * destination. The calls run create, then appends and patches, then finish, then commit, which
 * refuses a writer that finish did not complete. flushed_ counts the bytes in the file and used_
 * those still in the buffer, so their sum is the end of the content. Each successful flush or
 * patch of written bytes is passed on to the tee, and a failure sets failed_, which nothing here
 * clears.
 */
#include "platform/filewriter.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/check.h"
#include "platform/env.h"

namespace platform {

TempFileWriter::~TempFileWriter() {
  // A non-empty temp_path_ means there is a temporary file to remove; commit clears it after the
  // rename, so a published file is left alone.
  if (!temp_path_.empty()) abandon();
}

int TempFileWriter::create(const char* dest_path, OpenMode create_mode) {
  dest_path_ = dest_path;
  temp_path_ = dest_path_ + ".tmp";
  if (!buffer_) buffer_.reset(new (std::nothrow) char[kBufferSize]);
  if (!buffer_) {
    fail(ENOMEM, temp_path_);
    temp_path_.clear();  // nothing of ours to remove
    return -1;
  }
  fd_ = env().openFile(temp_path_.c_str(), create_mode);
  if (fd_ < 0 && errno == EEXIST) {
    // A stale one left by a crash; what keeps it from going is the cause.
    if (env().removeFile(temp_path_.c_str()) != 0) {
      fail(errno, temp_path_);
      temp_path_.clear();
      return -1;
    }
    // Tried only once more: if the name is taken again by now, that error is the failure reported.
    fd_ = env().openFile(temp_path_.c_str(), create_mode);
  }
  if (fd_ < 0) {
    fail(errno, temp_path_);
    temp_path_.clear();  // nothing of ours to remove
    return -1;
  }
  return 0;
}

int TempFileWriter::writeAll(const char* data, std::size_t count) {
  std::size_t done = 0;
  while (!failed_ && done < count) {
    long n = env().writeFile(fd_, data + done, count - done);
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);  // a write that takes nothing: no room
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return failed_ ? -1 : 0;
}

void TempFileWriter::reserveUpTo(std::int64_t end) {
  if (!reserving_ || end <= reserved_) return;
  // The first full buffer ends at 256 KiB and takes 8 MiB; the next 31 flushes fit in that, and
  // the 33rd takes another step.
  const std::int64_t count = end - reserved_ > kReserveStep ? end - reserved_ : kReserveStep;
  // Asked for is what may be taken, even when the call fails part way.
  const std::int64_t from = reserved_;
  reserved_ += count;
  if (env().reserveFileSpace(fd_, from, count) != 0) reserving_ = false;
}

void TempFileWriter::releaseReserve() {
  if (reserved_ > flushed_) env().truncateFile(fd_, flushed_);
  reserved_ = flushed_;
}

int TempFileWriter::flushBuffer(bool last) {
  if (used_ > 0 && !last) reserveUpTo(flushed_ + static_cast<std::int64_t>(used_));
  if (used_ > 0 && writeAll(buffer_.get(), used_) == 0) {
    // Only advice: where it cannot be had, the sync at the end does it all.
    if (write_early_) env().startWriteback(fd_, flushed_, static_cast<std::int64_t>(used_));
    if (tee_ != nullptr) tee_->writeTee(flushed_, buffer_.get(), used_, last);
    // Advanced last, because the writeback and the tee above need the offset where these bytes
    // began.
    flushed_ += static_cast<std::int64_t>(used_);
  }
  used_ = 0;
  return failed_ ? -1 : 0;
}

void TempFileWriter::writeTee(std::int64_t offset, const char* data, std::size_t count, bool last) {
  // A failed tee drops the bytes silently, so its source never notices.
  if (failed_ || fd_ < 0) return;
  // Invariant 4: a tee is given nothing else, so it holds exactly the bytes
  // its source wrote before these; they continue its file or overwrite
  // bytes it has.
  HITCOVE_ASSERT(used_ == 0);
  HITCOVE_ASSERT(offset == flushed_ ||
                 (offset >= 0 && offset + static_cast<std::int64_t>(count) <= flushed_));
  if (offset == flushed_) {
    if (!last) reserveUpTo(flushed_ + static_cast<std::int64_t>(count));
    if (writeAll(data, count) == 0) flushed_ += static_cast<std::int64_t>(count);
    return;
  }
  patch(offset, data, count);
}

int TempFileWriter::append(const void* data, std::size_t count) {
  if (failed_ || fd_ < 0) return -1;
  const char* from = static_cast<const char*>(data);
  while (count > 0) {
    // A full buffer is written only once more bytes come, so that a file
    // that fits it is written once, as the last bytes.
    if (used_ == kBufferSize && flushBuffer() != 0) return -1;
    // From an empty buffer, 600000 bytes go in as 262144, 262144 and 75712, with a flush before
    // the second and third pieces.
    std::size_t n = kBufferSize - used_ < count ? kBufferSize - used_ : count;
    std::memcpy(buffer_.get() + used_, from, n);
    used_ += n;
    from += n;
    count -= n;
  }
  return 0;
}

void* TempFileWriter::appendSpace(std::size_t count) {
  if (failed_ || fd_ < 0 || count > kBufferSize) return nullptr;
  // The space must be in one piece, so a buffer without enough room is written out before it is
  // full.
  if (kBufferSize - used_ < count && flushBuffer() != 0) return nullptr;
  void* space = buffer_.get() + used_;
  used_ += count;
  return space;
}

int TempFileWriter::patch(std::int64_t offset, const void* data, std::size_t count) {
  if (failed_ || fd_ < 0) return -1;
  const std::int64_t end = flushed_ + static_cast<std::int64_t>(used_);
  // The first two tests keep end - offset from being negative before the cast. With 10 bytes
  // appended, offset 8 and count 3, only 2 remain and the patch is refused.
  if (offset < 0 || offset > end || static_cast<std::uint64_t>(end - offset) < count) {
    fail(EINVAL);
    return -1;
  }
  if (offset >= flushed_) {  // still in the buffer
    std::memcpy(buffer_.get() + (offset - flushed_), data, count);
    return 0;
  }
  // The range may run on into the buffer, and the seek moves the write position, so everything
  // pending goes to the file first.
  if (flushBuffer() != 0) return -1;
  if (env().seekFile(fd_, offset) != 0) {
    fail(errno);
    return -1;
  }
  if (writeAll(static_cast<const char*>(data), count) != 0) return -1;
  // Later flushes write at the current position, which must be the end again.
  if (env().seekFile(fd_, flushed_) != 0) fail(errno);
  if (!failed_ && tee_ != nullptr) {
    tee_->writeTee(offset, static_cast<const char*>(data), count, false);
  }
  return failed_ ? -1 : 0;
}

long TempFileWriter::appendRead(int fd) {
  if (failed_ || fd_ < 0) return -1;
  // Leaves room for at least one byte, so that a read of 0 can only mean the end of fd.
  if (used_ == kBufferSize && flushBuffer() != 0) return -1;
  long n = env().readFile(fd, buffer_.get() + used_, kBufferSize - used_);
  if (n > 0) used_ += static_cast<std::size_t>(n);
  return n;
}

int TempFileWriter::appendText(const char* text) { return append(text, std::strlen(text)); }

int TempFileWriter::appendFormat(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, so 4096 or more means it was cut, and
  // nothing is appended.
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof text) {
    fail(EOVERFLOW);
    return -1;
  }
  return append(text, static_cast<std::size_t>(n));
}

int TempFileWriter::finish(bool sync) {
  if (fd_ < 0) return -1;
  // A failure does not return here, since the file must still be closed below.
  flushBuffer(true);
  releaseReserve();
  if (!failed_ && sync && env().syncFile(fd_) != 0) fail(errno);
  if (env().closeFile(fd_) != 0) fail(errno);
  fd_ = -1;
  finished_ = !failed_;
  return failed_ ? -1 : 0;
}

int TempFileWriter::commit(const char* dest_path) {
  if (!finished_ || env().renameFile(temp_path_.c_str(), dest_path) != 0) {
    // errno is saved before abandon, whose own calls may change it.
    if (finished_) fail(errno);
    abandon();
    return -1;
  }
  temp_path_.clear();
  return 0;
}

void TempFileWriter::fail(int err, const std::string& path) {
  if (!failed_ && error_ == 0) {
    // An errno of 0 becomes EIO, so a recorded failure never reads as no error.
    error_ = err != 0 ? err : EIO;
    failure_ = Status::systemError(path, error_);
  }
  failed_ = true;
}

void TempFileWriter::abandon() {
  if (fd_ >= 0) {
    env().closeFile(fd_);
    fd_ = -1;
  }
  if (!temp_path_.empty()) {
    env().removeFile(temp_path_.c_str());
    temp_path_.clear();
  }
  // Set without an error_, so abandoning a healthy writer stops further writes while error() stays
  // 0.
  failed_ = true;
}

Status replaceFile(const char* path, const std::string& bytes, const char* dir,
                   OpenMode create_mode) {
  TempFileWriter out;
  if (out.create(path, create_mode) != 0 || out.append(bytes.data(), bytes.size()) != 0 ||
      out.finish(true) != 0 || out.commit(path) != 0) {
    // The status is copied out before out is destroyed, which removes any temporary file left.
    return out.failure();
  }
  env().syncDirectory(dir);
  return Status::ok();
}

}  // namespace platform
