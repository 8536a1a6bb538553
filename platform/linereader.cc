#include "platform/linereader.h"

#include <cerrno>
#include <cstring>

#include "platform/env.h"

namespace platform {

namespace {
// Bytes needed to decide a piece: 255 characters, a carriage return and the
// line feed.
constexpr std::size_t kWindow = kMaxPiece + 2;
}  // namespace

LineReader::LineReader(std::size_t buffer_size)
    : capacity_(buffer_size < 4 * kWindow ? 4 * kWindow : buffer_size) {}

LineReader::~LineReader() { close(); }

int LineReader::open(const char* path, OpenMode mode) {
  close();
  fd_ = env().openFile(path, mode);
  if (fd_ < 0) return -1;
  if (!buffer_) buffer_ = std::make_unique<char[]>(capacity_);
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = 0;
  return 0;
}

int LineReader::statOpen(FileInfo* info) const {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return env().statOpenFile(fd_, info);
}

void LineReader::close() {
  if (fd_ >= 0) env().closeFile(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
}

int LineReader::seek(std::int64_t position) {
  if (fd_ < 0 || position < 0 || env().seekFile(fd_, position) != 0) return -1;
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = position;
  return 0;
}

int LineReader::fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  while (!at_eof_ && end_ < kWindow) {
    long n = env().readFile(fd_, buffer_.get() + end_, capacity_ - end_);
    if (n < 0) return -1;
    if (n == 0) at_eof_ = true;
    end_ += static_cast<std::size_t>(n);
  }
  return 0;
}

int LineReader::next(std::string_view* piece) {
  if (fd_ < 0) return -1;
  if (end_ - begin_ < kWindow && !at_eof_ && fill() != 0) return -1;
  std::size_t avail = end_ - begin_;
  if (avail == 0) return 0;
  const char* p = buffer_.get() + begin_;
  std::size_t window = avail < kWindow ? avail : kWindow;
  const void* lf = std::memchr(p, '\n', window);
  std::size_t length;
  std::size_t consumed;
  if (lf != nullptr) {
    auto k = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
    std::size_t content = (k > 0 && p[k - 1] == '\r') ? k - 1 : k;
    if (content < kMaxPiece) {
      length = content;
      consumed = k + 1;
    } else {
      length = consumed = kMaxPiece;
    }
  } else {
    length = consumed = avail > kMaxPiece ? kMaxPiece : avail;
  }
  *piece = std::string_view(p, length);
  piece_ended_line_ = consumed > length;
  begin_ += consumed;
  position_ += static_cast<std::int64_t>(consumed);
  return 1;
}

int LineReader::nextInto(char* buf) {
  std::string_view piece;
  int rc = next(&piece);
  if (rc == 1) {
    std::memcpy(buf, piece.data(), piece.size());
    buf[piece.size()] = '\0';
  } else {
    buf[0] = '\0';
  }
  return rc;
}

}  // namespace platform
