// An Env for tests: another Env (the real file system unless one is given),
// except that a chosen call can be made to fail, and a clock and an
// environment that can be fixed.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace testing_support {

enum class Op {
  kOpen,
  kRead,
  kReadAt,  // a read at an offset (pread)
  kWrite,
  kSeek,
  kSync,
  kReserve,
  kTruncate,
  kClose,
  kStatOpen,
  kStatPath,
  kRemove,
  kRename,
  kLink,
  kSyncDir,
  kListDir,
  kOpenForLock,
  kOpenUnnamed,
  kLinkOpen,
  kLock,
  kWriteback,
  kLocalTime,
  kCount
};

class FaultEnv : public platform::EnvWrapper {
 public:
  // Over the real file system.
  FaultEnv();
  // Over target (not owned), e.g. a MemoryEnv.
  explicit FaultEnv(platform::Env* target) : EnvWrapper(target) {}

  // Makes the nth call of op from now on (1 = the next) fail with err; the
  // calls are counted only when their path contains path_filter (the path of
  // the descriptor for the descriptor calls; for rename and link, either
  // path; for an unnamed file, its directory until it is linked). n = 0
  // disarms. Only one fault of each op is armed at a time.
  void failNth(Op op, int n, int err = EIO, std::string path_filter = "");
  // Makes every call of op fail (within the filter) until disarmed.
  void failAlways(Op op, int err = EIO, std::string path_filter = "");
  void disarm(Op op);
  // Calls of op made so far that passed the filter of its fault.
  int calls(Op op) const { return slots_[static_cast<int>(op)].seen; }
  // Writes after this many bytes in total fail with ENOSPC (-1 = no limit).
  void setDiskSpace(std::int64_t bytes) { disk_left_ = bytes; }
  // A fixed clock, in seconds since the epoch; a negative value is the real clock.
  void setTime(std::int64_t ticks) { fixed_time_ = ticks; }
  void setEnvironment(const std::string& name, const char* value);
  // What isTerminal answers for every descriptor: 1 or 0; -1 asks the target.
  void setTerminal(int answer) { terminal_ = answer; }

  int openFile(const char* path, platform::OpenMode mode) override;
  long readFile(int fd, void* buf, std::size_t count) override;
  long readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) override;
  long writeFile(int fd, const void* buf, std::size_t count) override;
  int seekFile(int fd, std::int64_t position) override;
  int syncFile(int fd) override;
  int startWriteback(int fd, std::int64_t offset, std::int64_t count) override;
  int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) override;
  int truncateFile(int fd, std::int64_t size) override;
  int closeFile(int fd) override;
  int statOpenFile(int fd, platform::FileInfo* info) override;
  int statPath(const char* path, platform::FileInfo* info) override;
  int removeFile(const char* path) override;
  int renameFile(const char* from, const char* to) override;
  int linkFile(const char* existing, const char* new_name) override;
  int syncDirectory(const char* path) override;
  int listDirectory(const char* path, std::vector<std::string>* names) override;
  int openForLock(const char* path) override;
  int openUnnamedFile(const char* dir) override;
  int linkOpenFile(int fd, const char* new_name) override;
  int lockFile(int fd) override;
  int isTerminal(int fd) override;
  std::int64_t currentTime() override;
  int localTime(std::int64_t ticks, std::tm* out) override;
  const char* getEnvironment(const char* name) override;

 private:
  struct Slot {
    int countdown = 0;  // fail when it reaches 0 from 1
    bool always = false;
    int err = EIO;
    std::string filter;
    int seen = 0;
  };
  // True when this call must fail (errno is then set).
  bool trip(Op op, const std::string& path, const std::string& other = "");
  std::string pathOf(int fd) const;

  std::array<Slot, static_cast<int>(Op::kCount)> slots_;
  std::map<int, std::string> fd_paths_;
  std::map<std::string, std::string> environment_;
  std::map<std::string, bool> unset_;
  std::int64_t disk_left_ = -1;
  std::int64_t fixed_time_ = -1;
  int terminal_ = -1;
};

// Installs an Env for the lifetime of the object.
class ScopedEnv {
 public:
  explicit ScopedEnv(platform::Env* e) { platform::setEnv(e); }
  ~ScopedEnv() { platform::setEnv(nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

}  // namespace testing_support
