// A file system in memory for the fuzz targets: files are byte strings kept by
// path, so every input is served without touching the disk, and a target can
// read back what the program wrote.
//
// Invariants:
// 1. A descriptor names one open file and its own position; reads past the
//    end give 0, never bytes from outside the file.
// 2. The clock is fixed and the environment empty unless a target sets them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"

namespace fuzzing {

class MemoryEnv : public platform::Env {
 public:
  void putFile(const std::string& path, std::string content) { files_[path] = std::move(content); }
  // The file's content; empty when there is none.
  const std::string& fileContent(const std::string& path) const;
  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  void clear();
  void setTime(std::int64_t ticks) { now_ = ticks; }
  // Open descriptors; a target checks that none is left open.
  std::size_t openCount() const { return open_.size(); }

  int openFile(const char* path, platform::OpenMode mode) override;
  long readFile(int fd, void* buf, std::size_t count) override;
  long writeFile(int fd, const void* buf, std::size_t count) override;
  int seekFile(int fd, std::int64_t position) override;
  int syncFile(int fd) override;
  // Space is not reserved in memory: this fails (EOPNOTSUPP), as on a file
  // system that cannot.
  int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) override;
  int truncateFile(int fd, std::int64_t size) override;
  int closeFile(int fd) override;
  int statOpenFile(int fd, platform::FileInfo* info) override;
  int statPath(const char* path, platform::FileInfo* info) override;
  int removeFile(const char* path) override;
  int renameFile(const char* from, const char* to) override;
  int linkFile(const char* existing, const char* new_name) override;
  int syncDirectory(const char* path) override;
  // No target takes the run lock: these fail (ENOSYS).
  int listDirectory(const char* path, std::vector<std::string>* names) override;
  int openForLock(const char* path) override;
  int openUnnamedFile(const char* dir) override;
  int linkOpenFile(int fd, const char* new_name) override;
  int lockFile(int fd) override;
  int processId() override { return 1; }
  std::int64_t currentTime() override { return now_; }
  const char* getEnvironment(const char*) override { return nullptr; }

 private:
  struct OpenFileBlock {
    std::string path;
    std::int64_t position = 0;
    bool writable = false;
  };
  OpenFileBlock* lookup(int fd);
  void describe(const std::string& path, platform::FileInfo* info) const;

  std::map<std::string, std::string> files_;
  std::map<int, OpenFileBlock> open_;
  int next_fd_ = 3;
  std::int64_t now_ = 1798200000;  // 2026-12-25 12:00:00 UTC
};

}  // namespace fuzzing
