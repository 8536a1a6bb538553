// The run driver: one complete statistics run, from locating the
// configuration file to releasing the run lock.
#pragma once

#include <functional>

#include "common/types.h"

// The program with its command line: --help (or -h) prints the usage and
// --version the version, both returning 0 without touching a file; any
// other argument is ignored with a warning. Otherwise one run: 0 for a
// completed run and when another run holds the lock, -1 for every failure.
Int hitcoveMain(int argc = 0, const char* const* argv = nullptr);

// The moments of a run at which a test may act on the files (a rotation at
// that very instant): the logs listed, and the logs placed by their marks.
// The opens of the logs and the saves pass the platform seam, where a test
// meets them.
enum RunStep : Int {
  RUNSTEP_LISTED = 0,
  RUNSTEP_PLACED = 1,
};
// Called at each step from now on; an empty one (the default) is not.
void setRunStepHook(std::function<void(RunStep)> hook);
