#include "platform/linereader.h"

#include <cerrno>
#include <cstring>

#include "common/check.h"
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

int LineReader::open(const char* path, OpenMode mode, bool gzip) {
  close();
  int fd = env().openFile(path, mode);
  if (fd < 0) return -1;
  attach(fd, gzip);
  return 0;
}

int LineReader::openRegular(const char* path, Status* why) {
  close();
  int fd = openRegularFile(path, why);
  if (fd < 0) return -1;
  attach(fd, false);
  return 0;
}

void LineReader::attach(int fd, bool gzip) {
  fd_ = fd;
  inflate_.reset(gzip ? new InflateStream() : nullptr);
  pending_.clear();
  // Not zero-filled: every byte is read into before it is looked at.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = 0;
  kept_ = 0;
  head_size_ = 0;
  at_line_start_ = true;
  guard_.clear();
  cut_back_ = false;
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
  inflate_.reset();
  pending_.clear();
}

long LineReader::readSource(char* dst, std::size_t count) {
  if (!pending_.empty()) {
    std::size_t n = count < pending_.size() ? count : pending_.size();
    std::memcpy(dst, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<long>(n);
  }
  if (inflate_) return inflate_->read(fd_, dst, count);
  return env().readFile(fd_, dst, count);
}

int LineReader::seek(std::int64_t position) {
  if (fd_ < 0 || position < 0) return -1;
  if (inflate_) {
    // Decompressed data can only be reached by decompressing what is before.
    pending_.clear();
    if (position < inflate_->produced() && inflate_->restart(fd_) != 0) return -1;
    char skip[16 * 1024];
    while (inflate_->produced() < position) {
      std::int64_t left = position - inflate_->produced();
      auto n = static_cast<std::size_t>(
          left < static_cast<std::int64_t>(sizeof skip) ? left : sizeof skip);
      if (inflate_->read(fd_, skip, n) <= 0) return -1;
    }
  } else if (env().seekFile(fd_, position) != 0) {
    return -1;
  }
  begin_ = end_ = 0;
  at_eof_ = false;
  position_ = position;
  kept_ = 0;
  at_line_start_ = true;
  return 0;
}

std::string_view LineReader::bytesBeforePosition() const {
  std::size_t n = kept_ < kKeptBytes ? kept_ : kKeptBytes;
  return {buffer_.get() + begin_ - n, n};
}

void LineReader::keepHead(std::size_t had) {
  // Buffer byte i holds the file's byte position_ - begin_ + i.
  std::int64_t offset =
      position_ - static_cast<std::int64_t>(begin_) + static_cast<std::int64_t>(had);
  if (offset != static_cast<std::int64_t>(head_size_) || head_size_ == kKeptBytes) return;
  std::size_t n = end_ - had;
  if (n > kKeptBytes - head_size_) n = kKeptBytes - head_size_;
  std::memcpy(head_ + head_size_, buffer_.get() + had, n);
  head_size_ += n;
}

int LineReader::fill() {
  // The bytes before begin_ that are kept move to the front with the rest.
  std::size_t keep = kept_ < kKeptBytes ? kept_ : kKeptBytes;
  std::size_t from = begin_ - keep;
  if (from > 0) {
    std::memmove(buffer_.get(), buffer_.get() + from, end_ - from);
    end_ -= from;
    begin_ = keep;
  }
  kept_ = keep;
  while (!at_eof_ && end_ - begin_ < kWindow) {
    std::size_t had = end_;
    long n = readSource(buffer_.get() + end_, capacity_ - end_);
    if (n < 0) {
      // What came before the damage is handed out; the damage ends the data.
      if (!compressedDamaged()) return -1;
      at_eof_ = true;
      break;
    }
    if (n == 0) at_eof_ = true;
    if (n > 0 && !guard_.empty() && !guardAfterRead(static_cast<std::size_t>(n), capacity_ - had)) {
      // The block may hold what was written after the cut: it is dropped.
      at_eof_ = true;
      cut_back_ = true;
      // Invariant 5: nothing of the block read last is in the buffer.
      HITCOVE_ASSERT(end_ == had);
      break;
    }
    end_ += static_cast<std::size_t>(n);
    keepHead(had);
  }
  return 0;
}

int LineReader::readAt(std::int64_t offset, std::size_t count, std::string* out) const {
  out->assign(count, '\0');
  if (fd_ < 0 || inflate_) {
    out->clear();
    errno = EBADF;
    return -1;
  }
  long n = env().readFileAt(fd_, out->data(), count, offset);
  if (n < 0) {
    out->clear();
    return -1;
  }
  out->resize(static_cast<std::size_t>(n));
  return 0;
}

bool LineReader::guardAfterRead(std::size_t got, std::size_t asked) {
  unguarded_ += got;
  if (got == asked && unguarded_ < kGuardStretch) return true;
  unguarded_ = 0;
  return headStillGuarded();
}

bool LineReader::headStillGuarded() const {
  std::string now;
  return readAt(0, guard_.size(), &now) == 0 && now == guard_;
}

int LineReader::lineEndExists() {
  if (std::memchr(buffer_.get() + begin_, '\n', end_ - begin_) != nullptr) return 1;
  if (at_eof_) return 0;
  if (inflate_) return gzipLineEndExists();
  // A line longer than the buffer: look further in the file, then go back to
  // where the buffer ends.
  std::int64_t resume = position_ + static_cast<std::int64_t>(end_ - begin_);
  char block[4096];
  int found = 0;
  for (;;) {
    long n = env().readFile(fd_, block, sizeof block);
    if (n < 0) return -1;
    if (n == 0) break;
    if (std::memchr(block, '\n', static_cast<std::size_t>(n)) != nullptr) {
      found = 1;
      break;
    }
  }
  if (env().seekFile(fd_, resume) != 0) return -1;
  return found;
}

int LineReader::next(std::string_view* piece) {
  if (fd_ < 0) return -1;
  if (end_ - begin_ < kWindow && !at_eof_ && fill() != 0) return -1;
  std::size_t avail = end_ - begin_;
  if (avail == 0) return 0;
  const char* p = buffer_.get() + begin_;
  std::size_t window = avail < kWindow ? avail : kWindow;
  const void* lf = std::memchr(p, '\n', window);
  if (lf == nullptr && complete_lines_only_ && at_line_start_) {
    int exists = lineEndExists();
    if (exists < 0) return -1;
    if (exists == 0) return 0;  // the line is not complete yet
  }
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
  at_line_start_ = piece_ended_line_;
  begin_ += consumed;
  kept_ += consumed;
  position_ += static_cast<std::int64_t>(consumed);
  return 1;
}

int LineReader::nextLines(std::string_view* lines) {
  if (fd_ < 0 || !at_line_start_) return 0;
  std::size_t avail = end_ - begin_;
  // next() reads the file before a piece when fewer than kWindow bytes are
  // left, so only the lines that end before that point are handed out here.
  if (!at_eof_ && avail < kWindow) return 0;
  std::size_t limit = at_eof_ ? avail : avail - kWindow + 1;
  const char* p = buffer_.get() + begin_;
  const void* last = memrchr(p, '\n', limit);
  if (last == nullptr) return 0;
  std::size_t consumed = static_cast<std::size_t>(static_cast<const char*>(last) - p) + 1;
  *lines = std::string_view(p, consumed);
  piece_ended_line_ = true;
  begin_ += consumed;
  kept_ += consumed;
  position_ += static_cast<std::int64_t>(consumed);
  return 1;
}

int LineReader::peekLines(std::string_view* lines) {
  *lines = std::string_view();
  if (fd_ < 0) return -1;
  if (end_ - begin_ < kWindow && !at_eof_ && fill() != 0) return -1;
  std::size_t avail = end_ - begin_;
  if (avail == 0) return 0;
  if (!at_line_start_) return 1;
  const char* p = buffer_.get() + begin_;
  const void* last = memrchr(p, '\n', avail);
  if (last != nullptr) {
    *lines = std::string_view(p, static_cast<std::size_t>(static_cast<const char*>(last) - p) + 1);
  }
  return 1;
}

int LineReader::gzipLineEndExists() {
  // Decompressed data cannot be read twice cheaply: what is read ahead is
  // kept until the buffer takes it. A line that does not end within
  // kMaxLookahead is taken as complete rather than kept whole in memory.
  constexpr std::size_t kMaxLookahead = std::size_t{64} << 20;
  if (pending_.find('\n') != std::string::npos) return 1;
  char block[16 * 1024];
  while (pending_.size() < kMaxLookahead) {
    long n = inflate_->read(fd_, block, sizeof block);
    // Damage cuts the line: nothing more of it can be had.
    if (n < 0) return inflate_->damaged() ? 0 : -1;
    if (n == 0) return 0;
    pending_.append(block, static_cast<std::size_t>(n));
    if (std::memchr(block, '\n', static_cast<std::size_t>(n)) != nullptr) return 1;
  }
  return 1;
}

int LineReader::readExact(char* dst, std::size_t count) {
  if (fd_ < 0) return -1;
  std::size_t done = 0;
  while (done < count) {
    if (begin_ == end_) {
      if (at_eof_) return -1;
      if (fill() != 0) return -1;
      if (begin_ == end_) return -1;
    }
    std::size_t n = end_ - begin_;
    if (n > count - done) n = count - done;
    std::memcpy(dst + done, buffer_.get() + begin_, n);
    begin_ += n;
    kept_ += n;
    position_ += static_cast<std::int64_t>(n);
    done += n;
  }
  return 0;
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
