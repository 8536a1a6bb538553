// A file system in memory for the unit tests and the fuzz targets: files are
// byte strings kept by inode and named by path, so every input is served
// without touching the disk, and a test can read back what the program wrote.
// Directories, hard links, files without a name, and flocks behave as the
// program relies on them behaving on Linux.
//
// Invariants:
// 1. A descriptor names one open file and its own position; reads past the
//    end give 0, never bytes from outside the file. A file stays readable
//    and writable through its descriptors after its names are gone.
// 2. Names that are links of one file share its bytes and its inode; a
//    rename of one name onto another name of the same file does nothing.
// 3. One descriptor at a time holds a file's flock; closing it (or
//    closeAll, the end of the process) lets the flock go.
// 4. The clock is fixed, the time zone UTC, standard output no terminal and
//    the environment empty unless a test sets them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"

namespace testing_support {

class MemoryEnv : public platform::Env {
 public:
  // A new file at path (a file already of that name loses the name, as under
  // a rename over it).
  void putFile(const std::string& path, std::string content);
  // Appends to the file at path, which is made when missing.
  void appendFile(const std::string& path, const std::string& content);
  // New bytes for the file at path, which stays the same file (as a
  // truncation and writes leave it); made when missing.
  void rewriteFile(const std::string& path, std::string content);
  // The file's content; empty when there is none.
  const std::string& fileContent(const std::string& path) const;
  bool hasFile(const std::string& path) const { return files_.count(path) != 0; }
  // A directory of that path; a file may also be made in a path that has
  // none, and its parent then lists it.
  void makeDirectory(const std::string& path) { directories_.insert(path); }
  void clear();
  void setTime(std::int64_t ticks) { now_ = ticks; }
  // null unsets the variable.
  void setEnvironment(const std::string& name, const char* value);
  // Without links, linkFile and linkOpenFile fail (EPERM) and no file can be
  // made without a name (EOPNOTSUPP), as on a file system that has neither.
  void setLinks(bool supported) { links_ = supported; }
  // What isTerminal answers for every descriptor (1 or 0).
  void setTerminal(int answer) { terminal_ = answer; }
  // Open descriptors; a target checks that none is left open.
  std::size_t openCount() const { return open_.size(); }
  // The process ended: every descriptor is closed and its flock let go.
  void closeAll();

  // For a model of what reaches the disk: every name with its file's inode,
  // and the bytes of a file by its inode (a named one or one still open),
  // null when there is none.
  std::map<std::string, std::uint64_t> fileNames() const;
  const std::string* inodeContent(std::uint64_t inode) const;
  // Replaces every file by the given names, each naming the inode whose
  // bytes contents holds (none: empty), and closes every descriptor.
  void replaceFiles(const std::map<std::string, std::uint64_t>& names,
                    const std::map<std::uint64_t, std::string>& contents);

  int openFile(const char* path, platform::OpenMode mode) override;
  long readFile(int fd, void* buf, std::size_t count) override;
  long readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) override;
  long writeFile(int fd, const void* buf, std::size_t count) override;
  int seekFile(int fd, std::int64_t position) override;
  int syncFile(int fd) override;
  // Nothing to start in memory; 0 for an open descriptor.
  int startWriteback(int fd, std::int64_t offset, std::int64_t count) override;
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
  int listDirectory(const char* path, std::vector<std::string>* names) override;
  int openForLock(const char* path) override;
  int openUnnamedFile(const char* dir) override;
  int linkOpenFile(int fd, const char* new_name) override;
  int lockFile(int fd) override;
  int isTerminal(int) override { return terminal_; }
  int processId() override { return 1; }
  // Every file belongs to user 0 and group 0, which have no names here.
  std::uint32_t effectiveUserId() override { return 0; }
  int userName(std::uint32_t, std::string* name) override;
  int groupName(std::uint32_t, std::string* name) override;
  std::int64_t currentTime() override { return now_; }
  // The time zone is UTC.
  int localTime(std::int64_t ticks, std::tm* out) override;
  const char* getEnvironment(const char* name) override;

 private:
  struct NodeBlock {
    std::uint64_t inode = 0;
    std::string data;
    std::int64_t mtime_ns = 0;
    int lock_holder = -1;  // the descriptor that holds the flock
  };
  using Node = std::shared_ptr<NodeBlock>;
  struct OpenFileBlock {
    Node node;
    std::string path;
    std::int64_t position = 0;
    bool writable = false;
  };
  OpenFileBlock* lookup(int fd);
  OpenFileBlock* lookupWritable(int fd);
  Node makeNode(std::string content);
  bool isDirectory(const std::string& path) const;
  int openDescriptor(Node node, const std::string& path, bool writable);
  void describe(const NodeBlock& node, platform::FileInfo* info) const;
  void touch(NodeBlock* node) const { node->mtime_ns = now_ * 1000000000; }

  std::map<std::string, Node> files_;
  std::set<std::string> directories_;
  std::map<int, OpenFileBlock> open_;
  std::map<std::string, std::string> environment_;
  int next_fd_ = 3;
  std::uint64_t next_inode_ = 2;
  bool links_ = true;
  int terminal_ = 0;
  std::int64_t now_ = 1798200000;  // 2026-12-25 12:00:00 UTC
};

}  // namespace testing_support
