// A model of a power loss over a MemoryEnv: it keeps what a disk would hold
// (the bytes of each file as of its last sync, the entries of each directory
// as of its last sync) and, when the power goes, leaves the memory holding
// only that, so that a test can check what the next run finds. A strike
// makes every call on files fail from a chosen call on, which stops a run
// where it stands without ending the test's process.
//
// Invariants (the model's rules):
// 1. A file's bytes reach the disk only by a syncFile of one of its
//    descriptors: a power loss leaves what the file held at its last sync
//    (a file never synced: empty). A write, a close, a started writeback
//    or a rename promises nothing.
// 2. A directory's entries reach the disk only by a syncDirectory of that
//    directory. Each name made (by create or link), removed, or moved by a
//    rename (one change in each directory concerned) is a change of its
//    directory; a rename onto another name of the same file changes nothing.
// 3. The changes not yet synced stay in the order they were made. A power
//    loss keeps a first part of them, of any length from none to all (a file
//    system that journals them in order may keep any such part), and drops
//    the rest; a syncFile does not sync its file's name.
// 4. From the struck call on, every call on files fails with EIO and changes
//    nothing, so that what the model holds is what stood before that call.
//    The clock, the time zone, the environment and the terminal are never
//    struck.
// 5. The calls on files are numbered from 1 after settle, each one whether
//    it succeeds or not; trace names each call and its path.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "tests/support/memoryenv.h"

namespace testing_support {

class CrashEnv : public platform::EnvWrapper {
 public:
  explicit CrashEnv(MemoryEnv* memory) : EnvWrapper(memory), memory_(memory) {}

  // Takes everything the memory holds now as on the disk, clears the strike
  // and starts numbering the calls again.
  void settle();
  // The call numbered n and every later one fail (0: none does).
  void strikeAt(int n) { strike_at_ = n; }
  // Calls on files since settle.
  int calls() const { return static_cast<int>(trace_.size()); }
  // "rename /w/hitcove.db.tmp /w/hitcove.db" for each call since settle.
  const std::vector<std::string>& trace() const { return trace_; }
  // Calls whose directory changes are not synced yet.
  std::size_t unsyncedChanges() const { return pending_.size(); }
  // The process ends without a power loss: its descriptors are closed and
  // the strike is cleared; what was not synced stays as the system holds it.
  void endProcess();
  // The power goes with the changes of the first kept of those calls reaching the disk
  // (at most unsyncedChanges()): the memory holds what the disk holds, every
  // descriptor is gone, and that is settled.
  void losePower(std::size_t kept);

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

 private:
  // One directory entry changed: path names inode now, or no longer exists.
  struct EntryChangeBlock {
    std::string path;
    std::uint64_t inode = 0;
    bool removed = false;
  };
  // The entries one call changed (a rename: two), kept or lost together.
  using Change = std::vector<EntryChangeBlock>;
  // True when the call, numbered now, is struck (errno is then EIO).
  bool struck(const char* what, const std::string& path = "", const std::string& other = "");
  std::string pathOf(int fd) const;
  std::uint64_t inodeOfDescriptor(int fd);
  std::uint64_t inodeOfPath(const char* path);

  MemoryEnv* memory_;
  int strike_at_ = 0;
  std::vector<std::string> trace_;
  std::map<std::string, std::uint64_t> disk_names_;
  std::map<std::uint64_t, std::string> disk_bytes_;
  std::vector<Change> pending_;
  std::map<int, std::string> fd_paths_;
};

}  // namespace testing_support
