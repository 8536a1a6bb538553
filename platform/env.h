// The platform seam: every call that the program makes into the operating
// system for files, the clock and the environment goes through the Env in
// force. The default Env calls POSIX directly; a test installs its own Env
// (usually an EnvWrapper that overrides a few calls) to fix the clock, to make
// a chosen file-system operation fail or to keep the files in memory, and
// removes it afterwards.
//
// Invariants:
// 1. Nothing outside platform/ calls open, read, write, lseek, fsync,
//    pread, sync_file_range, close, fallocate, ftruncate, stat, unlink, rename, link,
//    flock, readdir, isatty, getpid, geteuid, getpwuid_r, getgrgid_r, time,
//    localtime_r or getenv, and nothing in platform/ calls them but PosixEnv.
// 2. Every call reports failure by a negative result and leaves errno set as
//    the operating system did (or as the injecting test chose).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "common/status.h"

namespace platform {

class TempFileWriter;

// The separator placed between a directory and a file name.
constexpr char kPathSeparator = '/';

struct FileInfo {
  std::int64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool is_regular = false;
  std::uint32_t mode = 0;     // the file's type and permission bits (st_mode)
  std::uint32_t owner = 0;    // the owner's user id
  std::uint32_t group = 0;    // the group's id
  std::int64_t mtime_ns = 0;  // last modification, nanoseconds since 1970
};

// Open modes of Env::openFile.
enum OpenMode : int {
  OPEN_READ = 0,        // existing file, read only
  OPEN_CREATE_NEW = 1,  // new file, write only; fails when the name exists
  // Existing file, read only, without waiting: a log lives in a directory
  // that the web server's user writes, and a named pipe put in its place
  // must not block the run. The caller checks what it opened.
  OPEN_READ_NONBLOCK = 2,
  // New file, write only, readable and writable by its owner alone
  // whatever the umask; fails when the name exists. For a file that holds
  // what others may not read.
  OPEN_CREATE_PRIVATE = 3
};

// Whether an open mode makes a new file.
inline bool createsFile(OpenMode mode) {
  return mode == OPEN_CREATE_NEW || mode == OPEN_CREATE_PRIVATE;
}

class Env {
 public:
  virtual ~Env() = default;

