// Prints a tally file ("hitcove.bots") as readable text: the database it
// belongs to and, per day, kind and agent, the requests and distinct sites
// of programs.
#pragma once

#include <cstdio>

#include "common/types.h"

// Writes the contents of the file at path to out. Returns 0 when the file is
// complete, 1 when it does not exist, -1 when it cannot be read or is damaged.
Int dumpBotsFile(const char* path, std::FILE* out);
