/*
 * Keeps a file system in two maps, one from path to content and one from descriptor to path,
 * position and write permission. A descriptor holds no bytes: each read or write looks its path up
 * again, so what one descriptor writes is at once visible to others on the same path. After a
 * remove or rename, an older descriptor still names the old path and reads it as empty until a
 * file stands there again. Calls on a descriptor go through lookup first, except closing, which
 * erases the entry directly.
 */
#include "fuzz/memoryenv.h"

#include <cerrno>
#include <cstring>
#include <functional>

namespace fuzzing {

// Uses find, so asking for a missing path creates no entry. A missing and an empty file look alike
// here; hasFile tells them apart.
const std::string& MemoryEnv::fileContent(const std::string& path) const {
  static const std::string empty;
  auto it = files_.find(path);
  return it != files_.end() ? it->second : empty;
}

// Numbering starts over, so each input after a clear sees the same descriptors. The time given to
// setTime is kept.
void MemoryEnv::clear() {
  files_.clear();
  open_.clear();
  next_fd_ = 3;
}

// The pointer stays valid while other descriptors open and close, since map nodes do not move.
MemoryEnv::OpenFileBlock* MemoryEnv::lookup(int fd) {
  auto it = open_.find(fd);
  if (it == open_.end()) {
    errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

void MemoryEnv::describe(const std::string& path, platform::FileInfo* info) const {
  info->size = static_cast<std::int64_t>(fileContent(path).size());
  info->device = 1;
  // The identity comes from the path alone: rewriting a file keeps it, renaming changes it.
  info->inode = std::hash<std::string>{}(path);
  info->is_regular = true;
}

int MemoryEnv::openFile(const char* path, platform::OpenMode mode) {
  bool exists = hasFile(path);
  if (mode == platform::OPEN_CREATE_NEW) {
    if (exists) {
      errno = EEXIST;
      return -1;
    }
    files_[path].clear();
  } else if (!exists) {
    errno = ENOENT;
    return -1;
  }
  int fd = next_fd_++;
  // Only a newly created file is writable; one opened by any other mode is read-only.
  open_[fd] = OpenFileBlock{path, 0, mode == platform::OPEN_CREATE_NEW};
  return fd;
}

long MemoryEnv::readFile(int fd, void* buf, std::size_t count) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  const std::string& data = fileContent(f->path);
  // Seeking past the end is allowed, so this must come before the subtraction below, which would
  // wrap around.
  if (f->position >= static_cast<std::int64_t>(data.size())) return 0;
  std::size_t left = data.size() - static_cast<std::size_t>(f->position);
  std::size_t n = count < left ? count : left;
  std::memcpy(buf, data.data() + f->position, n);
  f->position += static_cast<std::int64_t>(n);
  return static_cast<long>(n);
}

long MemoryEnv::writeFile(int fd, const void* buf, std::size_t count) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  if (!f->writable) {
    errno = EBADF;
    return -1;
  }
  std::string& data = files_[f->path];
  std::size_t at = static_cast<std::size_t>(f->position);
  // Fills a gap with zero bytes: 4 bytes written at position 12 of a 10-byte file make it 16 long,
  // with bytes 10 and 11 zero.
  if (data.size() < at + count) data.resize(at + count);
  std::memcpy(data.data() + at, buf, count);
  f->position += static_cast<std::int64_t>(count);
  return static_cast<long>(count);
}

int MemoryEnv::seekFile(int fd, std::int64_t position) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  if (position < 0) {
    errno = EINVAL;
    return -1;
  }
  f->position = position;
  return 0;
}

int MemoryEnv::syncFile(int fd) { return lookup(fd) != nullptr ? 0 : -1; }

int MemoryEnv::reserveFileSpace(int fd, std::int64_t, std::int64_t) {
  if (lookup(fd) == nullptr) return -1;
  errno = EOPNOTSUPP;
  return -1;
}

int MemoryEnv::truncateFile(int fd, std::int64_t size) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  if (!f->writable || size < 0) {
    errno = !f->writable ? EBADF : EINVAL;
    return -1;
  }
  // Growing pads with zero bytes; the position stays where it was, even past the new end.
  files_[f->path].resize(static_cast<std::size_t>(size));
  return 0;
}

int MemoryEnv::closeFile(int fd) { return open_.erase(fd) == 1 ? 0 : -1; }

int MemoryEnv::statOpenFile(int fd, platform::FileInfo* info) {
  OpenFileBlock* f = lookup(fd);
  if (f == nullptr) return -1;
  describe(f->path, info);
  return 0;
}

int MemoryEnv::statPath(const char* path, platform::FileInfo* info) {
  if (!hasFile(path)) {
    errno = ENOENT;
    return -1;
  }
  describe(path, info);
  return 0;
}

int MemoryEnv::removeFile(const char* path) {
  if (files_.erase(path) == 1) return 0;
  errno = ENOENT;
  return -1;
}

int MemoryEnv::renameFile(const char* from, const char* to) {
  auto it = files_.find(from);
  if (it == files_.end()) {
    errno = ENOENT;
    return -1;
  }
  // Content is moved out before the erase, so renaming a file to itself keeps it.
  std::string content = std::move(it->second);
  files_.erase(it);
  files_[to] = std::move(content);
  return 0;
}

int MemoryEnv::linkFile(const char* existing, const char* new_name) {
  if (!hasFile(existing)) {
    errno = ENOENT;
    return -1;
  }
  if (hasFile(new_name)) {
    errno = EEXIST;
    return -1;
  }
  files_[new_name] = files_[existing];  // a copy: the program never writes a linked file
  return 0;
}

int MemoryEnv::syncDirectory(const char*) { return 0; }

namespace {

int unsupported() {
  errno = ENOSYS;
  return -1;
}

}  // namespace

int MemoryEnv::listDirectory(const char*, std::vector<std::string>*) { return unsupported(); }

int MemoryEnv::openForLock(const char*) { return unsupported(); }

int MemoryEnv::openUnnamedFile(const char*) { return unsupported(); }

int MemoryEnv::linkOpenFile(int, const char*) { return unsupported(); }

int MemoryEnv::lockFile(int) { return unsupported(); }

}  // namespace fuzzing