  // Returns a descriptor (0 or more) or -1.
  virtual int openFile(const char* path, OpenMode mode) = 0;
  // Returns the number of bytes read (0 at the end of the file) or -1.
  virtual long readFile(int fd, void* buf, std::size_t count) = 0;
  // Reads up to count bytes at offset without moving the descriptor's
  // position (pread). Returns the number of bytes read (0 past the end) or
  // -1.
  virtual long readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) = 0;
  // Returns the number of bytes written (possibly fewer than count) or -1.
  virtual long writeFile(int fd, const void* buf, std::size_t count) = 0;
  // Moves to an absolute byte position. Returns 0 or -1.
  virtual int seekFile(int fd, std::int64_t position) = 0;
  // Flushes the file's data to the disk. Returns 0 or -1.
  virtual int syncFile(int fd) = 0;
  // Starts writing count bytes of the file from offset on to the disk and
  // returns without waiting for them; only syncFile promises that they are
  // there. Returns 0 or -1 (EOPNOTSUPP where the system cannot).
  virtual int startWriteback(int fd, std::int64_t offset, std::int64_t count) = 0;
  // Takes the disk space of count bytes from offset on for the file without
  // changing its size, so that the writes that fill it find their blocks
  // already there. Returns 0 or -1 (EOPNOTSUPP where the file system cannot;
  // ENOSPC may leave part of the range taken).
  virtual int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) = 0;
  // Sets the file's size; space taken beyond it is given back, also when the
  // size stays the same. Returns 0 or -1.
  virtual int truncateFile(int fd, std::int64_t size) = 0;
  // Returns 0 or -1; the descriptor is released in either case.
  virtual int closeFile(int fd) = 0;
  // Status of an open file. Returns 0 or -1.
  virtual int statOpenFile(int fd, FileInfo* info) = 0;

  // Status of a path, following links. Returns 0 or -1 (errno ENOENT when
  // there is no such file).
  virtual int statPath(const char* path, FileInfo* info) = 0;
  virtual int removeFile(const char* path) = 0;
  virtual int renameFile(const char* from, const char* to) = 0;
  virtual int linkFile(const char* existing, const char* new_name) = 0;
  // Flushes a directory's entries to the disk. Returns 0 or -1.
  virtual int syncDirectory(const char* path) = 0;
  // The names in a directory, without "." and "..". Returns 0 or -1.
  virtual int listDirectory(const char* path, std::vector<std::string>* names) = 0;

  // Opens an existing file only to lock it: read only, without waiting (a
  // named pipe in its place must not block the run) and without following a
  // symbolic link. Returns a descriptor or -1.
  virtual int openForLock(const char* path) = 0;
  // Creates a file without a name in the directory dir, write only, with the
  // mode of a new file. Returns a descriptor, or -1 (EOPNOTSUPP, EISDIR or
  // EINVAL where the file system cannot make one).
  virtual int openUnnamedFile(const char* dir) = 0;
  // Gives the file open on fd the name new_name; fails (EEXIST) when the name
  // exists. Returns 0 or -1.
  virtual int linkOpenFile(int fd, const char* new_name) = 0;
  // Takes an exclusive advisory lock (flock) of the open file without
  // waiting; the system drops it when every descriptor of that opening is
  // closed, however the process ends. Returns 0 or -1 (EWOULDBLOCK while
  // another opening of the file holds it).
  virtual int lockFile(int fd) = 0;
  // 1 when the descriptor is a terminal, else 0.
  virtual int isTerminal(int fd) = 0;
  // The id of this process.
  virtual int processId() = 0;
  // The user id this process acts as (its effective user).
  virtual std::uint32_t effectiveUserId() = 0;
  // The name of the user or group with that id into *name, for a message
  // that tells the owner whom to ask. Returns 0, or -1 when the system
  // knows no name for it (*name is then empty).
  virtual int userName(std::uint32_t uid, std::string* name) = 0;
  virtual int groupName(std::uint32_t gid, std::string* name) = 0;

  // Seconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t currentTime() = 0;
  // The date and time in the local time zone of ticks seconds since 1970.
  // Returns 0, or -1 when it cannot be had.
  virtual int localTime(std::int64_t ticks, std::tm* out) = 0;
  // The value of an environment variable, or null when it is not defined.
  virtual const char* getEnvironment(const char* name) = 0;
};

// An Env that hands every call to another one, its target: a test Env
// derives from it and overrides only the calls it changes, over the real
// system or over a file system in memory.
class EnvWrapper : public Env {
 public:
  // target is not owned and outlives the wrapper.
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  int openFile(const char* path, OpenMode mode) override { return target_->openFile(path, mode); }
  long readFile(int fd, void* buf, std::size_t count) override {
    return target_->readFile(fd, buf, count);
  }
  long readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) override {
    return target_->readFileAt(fd, buf, count, offset);
  }
  long writeFile(int fd, const void* buf, std::size_t count) override {
    return target_->writeFile(fd, buf, count);
  }
  int seekFile(int fd, std::int64_t position) override { return target_->seekFile(fd, position); }
  int syncFile(int fd) override { return target_->syncFile(fd); }
  int startWriteback(int fd, std::int64_t offset, std::int64_t count) override {
    return target_->startWriteback(fd, offset, count);
  }
  int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) override {
    return target_->reserveFileSpace(fd, offset, count);
  }
  int truncateFile(int fd, std::int64_t size) override { return target_->truncateFile(fd, size); }
  int closeFile(int fd) override { return target_->closeFile(fd); }
  int statOpenFile(int fd, FileInfo* info) override { return target_->statOpenFile(fd, info); }
  int statPath(const char* path, FileInfo* info) override { return target_->statPath(path, info); }
  int removeFile(const char* path) override { return target_->removeFile(path); }
  int renameFile(const char* from, const char* to) override {
    return target_->renameFile(from, to);
  }
  int linkFile(const char* existing, const char* new_name) override {
    return target_->linkFile(existing, new_name);
  }
  int syncDirectory(const char* path) override { return target_->syncDirectory(path); }
  int listDirectory(const char* path, std::vector<std::string>* names) override {
    return target_->listDirectory(path, names);
  }
  int openForLock(const char* path) override { return target_->openForLock(path); }
  int openUnnamedFile(const char* dir) override { return target_->openUnnamedFile(dir); }
  int linkOpenFile(int fd, const char* new_name) override {
    return target_->linkOpenFile(fd, new_name);
  }
  int lockFile(int fd) override { return target_->lockFile(fd); }
  int isTerminal(int fd) override { return target_->isTerminal(fd); }
  int processId() override { return target_->processId(); }
  std::uint32_t effectiveUserId() override { return target_->effectiveUserId(); }
  int userName(std::uint32_t uid, std::string* name) override {
    return target_->userName(uid, name);
  }
  int groupName(std::uint32_t gid, std::string* name) override {
    return target_->groupName(gid, name);
  }
  std::int64_t currentTime() override { return target_->currentTime(); }
  int localTime(std::int64_t ticks, std::tm* out) override {
    return target_->localTime(ticks, out);
  }
  const char* getEnvironment(const char* name) override { return target_->getEnvironment(name); }

 private:
  Env* target_;
};

