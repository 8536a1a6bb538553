/*
 * Implements the system calls behind Env and the file helpers built on them. PosixEnv turns each
 * operation into a POSIX call and brings its result to the interface's convention, while the free
 * functions reach the system through env(), so an installed replacement governs them as well. The
 * one piece of shared state is the pointer to that replacement. A copy runs from openRegularFile
 * through the TempFileWriter's create, appendRead and finish to a separate commit, and only the
 * commit publishes it under the destination's name.
 */
#include "platform/env.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/filewriter.h"

namespace platform {

namespace {

// Built on the first call, so it is ready even when another file's static initializer needs it.
PosixEnv& posixEnv() {
  static PosixEnv instance;
  return instance;
}

// Null stands for the PosixEnv. The pointer has no lock, so setEnv must not run while another
// thread may call env().
Env* current_env = nullptr;

// Shared by the path and descriptor variants, so device and inode from either can be compared. The
// mode keeps the type bits, which describeFileKind needs.
void fillInfo(const struct stat& st, FileInfo* info) {
  info->size = static_cast<std::int64_t>(st.st_size);
  info->device = static_cast<std::uint64_t>(st.st_dev);
  info->inode = static_cast<std::uint64_t>(st.st_ino);
  info->is_regular = S_ISREG(st.st_mode);
  info->mode = static_cast<std::uint32_t>(st.st_mode);
  info->owner = static_cast<std::uint32_t>(st.st_uid);
  info->group = static_cast<std::uint32_t>(st.st_gid);
  // The seconds are widened before the multiplication, so a narrow time_t cannot overflow: 2
  // seconds and 5 nanoseconds give 2000000005.
  info->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

int PosixEnv::openFile(const char* path, OpenMode mode) {
  int fd;
  do {
    // O_EXCL makes the call fail on an existing name, a symbolic link included, instead of opening
    // what is there. O_CLOEXEC, here and below, keeps the descriptor from programs started with
    // exec.
    if (mode == OPEN_CREATE_NEW) {
      fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } else if (mode == OPEN_CREATE_PRIVATE) {
      fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } else if (mode == OPEN_READ_NONBLOCK) {
      fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
      fd = ::open(path, O_RDONLY | O_CLOEXEC);
    }
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Repeats only a read that a signal interrupted before any byte arrived. A short count goes back
// to the caller as it is and does not mean the end of the file; only 0 does.
long PosixEnv::readFile(int fd, void* buf, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long PosixEnv::readFileAt(int fd, void* buf, std::size_t count, std::int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buf, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

// A partial write is not completed here: the caller has to continue with the remaining bytes.
long PosixEnv::writeFile(int fd, const void* buf, std::size_t count) {
  ssize_t n;
  do {
    n = ::write(fd, buf, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

int PosixEnv::seekFile(int fd, std::int64_t position) {
  // lseek returns the new offset, which may not fit an int, so only its sign is used.
  return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) < 0 ? -1 : 0;
}

int PosixEnv::syncFile(int fd) { return ::fsync(fd) == 0 ? 0 : -1; }

int PosixEnv::startWriteback(int fd, std::int64_t offset, std::int64_t count) {
#ifdef SYNC_FILE_RANGE_WRITE
  // Without the two WAIT flags the call does not wait for the pages to be written, and it never
  // flushes the file's metadata.
  return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(count),
                           SYNC_FILE_RANGE_WRITE) == 0
             ? 0
             : -1;
#else
  (void)fd;
  (void)offset;
  (void)count;
  // No system call ran on this branch, so errno is set by hand to keep the rule that a failure
  // leaves its reason there.
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int PosixEnv::reserveFileSpace(int fd, std::int64_t offset, std::int64_t count) {
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
  int rc;
  do {
    rc =
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
#else
  (void)fd;
  (void)offset;
  (void)count;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int PosixEnv::truncateFile(int fd, std::int64_t size) {
  int rc;
  do {
    rc = ::ftruncate(fd, static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
}

// Not repeated on EINTR: Linux has released the number by then, and a second close could hit a
// descriptor that another thread has just been given.
int PosixEnv::closeFile(int fd) { return ::close(fd) == 0 ? 0 : -1; }

int PosixEnv::statOpenFile(int fd, FileInfo* info) {
  struct stat st {};
  // On failure *info keeps its former values, so callers must test the result before they use it.
  if (::fstat(fd, &st) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PosixEnv::statPath(const char* path, FileInfo* info) {
  struct stat st {};
  if (::stat(path, &st) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PosixEnv::removeFile(const char* path) { return ::unlink(path) == 0 ? 0 : -1; }

// An existing target is replaced in one step, whereas linkFile fails when the new name exists.
int PosixEnv::renameFile(const char* from, const char* to) {
  return ::rename(from, to) == 0 ? 0 : -1;
}

int PosixEnv::linkFile(const char* existing, const char* new_name) {
  return ::link(existing, new_name) == 0 ? 0 : -1;
}

// Syncing a file does not by itself make its name durable; after a create or a rename the
// directory has to be flushed too.
int PosixEnv::syncDirectory(const char* path) {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  int rc = ::fsync(fd);
  ::close(fd);
  return rc == 0 ? 0 : -1;
}

int PosixEnv::listDirectory(const char* path, std::vector<std::string>* names) {
  DIR* dir = ::opendir(path);
  if (dir == nullptr) return -1;
  // Cleared only once the directory is open, so a failed open leaves the caller's list as it was.
  // The names come in the directory's own order, not sorted.
  names->clear();
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names->emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  return 0;
}

int PosixEnv::openForLock(const char* path) {
  int fd;
  do {
    // With O_NOFOLLOW a symbolic link as the last component fails with ELOOP, so the lock cannot
    // land on a file elsewhere.
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int PosixEnv::openUnnamedFile(const char* dir) {
  int fd;
  do {
    // The file disappears when its last descriptor closes unless linkOpenFile names it first.
    // O_EXCL is left out because with O_TMPFILE it would forbid that link.
    fd = ::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int PosixEnv::linkOpenFile(int fd, const char* new_name) {
  // linkat with AT_EMPTY_PATH needs a privilege; the descriptor's entry in
  // /proc followed as a link does not.
  char name[32];
  // The prefix has 14 characters and an int at most 11, so with the terminator 26 of the 32 bytes
  // are enough.
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, name, AT_FDCWD, new_name, AT_SYMLINK_FOLLOW) == 0 ? 0 : -1;
}

int PosixEnv::lockFile(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
}

int PosixEnv::isTerminal(int fd) { return ::isatty(fd) != 0 ? 1 : 0; }

int PosixEnv::processId() { return static_cast<int>(::getpid()); }

std::uint32_t PosixEnv::effectiveUserId() { return static_cast<std::uint32_t>(::geteuid()); }

namespace {

// Calls lookup(buffer, size, &found) with a buffer that grows while the
// system says it is too small (ERANGE); the entry, or null when there is
// none.
template <typename Entry, typename Lookup>
Entry* lookUpEntry(Entry* entry, std::vector<char>* buffer, Lookup lookup) {
  // The strings of the entry found point into *buffer, so the caller owns it and must copy what it
  // needs before the buffer goes away.
  buffer->resize(1024);
  for (;;) {
    Entry* found = nullptr;
    int rc = lookup(entry, buffer->data(), buffer->size(), &found);
    // The size doubles from 1024 up to 1048576 bytes; ERANGE at that last size ends the search as
    // if there were no entry. Pointer and size are fetched anew in each round because resize may
    // move the storage.
    if (rc == ERANGE && buffer->size() < (1u << 20)) {
      buffer->resize(buffer->size() * 2);
      continue;
    }
    // The lookup can return 0 and still leave found null, which is how the system says that the id
    // is unknown.
    return rc == 0 ? found : nullptr;
  }
}

}  // namespace

int PosixEnv::userName(std::uint32_t uid, std::string* name) {
  name->clear();
  struct passwd entry {};
  std::vector<char> buffer;
  struct passwd* found =
      lookUpEntry(&entry, &buffer, [uid](passwd* e, char* buf, std::size_t size, passwd** out) {
        return ::getpwuid_r(static_cast<uid_t>(uid), e, buf, size, out);
      });
  if (found == nullptr || found->pw_name == nullptr) return -1;
  // Copied while buffer is alive, since pw_name points into it.
  name->assign(found->pw_name);
  return 0;
}

int PosixEnv::groupName(std::uint32_t gid, std::string* name) {
  name->clear();
  struct group entry {};
  std::vector<char> buffer;
  struct group* found =
      lookUpEntry(&entry, &buffer, [gid](group* e, char* buf, std::size_t size, group** out) {
        return ::getgrgid_r(static_cast<gid_t>(gid), e, buf, size, out);
      });
  if (found == nullptr || found->gr_name == nullptr) return -1;
  name->assign(found->gr_name);
  return 0;
}

std::int64_t PosixEnv::currentTime() { return static_cast<std::int64_t>(::time(nullptr)); }

int PosixEnv::localTime(std::int64_t ticks, std::tm* out) {
  auto t = static_cast<std::time_t>(ticks);
  return ::localtime_r(&t, out) != nullptr ? 0 : -1;
}

// The string belongs to the process environment, so a later change of that variable may invalidate
// the pointer.
const char* PosixEnv::getEnvironment(const char* name) { return ::getenv(name); }

// Looked up at each call, so a reference kept across setEnv would still lead to the former Env.
Env& env() { return current_env != nullptr ? *current_env : posixEnv(); }

void setEnv(Env* replacement) { current_env = replacement; }

int joinPath(char* out, std::size_t out_size, const char* dir, const char* name) {
  std::size_t dlen = std::strlen(dir);
  std::size_t nlen = std::strlen(name);
  // Counts the separator and the terminator: "/a" and "b" need 2 + 1 + 1 + 1 = 5 bytes, so a
  // buffer of 4 is refused. A dir that already ends in a slash gets a second one.
  if (dlen + 1 + nlen + 1 > out_size) {
    if (out_size > 0) out[0] = '\0';
    return -1;
  }
  std::memcpy(out, dir, dlen);
  out[dlen] = kPathSeparator;
  // The extra byte copies the name's terminator, which ends the joined path.
  std::memcpy(out + dlen + 1, name, nlen + 1);
  return 0;
}

int fileExists(const char* path) {
  FileInfo info;
  // A failed stat for a reason other than absence, such as a directory that may not be searched,
  // also gives 0.
  return env().statPath(path, &info) == 0 ? 1 : 0;
}

// Meant for files already known not to be regular: a regular file's mode would fall through to the
// last answer.
const char* describeFileKind(const FileInfo& info) {
  if (S_ISDIR(info.mode)) return "a directory";
  if (S_ISFIFO(info.mode)) return "a named pipe";
  if (S_ISCHR(info.mode) || S_ISBLK(info.mode)) return "a device";
  if (S_ISSOCK(info.mode)) return "a socket";
  return "not a regular file";
}

namespace {

Status notRegular(const char* path, const FileInfo& info) {
  // A directory is told in the system's own words, as a read of one says.
  if (S_ISDIR(info.mode)) return Status::systemError(path, EISDIR);
  const char* kind = describeFileKind(info);
  std::string message = std::string(path) + ": is ";
  // The general description already says "not a regular file", so it must not be followed by the
  // same words again.
  if (std::strcmp(kind, "not a regular file") == 0) return Status::invalidArgument(message + kind);
  return Status::invalidArgument(message + kind + ", not a regular file");
}

}  // namespace

int openRegularFile(const char* path, Status* why) {
  Env& system = env();
  int fd = system.openFile(path, OPEN_READ_NONBLOCK);
  if (fd < 0) {
    // Saved at once because statPath below may overwrite errno; it is put back before the return
    // so that callers can still test it.
    const int err = errno;
    // A socket cannot be opened at all (ENXIO); its kind says more than the
    // system's "No such device or address". The decision was the open's.
    FileInfo info;
    if (err == ENXIO && system.statPath(path, &info) == 0 && !info.is_regular) {
      setStatus(why, notRegular(path, info));
    } else {
      setStatus(why, Status::systemError(path, err));
    }
    errno = err;
    return -1;
  }
  // What was opened decides, not what the path named a moment before.
  FileInfo info;
  if (system.statOpenFile(fd, &info) != 0) {
    // The status takes errno before closeFile has a chance to change it.
    setStatus(why, Status::systemError(path, errno));
    system.closeFile(fd);
    return -1;
  }
  // No system call failed on this path, so the cause is in *why and not in errno.
  if (!info.is_regular) {
    setStatus(why, notRegular(path, info));
    system.closeFile(fd);
    return -1;
  }
  // O_NONBLOCK stays set: a read of a regular file never waits for a writer,
  // so the flag changes nothing for it, and clearing it would cost a call.
  setStatus(why, Status::ok());
  return fd;
}

// The name works only while fd stays open and /proc is mounted.
std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

Status prepareCopy(const char* src, const char* dst, TempFileWriter* out) {
  Status opened;
  int in = openRegularFile(src, &opened);
  if (in < 0) return opened;
  // A failed create skips the loop but still passes through the close of the source and the
  // cleanup below.
  int rc = out->create(dst);
  Status read_error;  // made at the failed read: the close below may change errno
  // The bytes go from the source straight into the writer's buffer.
  while (rc == 0) {
    long n = out->appendRead(in);
    if (n == 0) break;
    if (n < 0) {
      // appendRead can fail on either side. If the writer has not failed, the source's read did,
      // and the error names src; EIO stands in when errno holds no reason.
      if (!out->failed()) read_error = Status::systemError(src, errno != 0 ? errno : EIO);
      rc = -1;
    }
  }
  env().closeFile(in);
  if (rc == 0) rc = out->finish(false);
  if (rc == 0) return Status::ok();
  // The cause is fetched before abandon, so the cleanup cannot affect what is reported. A read
  // error takes precedence over the writer's own failure.
  Status cause = read_error.isOk() ? out->failure() : read_error;
  out->abandon();
  return cause;
}

Status copyFile(const char* src, const char* dst) {
  TempFileWriter out;
  Status prepared = prepareCopy(src, dst, &out);
  // Nothing has been published at this point, so an early return leaves dst as it was.
  if (!prepared.isOk()) return prepared;
  if (out.commit(dst) == 0) return Status::ok();
  return out.failure();
}

}  // namespace platform
