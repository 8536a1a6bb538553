/*
 * Wraps another Env and decides, call by call, whether to report a failure instead of the real
 * result. Each kind of operation has a slot with a countdown, an errno and a path filter, which
 * trip consults on behalf of the overrides. Descriptor calls carry no path, so the opening calls
 * record one per descriptor for the filter to match. Arm a fault before the calls it should count,
 * because arming restarts the count.
 */
#include "tests/support/faultenv.h"

#include <cerrno>

namespace testing_support {

namespace {

platform::Env* systemEnv() {
  // Built on first use and shared by every default-constructed FaultEnv; being static, it outlives
  // the calls that use the pointer.
  static platform::PosixEnv posix;
  return &posix;
}

}  // namespace

FaultEnv::FaultEnv() : EnvWrapper(systemEnv()) {}

void FaultEnv::failNth(Op op, int n, int err, std::string path_filter) {
  Slot& s = slots_[static_cast<int>(op)];
  s.countdown = n;
  s.always = false;
  s.err = err;
  s.filter = std::move(path_filter);
  s.seen = 0;
}

void FaultEnv::failAlways(Op op, int err, std::string path_filter) {
  Slot& s = slots_[static_cast<int>(op)];
  s.countdown = 0;
  s.always = true;
  s.err = err;
  s.filter = std::move(path_filter);
  s.seen = 0;
}

// The filter and the count stay, so calls() goes on counting the same paths after the fault is
// gone.
void FaultEnv::disarm(Op op) {
  Slot& s = slots_[static_cast<int>(op)];
  s.countdown = 0;
  s.always = false;
}

void FaultEnv::setEnvironment(const std::string& name, const char* value) {
  if (value == nullptr) {
    // Erasing alone would let the target's value show through, so the name is also marked as
    // unset.
    environment_.erase(name);
    unset_[name] = true;
  } else {
    environment_[name] = value;
    unset_.erase(name);
  }
}

// A call outside the filter neither counts nor moves the countdown. With a countdown of 2, the
// first matching call lowers it to 1 and passes, the second reaches 0 and fails, and later ones
// pass because 0 is no longer counted down.
bool FaultEnv::trip(Op op, const std::string& path, const std::string& other) {
  Slot& s = slots_[static_cast<int>(op)];
  if (!s.filter.empty() && path.find(s.filter) == std::string::npos &&
      other.find(s.filter) == std::string::npos) {
    return false;
  }
  ++s.seen;
  bool fail = s.always;
  if (s.countdown > 0 && --s.countdown == 0) fail = true;
  if (fail) errno = s.err;
  return fail;
}

// A descriptor that was not recorded gives an empty path, which only an empty filter matches.
std::string FaultEnv::pathOf(int fd) const {
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? std::string() : it->second;
}

int FaultEnv::openFile(const char* path, platform::OpenMode mode) {
  // Tested before the real open, so an injected failure creates no file and records no descriptor.
  if (trip(Op::kOpen, path)) return -1;
  int fd = EnvWrapper::openFile(path, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

long FaultEnv::readFile(int fd, void* buf, std::size_t count) {
  if (trip(Op::kRead, pathOf(fd))) return -1;
  return EnvWrapper::readFile(fd, buf, count);
}

long FaultEnv::readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) {
  if (trip(Op::kReadAt, pathOf(fd))) return -1;
  return EnvWrapper::readFileAt(fd, buf, count, offset);
}

long FaultEnv::writeFile(int fd, const void* buf, std::size_t count) {
  if (trip(Op::kWrite, pathOf(fd))) return -1;
  if (disk_left_ >= 0) {
    if (disk_left_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    // The write that crosses the limit is shortened, not refused: with 10 bytes left, a write of
    // 16 passes on 10, and the next one fails with ENOSPC.
    if (static_cast<std::int64_t>(count) > disk_left_) count = static_cast<std::size_t>(disk_left_);
  }
  long n = EnvWrapper::writeFile(fd, buf, count);
  // Charges what the target really wrote, which may be less than asked; a failed write costs
  // nothing.
  if (n > 0 && disk_left_ >= 0) disk_left_ -= n;
  return n;
}

int FaultEnv::seekFile(int fd, std::int64_t position) {
  if (trip(Op::kSeek, pathOf(fd))) return -1;
  return EnvWrapper::seekFile(fd, position);
}

int FaultEnv::syncFile(int fd) {
  if (trip(Op::kSync, pathOf(fd))) return -1;
  return EnvWrapper::syncFile(fd);
}

int FaultEnv::startWriteback(int fd, std::int64_t offset, std::int64_t count) {
  if (trip(Op::kWriteback, pathOf(fd))) return -1;
  return EnvWrapper::startWriteback(fd, offset, count);
}

int FaultEnv::reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) {
  if (trip(Op::kReserve, pathOf(fd))) return -1;
  return EnvWrapper::reserveFileSpace(fd, offset, count);
}

int FaultEnv::truncateFile(int fd, std::int64_t size) {
  if (trip(Op::kTruncate, pathOf(fd))) return -1;
  return EnvWrapper::truncateFile(fd, size);
}

int FaultEnv::closeFile(int fd) {
  // The path must be read before its entry is erased, or the filter would have nothing to match.
  std::string path = pathOf(fd);
  fd_paths_.erase(fd);
  int rc = EnvWrapper::closeFile(fd);
  // The descriptor is really closed even when a failure is reported, so a caller must not close it
  // again. Testing last also leaves the injected errno in place.
  if (trip(Op::kClose, path)) return -1;
  return rc;
}

int FaultEnv::statOpenFile(int fd, platform::FileInfo* info) {
  if (trip(Op::kStatOpen, pathOf(fd))) return -1;
  return EnvWrapper::statOpenFile(fd, info);
}

int FaultEnv::statPath(const char* path, platform::FileInfo* info) {
  if (trip(Op::kStatPath, path)) return -1;
  return EnvWrapper::statPath(path, info);
}

int FaultEnv::removeFile(const char* path) {
  if (trip(Op::kRemove, path)) return -1;
  return EnvWrapper::removeFile(path);
}

int FaultEnv::renameFile(const char* from, const char* to) {
  if (trip(Op::kRename, from, to)) return -1;
  return EnvWrapper::renameFile(from, to);
}

int FaultEnv::linkFile(const char* existing, const char* new_name) {
  if (trip(Op::kLink, existing, new_name)) return -1;
  return EnvWrapper::linkFile(existing, new_name);
}

int FaultEnv::syncDirectory(const char* path) {
  if (trip(Op::kSyncDir, path)) return -1;
  return EnvWrapper::syncDirectory(path);
}

int FaultEnv::listDirectory(const char* path, std::vector<std::string>* names) {
  if (trip(Op::kListDir, path)) return -1;
  return EnvWrapper::listDirectory(path, names);
}

int FaultEnv::openForLock(const char* path) {
  if (trip(Op::kOpenForLock, path)) return -1;
  int fd = EnvWrapper::openForLock(path);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

int FaultEnv::openUnnamedFile(const char* dir) {
  if (trip(Op::kOpenUnnamed, dir)) return -1;
  int fd = EnvWrapper::openUnnamedFile(dir);
  // No name exists yet, so the directory stands in for the filter.
  if (fd >= 0) fd_paths_[fd] = dir;
  return fd;
}

int FaultEnv::linkOpenFile(int fd, const char* new_name) {
  if (trip(Op::kLinkOpen, pathOf(fd), new_name)) return -1;
  int rc = EnvWrapper::linkOpenFile(fd, new_name);
  // From here on, faults on this descriptor are matched against its new name instead of the
  // directory.
  if (rc == 0) fd_paths_[fd] = new_name;
  return rc;
}

int FaultEnv::lockFile(int fd) {
  if (trip(Op::kLock, pathOf(fd))) return -1;
  return EnvWrapper::lockFile(fd);
}

int FaultEnv::isTerminal(int fd) { return terminal_ >= 0 ? terminal_ : EnvWrapper::isTerminal(fd); }

int FaultEnv::localTime(std::int64_t ticks, std::tm* out) {
  // There is no path to match, so a fault armed with a non-empty filter never fires here.
  if (trip(Op::kLocalTime, "")) return -1;
  return EnvWrapper::localTime(ticks, out);
}

std::int64_t FaultEnv::currentTime() {
  return fixed_time_ >= 0 ? fixed_time_ : EnvWrapper::currentTime();
}

const char* FaultEnv::getEnvironment(const char* name) {
  // Values set here win, then names marked unset, then the target. The returned pointer lasts only
  // until that variable is set again or unset.
  auto it = environment_.find(name);
  if (it != environment_.end()) return it->second.c_str();
  if (unset_.count(name) != 0) return nullptr;
  return EnvWrapper::getEnvironment(name);
}

}  // namespace testing_support
