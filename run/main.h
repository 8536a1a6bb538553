// The run driver: one complete statistics run, from locating the
// configuration file to releasing the run lock.
#pragma once

#include "common/types.h"

// The program with its command line: --help (or -h) prints the usage and
// --version the version, both returning 0 without touching a file; any
// other argument is ignored with a warning. Otherwise one run: 0 for a
// completed run and when another run holds the lock, -1 for every failure.
Int hitcoveMain(int argc = 0, const char* const* argv = nullptr);
