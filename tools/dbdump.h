// Prints a database file ("hitcove.db") as readable text: the header, the
// log positions, the watched pages and the visitors with their day records,
// and the status a run's loader would give the file.
#pragma once

#include <cstdio>

#include "common/types.h"

// Status of a file whose name does not exist: a run would start afresh.
constexpr Int kDumpNoFile = 1;

// Writes the contents of the file at path to out, record by record, so that
// a file cut short shows everything before the cut. Returns the loader's
// status: 0 complete, 1 no such file, -1 to -9 the first incomplete part
// (-1 also when the file exists but cannot be opened or read).
Int dumpDatabaseFile(const char* path, std::FILE* out);

// A short English meaning of a status returned by dumpDatabaseFile.
const char* describeLoadStatus(Int status);
