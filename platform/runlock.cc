// Invariants (why two runs never work at the same time):
// 1. A run works only while it holds the flock of the file that the lock's
//    name points at. A file it makes is flocked before it has that name: it
//    is written without a name (or under a temporary one), flocked, and only
//    then linked to the name. A file it finds is worked under only once its
//    flock was granted and the name was then seen to point at the very file
//    flocked (device and inode), since the name may have been removed and
//    made anew between the open and the flock.
// 2. The name is made only by link, which fails when the name exists, and
//    removed only by the run that holds it, at release, while the flock is
//    still held. So from the moment a run starts working until its release
//    the name points at the file it holds.
// 3. Two working runs would both hold an exclusive flock of the one file the
//    name points at, through two openings of it, which the system refuses.
//    A run whose flock is refused (EWOULDBLOCK) has met a live run and stops.
// 4. Only a file whose flock is granted is taken over. A run that made the
//    file has held the flock since before the name existed (invariant 1), so
//    a live run's file never looks left behind; the system drops the flock
//    only when its holder ends.
// 5. A file found that cannot be opened, is not a regular file or cannot be
//    flocked for another reason is never taken over: nothing shows that its
//    run has ended, so the run stops as before a live one and says why.
// 6. A temporary name is "<name>.<process id>.tmp", never the lock's name,
//    so no run mistakes it for the lock. Removing one is always harmless: a
//    run whose temporary name vanished learns it from the link (ENOENT) and
//    starts again. A run that holds the lock removes every one left behind
//    (a run killed between making and removing it); no other run can be
//    past its link then.
#include "platform/runlock.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace platform {

