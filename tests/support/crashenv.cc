/*
 * Passes each call on files first through struck, which logs it and may fail it, and then to the
 * wrapped MemoryEnv. Calls that make, move or remove a name also queue the change in pending_.
 * syncFile copies a file's bytes to disk_bytes_, and syncDirectory moves queued changes into
 * disk_names_; losePower rebuilds the memory from these two maps plus the queued changes it is
 * told to keep. Files put straight into the memory need a settle afterwards, or the next losePower
 * drops them.
 */
#include "tests/support/crashenv.h"

#include <cerrno>

namespace testing_support {

namespace {

// "/d/f" gives "/d", and a path without a separator gives "". syncDirectory compares the result as
// text, so a directory passed as "/d/" would match no entry.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.rfind(platform::kPathSeparator);
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

void CrashEnv::settle() {
  disk_names_ = memory_->fileNames();
  disk_bytes_.clear();
  for (const auto& entry : disk_names_) {
    if (const std::string* bytes = memory_->inodeContent(entry.second)) {
      disk_bytes_[entry.second] = *bytes;
    }
  }
  // The names just copied from the memory already include these changes, so keeping them would
  // apply them twice.
  pending_.clear();
  fd_paths_.clear();
  trace_.clear();
  strike_at_ = 0;
}

// The disk maps, pending_ and trace_ stay, so a later losePower can still drop what this process
// left unsynced, and call numbers run on.
void CrashEnv::endProcess() {
  memory_->closeAll();
  fd_paths_.clear();
  strike_at_ = 0;
}

// With f.tmp created and then renamed to f, kept 1 leaves f.tmp beside the old f, and kept 2
// leaves only f, naming the new inode. A kept beyond the queue's length keeps all of it.
void CrashEnv::losePower(std::size_t kept) {
  std::map<std::string, std::uint64_t> names = disk_names_;
  for (std::size_t i = 0; i < kept && i < pending_.size(); ++i) {
    for (const EntryChangeBlock& e : pending_[i]) {
      if (e.removed) {
        names.erase(e.path);
      } else {
        names[e.path] = e.inode;
      }
    }
  }
  memory_->replaceFiles(names, disk_bytes_);
  settle();
}

// The call is logged before the test, so calls() already counts it: after strikeAt(2) the first
// call gives 1 < 2 and passes, the second gives 2 and fails, as do later ones because the count
// only grows.
bool CrashEnv::struck(const char* what, const std::string& path, const std::string& other) {
  std::string line = what;
  if (!path.empty()) line += " " + path;
  if (!other.empty()) line += " " + other;
  trace_.push_back(std::move(line));
  if (strike_at_ <= 0 || calls() < strike_at_) return false;
  errno = EIO;
  return true;
}

std::string CrashEnv::pathOf(int fd) const {
  auto it = fd_paths_.find(fd);
  return it != fd_paths_.end() ? it->second : std::string();
}

// Asks memory_ directly, since going through statOpenFile here would add a call to the trace and
// could be struck. 0 means no inode was found.
std::uint64_t CrashEnv::inodeOfDescriptor(int fd) {
  platform::FileInfo info;
  return memory_->statOpenFile(fd, &info) == 0 ? info.inode : 0;
}

std::uint64_t CrashEnv::inodeOfPath(const char* path) {
  platform::FileInfo info;
  return memory_->statPath(path, &info) == 0 ? info.inode : 0;
}

int CrashEnv::openFile(const char* path, platform::OpenMode mode) {
  if (struck("open", path)) return -1;
  int fd = EnvWrapper::openFile(path, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  if (fd >= 0 && platform::createsFile(mode)) {
    pending_.push_back({{path, inodeOfDescriptor(fd), false}});
  }
  return fd;
}

long CrashEnv::readFile(int fd, void* buf, std::size_t count) {
  if (struck("read", pathOf(fd))) return -1;
  return EnvWrapper::readFile(fd, buf, count);
}

long CrashEnv::readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) {
  if (struck("pread", pathOf(fd))) return -1;
  return EnvWrapper::readFileAt(fd, buf, count, offset);
}

long CrashEnv::writeFile(int fd, const void* buf, std::size_t count) {
  if (struck("write", pathOf(fd))) return -1;
  return EnvWrapper::writeFile(fd, buf, count);
}

int CrashEnv::seekFile(int fd, std::int64_t position) {
  if (struck("seek", pathOf(fd))) return -1;
  return EnvWrapper::seekFile(fd, position);
}

// The whole content is copied under the inode, not the path, so synced bytes stay with the file
// through a later rename.
int CrashEnv::syncFile(int fd) {
  if (struck("sync", pathOf(fd))) return -1;
  int rc = EnvWrapper::syncFile(fd);
  std::uint64_t inode = inodeOfDescriptor(fd);
  const std::string* bytes = memory_->inodeContent(inode);
  if (rc == 0 && bytes != nullptr) disk_bytes_[inode] = *bytes;
  return rc;
}

int CrashEnv::startWriteback(int fd, std::int64_t offset, std::int64_t count) {
  if (struck("writeback", pathOf(fd))) return -1;
  return EnvWrapper::startWriteback(fd, offset, count);
}

int CrashEnv::reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) {
  if (struck("reserve", pathOf(fd))) return -1;
  return EnvWrapper::reserveFileSpace(fd, offset, count);
}

int CrashEnv::truncateFile(int fd, std::int64_t size) {
  if (struck("truncate", pathOf(fd))) return -1;
  return EnvWrapper::truncateFile(fd, size);
}

int CrashEnv::closeFile(int fd) {
  if (struck("close", pathOf(fd))) return -1;
  fd_paths_.erase(fd);
  return EnvWrapper::closeFile(fd);
}

int CrashEnv::statOpenFile(int fd, platform::FileInfo* info) {
  if (struck("fstat", pathOf(fd))) return -1;
  return EnvWrapper::statOpenFile(fd, info);
}

int CrashEnv::statPath(const char* path, platform::FileInfo* info) {
  if (struck("stat", path)) return -1;
  return EnvWrapper::statPath(path, info);
}

int CrashEnv::removeFile(const char* path) {
  if (struck("remove", path)) return -1;
  int rc = EnvWrapper::removeFile(path);
  if (rc == 0) pending_.push_back({{path, 0, true}});
  return rc;
}

int CrashEnv::renameFile(const char* from, const char* to) {
  if (struck("rename", from, to)) return -1;
  // Both inodes are looked up before the rename, because afterwards from no longer names the file.
  const std::uint64_t inode = inodeOfPath(from);
  const bool same_file = inode != 0 && inode == inodeOfPath(to);
  int rc = EnvWrapper::renameFile(from, to);
  // Both entries form one change, so losePower cannot keep the removal without the new name.
  if (rc == 0 && !same_file) pending_.push_back({{from, 0, true}, {to, inode, false}});
  return rc;
}

int CrashEnv::linkFile(const char* existing, const char* new_name) {
  if (struck("link", existing, new_name)) return -1;
  int rc = EnvWrapper::linkFile(existing, new_name);
  if (rc == 0) pending_.push_back({{new_name, inodeOfPath(new_name), false}});
  return rc;
}

int CrashEnv::syncDirectory(const char* path) {
  if (struck("syncdir", path)) return -1;
  int rc = EnvWrapper::syncDirectory(path);
  if (rc != 0) return rc;
  const std::string dir = path;
  std::vector<Change> left;
  // Changes are applied oldest first, so the last one to a name wins. For a rename from /a to /b,
  // syncing /a applies only the removal; the new name stays queued, in its old place in the order.
  for (Change& c : pending_) {
    Change rest;
    for (EntryChangeBlock& e : c) {
      if (parentOf(e.path) != dir) {
        rest.push_back(std::move(e));
      } else if (e.removed) {
        disk_names_.erase(e.path);
      } else {
        disk_names_[e.path] = e.inode;
      }
    }
    if (!rest.empty()) left.push_back(std::move(rest));
  }
  pending_ = std::move(left);
  return 0;
}

int CrashEnv::listDirectory(const char* path, std::vector<std::string>* names) {
  if (struck("list", path)) return -1;
  return EnvWrapper::listDirectory(path, names);
}

int CrashEnv::openForLock(const char* path) {
  if (struck("openlock", path)) return -1;
  int fd = EnvWrapper::openForLock(path);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

// Nothing is queued, as no directory entry exists until linkOpenFile; until then the trace shows
// the directory for this descriptor.
int CrashEnv::openUnnamedFile(const char* dir) {
  if (struck("openunnamed", dir)) return -1;
  int fd = EnvWrapper::openUnnamedFile(dir);
  if (fd >= 0) fd_paths_[fd] = dir;
  return fd;
}

int CrashEnv::linkOpenFile(int fd, const char* new_name) {
  if (struck("linkopen", new_name)) return -1;
  int rc = EnvWrapper::linkOpenFile(fd, new_name);
  if (rc == 0) {
    pending_.push_back({{new_name, inodeOfDescriptor(fd), false}});
    fd_paths_[fd] = new_name;
  }
  return rc;
}

int CrashEnv::lockFile(int fd) {
  if (struck("lock", pathOf(fd))) return -1;
  return EnvWrapper::lockFile(fd);
}

}  // namespace testing_support
