/*
 * Serves a file's bytes through one 64 KiB buffer, whose unread part lies between begin_ and end_.
 * Copying reads refill it only when it is empty, while in-place views first move the unread rest
 * to the front, so that a record never straddles two fills. Both advance position_ by what they
 * hand out. A failed read leaves its errno in read_error_, which tells it from the end of the
 * file.
 */
#include "records/recordreader.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/env.h"

namespace {
constexpr std::size_t kBufferSize = std::size_t{64} * 1024;
static_assert(RecordReader::kMaxView <= kBufferSize);
}  // namespace

RecordReader::~RecordReader() {
  if (fd_ >= 0) platform::env().closeFile(fd_);
}

int RecordReader::open(const char* path, Status* why) {
  if (!buffer_) buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
  if (!buffer_) {
    setStatus(why, Status::noMemory(std::string(path) + ": no memory to read it"));
    return -1;
  }
  fd_ = platform::openRegularFile(path, why);
  return fd_ < 0 ? -1 : 0;
}

std::int64_t RecordReader::size() {
  if (!size_known_ && fd_ >= 0) {
    // Set before the call, so a failed one is not repeated and the size stays -1.
    size_known_ = true;
    platform::FileInfo info;
    if (platform::env().statOpenFile(fd_, &info) == 0) size_ = info.size;
  }
  return size_;
}

int RecordReader::rewind() {
  if (fd_ < 0 || platform::env().seekFile(fd_, 0) != 0) return -1;
  begin_ = end_ = 0;
  position_ = 0;
  read_error_ = 0;
  return 0;
}

std::size_t RecordReader::read(unsigned char* dst, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    // fill overwrites the buffer from its start, so it may run only when nothing unread is left.
    if (begin_ == end_ && fill() <= 0) break;
    std::size_t n = end_ - begin_;
    if (n > size - done) n = size - done;
    std::memcpy(dst + done, buffer_.get() + begin_, n);
    begin_ += n;
    done += n;
  }
  position_ += static_cast<std::int64_t>(done);
  return done;
}

const unsigned char* RecordReader::nextAfterRefill(std::size_t size) {
  if (!refill(size)) {
    position_ += static_cast<std::int64_t>(end_ - begin_);
    begin_ = end_;
    return nullptr;
  }
  const unsigned char* view = buffer_.get() + begin_;
  begin_ += size;
  position_ += static_cast<std::int64_t>(size);
  return view;
}

bool RecordReader::refill(std::size_t size) {
  if (fd_ < 0 || size > kMaxView) return false;
  std::size_t rest = end_ - begin_;
  // A full buffer holds 712 records of 92 bytes, 65504 in all; the 32 bytes left move to the
  // front. The ranges may overlap, hence memmove.
  std::memmove(buffer_.get(), buffer_.get() + begin_, rest);
  begin_ = 0;
  end_ = rest;
  while (end_ < size) {
    long n = platform::env().readFile(fd_, buffer_.get() + end_, kBufferSize - end_);
    // Never 0, or the failure would pass for the end of the file.
    if (n < 0) read_error_ = errno != 0 ? errno : EIO;
    if (n <= 0) return false;
    end_ += static_cast<std::size_t>(n);
  }
  return true;
}

long RecordReader::fill() {
  if (fd_ < 0) return -1;
  long n = platform::env().readFile(fd_, buffer_.get(), kBufferSize);
  if (n < 0) {
    read_error_ = errno != 0 ? errno : EIO;
    return n;
  }
  begin_ = 0;
  end_ = static_cast<std::size_t>(n);
  return n;
}

Status readSmallFile(const char* path, std::size_t max_size, const char* what, std::string* bytes) {
  RecordReader in;
  Status opened;
  if (in.open(path, &opened) != 0) return opened;
  unsigned char block[16384];
  for (;;) {
    std::size_t n = in.read(block, sizeof block);
    bytes->append(reinterpret_cast<const char*>(block), n);
    // Checked after each block, so an oversized file is not read to its end.
    if (bytes->size() > max_size) {
      return Status::corrupt(std::string(path) + ": larger than " + what + " can be");
    }
    if (n < sizeof block) break;
  }
  if (in.readError() != 0) return Status::systemError(path, in.readError());
  return Status::ok();
}
