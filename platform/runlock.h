// The run lock: a file in the working directory whose name says that a run
// is in progress and whose advisory lock (flock) says that the run holding it
// is still alive. The system drops a flock however its process ends, so a
// file that can be flocked was left behind by a run that did not end cleanly
// and is taken over instead of keeping every later run out.
#pragma once

#include <string>

#include "common/warning.h"

namespace platform {

struct RunLock {
  std::string path;  // the lock file, set by takeRunLock
  int fd = -1;       // the flocked descriptor while this run holds the lock
};

// Results of takeRunLock.
enum RunLockResult : int {
  RUNLOCK_NONE = -1,  // no lock file could be made: the run may go on without one
  RUNLOCK_HELD = 0,   // this run holds the lock, made anew or taken over
  RUNLOCK_BUSY = 1    // another run holds it, or the file found cannot be told apart from one
};

// Takes the lock file name in the directory dir, creating it with content
// when it does not exist. *note receives one line for the owner when there
// is something to know (a file taken over, a file that cannot be made or
// checked: the result says what the run does then) and is left empty
// otherwise; note may be null.
int takeRunLock(RunLock* lock, const char* dir, const char* name, const char* content,
                Warning* note);

// Removes the lock file while its flock is still held, then lets the flock
// go. Does nothing when the lock is not held.
void releaseRunLock(RunLock* lock);

}  // namespace platform