namespace {

// A round is tried again only when a name came or went under it, that is
// when other runs made or released the lock meanwhile; past this many
// rounds they are taken for busy.
constexpr int kRounds = 100;

// What one step of the lock's taking found.
enum StepResult {
  STEP_DONE,    // this run holds the lock
  STEP_EXISTS,  // the name exists
  STEP_BUSY,    // a live run holds the file
  STEP_AGAIN,   // the name or a temporary name came or went meanwhile
  STEP_FAILED   // the system refused; the cause in *why
};

std::string temporaryName(const std::string& path) {
  std::string temp = path;
  temp += '.';
  temp += std::to_string(env().processId());
  temp += ".tmp";
  return temp;
}

// Flocks the new file of fd and writes the content. Returns 0 or -1.
int prepareFile(int fd, const char* content) {
  if (env().lockFile(fd) != 0) return -1;
  // The lock works by the name and the flock; a short write does not matter.
  (void)env().writeFile(fd, content, std::strlen(content));
  return 0;
}

// Makes the file without a name and links it. STEP_FAILED means only that
// this way is not open here, so the caller tries a temporary name.
StepResult createUnnamed(const std::string& dir, const std::string& path, const char* content,
                         int* fd) {
  int f = env().openUnnamedFile(dir.c_str());
  if (f < 0) return STEP_FAILED;
  if (prepareFile(f, content) == 0 && env().linkOpenFile(f, path.c_str()) == 0) {
    *fd = f;
    return STEP_DONE;
  }
  int err = errno;
  env().closeFile(f);
  return err == EEXIST ? STEP_EXISTS : STEP_FAILED;
}

// Makes the file under a temporary name, links it and removes the
// temporary name.
StepResult createNamed(const std::string& path, const char* content, int* fd, Status* why) {
  std::string temp = temporaryName(path);
  int f = env().openFile(temp.c_str(), OPEN_CREATE_NEW);
  if (f < 0 && errno == EEXIST) {
    // Left by an ended process with this id: no live one can have made it.
    env().removeFile(temp.c_str());
    return STEP_AGAIN;
  }
  if (f < 0) {
    *why = Status::systemError(path, errno);
    return STEP_FAILED;
  }
  int rc = prepareFile(f, content);
  if (rc == 0) rc = env().linkFile(temp.c_str(), path.c_str());
  int err = errno;
  env().removeFile(temp.c_str());
  if (rc == 0) {
    *fd = f;
    return STEP_DONE;
  }
  env().closeFile(f);
  if (err == EEXIST) return STEP_EXISTS;
  if (err == ENOENT) return STEP_AGAIN;  // the temporary name was removed
  *why = Status::systemError(path, err);
  return STEP_FAILED;
}

StepResult createLocked(const std::string& dir, const std::string& path, const char* content,
                        int* fd, Status* why) {
  StepResult step = createUnnamed(dir, path, content, fd);
  if (step != STEP_FAILED) return step;
  return createNamed(path, content, fd, why);
}

bool sameFile(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Flocks the existing file and checks that the name still points at it.
StepResult lockExisting(const std::string& path, int* fd, Status* why) {
  int f = env().openForLock(path.c_str());
  if (f < 0) {
    if (errno == ENOENT) return STEP_AGAIN;
    *why = Status::systemError(path, errno);
    return STEP_FAILED;
  }
  FileInfo opened;
  FileInfo named;
  StepResult step = STEP_DONE;
  if (env().statOpenFile(f, &opened) != 0) {
    *why = Status::systemError(path, errno);
    step = STEP_FAILED;
  } else if (!opened.is_regular) {
    *why = Status::invalidArgument(path + ": not a regular file");
    step = STEP_FAILED;
  } else if (env().lockFile(f) != 0) {
    if (errno == EWOULDBLOCK) {
      step = STEP_BUSY;
    } else {
      *why = Status::systemError(path, errno);
      step = STEP_FAILED;
    }
  } else if (env().statPath(path.c_str(), &named) != 0 || !sameFile(opened, named)) {
    step = STEP_AGAIN;  // removed, perhaps made anew, since it was opened
  }
  if (step == STEP_DONE) {
    *fd = f;
  } else {
    env().closeFile(f);
  }
  return step;
}

bool isTemporaryName(const std::string& entry, const std::string& name) {
  const std::string head = name + ".";
  const std::string tail = ".tmp";
  if (entry.size() <= head.size() + tail.size()) return false;
  if (entry.compare(0, head.size(), head) != 0) return false;
  if (entry.compare(entry.size() - tail.size(), tail.size(), tail) != 0) return false;
  for (std::size_t i = head.size(); i < entry.size() - tail.size(); ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
  }
  return true;
}

void removeLeftoverNames(const std::string& dir, const std::string& name) {
  std::vector<std::string> entries;
  if (env().listDirectory(dir.c_str(), &entries) != 0) return;
  std::string path;
  for (const std::string& entry : entries) {
    if (!isTemporaryName(entry, name)) continue;
    path = dir;
    path += kPathSeparator;
    path += entry;
    env().removeFile(path.c_str());
  }
}

// One round. Returns 1 when the name came or went meanwhile, else 0 with
// *result and, where the owner must know, *note set.
int takeOnce(RunLock* lock, const std::string& dir, const char* content, int* result,
             Warning* note) {
  Status why;
  switch (createLocked(dir, lock->path, content, &lock->fd, &why)) {
    case STEP_DONE:
      *result = RUNLOCK_HELD;
      return 0;
    case STEP_FAILED:
      *note = Warning::after(why, "the run goes on without a lock");
      *result = RUNLOCK_NONE;
      return 0;
    case STEP_EXISTS:
      break;
    default:
      return 1;
  }
  switch (lockExisting(lock->path, &lock->fd, &why)) {
    case STEP_DONE:
      *note = Warning(lock->path +
                      " was left behind by a run that did not end cleanly (killed?); "
                      "taken over");
      *result = RUNLOCK_HELD;
      return 0;
    case STEP_BUSY:
      *result = RUNLOCK_BUSY;
      return 0;
    case STEP_FAILED:
      *note =
          Warning::after(why, "taken for a run in progress: remove it by hand if there is none");
      *result = RUNLOCK_BUSY;
      return 0;
    default:
      return 1;
  }
}

}  // namespace

int takeRunLock(RunLock* lock, const char* dir, const char* name, const char* content,
                Warning* note) {
  lock->path = std::string(dir) + kPathSeparator + name;
  lock->fd = -1;
  Warning said;
  int result = RUNLOCK_BUSY;
  for (int round = 0; round < kRounds; ++round) {
    if (takeOnce(lock, dir, content, &result, &said) == 0) break;
  }
  if (result == RUNLOCK_HELD) removeLeftoverNames(dir, name);
  if (note != nullptr) *note = std::move(said);
  return result;
}

void releaseRunLock(RunLock* lock) {
  if (lock->fd < 0) return;
  // Removed before the flock goes: a run that flocks the file after that
  // finds that the name no longer points at it and does not take it over.
  env().removeFile(lock->path.c_str());
  env().closeFile(lock->fd);
  lock->fd = -1;
}

}  // namespace platform