// The real operating system.
class PosixEnv : public Env {
 public:
  int openFile(const char* path, OpenMode mode) override;
  long readFile(int fd, void* buf, std::size_t count) override;
  long readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) override;
  long writeFile(int fd, const void* buf, std::size_t count) override;
  int seekFile(int fd, std::int64_t position) override;
  int syncFile(int fd) override;
  int startWriteback(int fd, std::int64_t offset, std::int64_t count) override;
  int reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) override;
  int truncateFile(int fd, std::int64_t size) override;
  int closeFile(int fd) override;
  int statOpenFile(int fd, FileInfo* info) override;
  int statPath(const char* path, FileInfo* info) override;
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
  int processId() override;
  std::uint32_t effectiveUserId() override;
  int userName(std::uint32_t uid, std::string* name) override;
  int groupName(std::uint32_t gid, std::string* name) override;
  std::int64_t currentTime() override;
  int localTime(std::int64_t ticks, std::tm* out) override;
  const char* getEnvironment(const char* name) override;
};

// The Env in force; the PosixEnv until a test sets another.
Env& env();
// Installs an Env (not owned); null restores the PosixEnv.
void setEnv(Env* replacement);

// Joins dir, the separator and name into out (out_size bytes). Returns 0, or
// -1 when the result would not fit (out is then empty): a cut path would name
// another file.
int joinPath(char* out, std::size_t out_size, const char* dir, const char* name);

// 1 when the path names an existing file (a link is followed), else 0.
int fileExists(const char* path);

// What a file that is not a regular file is, for a message: "a directory",
// "a named pipe", "a device", "a socket", or "not a regular file".
const char* describeFileKind(const FileInfo& info);

// Opens an existing file for reading, the way every file the program reads
// is opened: without waiting, and handed out only when the open descriptor
// is a regular file. A named pipe, a device or a directory put in place of
// the configuration, the database or a fragment (by anyone who may write
// its directory, or by mistake) must neither hold the run, and its lock,
// for good nor be read as that file. Returns a descriptor, or -1 with *why
// the cause: not found when there is no such file, the system's reason when
// it cannot be opened, else "path: is a named pipe, not a regular file".
int openRegularFile(const char* path, Status* why);

// A name under which the file open on fd can be opened again, for a library
// that opens files by name itself: the descriptor's entry in /proc, which
// names the very file that is open, whatever the path holds by then.
std::string descriptorPath(int fd);

// Copies the file src to dst: the copy is written to a temporary file beside
// dst and renamed over dst when complete, so a reader of dst sees the old or
// the new file and never a part. The copy gets the mode of a newly created
// file (0666 less the umask). Ok, or the cause, with dst untouched and no
// temporary file left.
Status copyFile(const char* src, const char* dst);
// The first half of copyFile: the complete copy of src in the finished
// temporary file of out, beside dst, for the caller to commit(dst) when it
// chooses, so that several files can be published one right after another.
// Ok, or the cause (out then holds no temporary file).
Status prepareCopy(const char* src, const char* dst, TempFileWriter* out);

}  // namespace platform
