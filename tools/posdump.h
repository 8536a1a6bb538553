// Prints a positions file ("hitcove.pos") as readable text: the database it
// belongs to and, per log, its position, the file it was and the bytes that
// tell its content.
#pragma once

#include <cstdio>

#include "common/types.h"

// Writes the contents of the file at path to out. Returns 0 when the file is
// complete, 1 when it does not exist, -1 when it cannot be read or is damaged.
Int dumpPositionsFile(const char* path, std::FILE* out);
