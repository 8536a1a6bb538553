// The run parameters: one pass over the configuration file that sets every
// run setting (core/settings.h), selects the log layout and fills the log
// list and the page list.
#pragma once

#include "common/types.h"
#include "core/settings.h"

// 0 when every parameter was read, -1 on any failure. Prints nothing.
Int loadParameters(const char* filename);
