// The run driver: one complete statistics run, from locating the
// configuration file to releasing the run lock.
#pragma once

#include "common/types.h"

// 0 for a completed run and when another run holds the lock, -1 for every
// failure.
Int hitcoveMain();
