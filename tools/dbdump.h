// Prints a database file ("hitcove.db") as readable text: the header, the
// log positions, the watched pages and the visitors with their day records,
// and the status a run's loader would give the file.
#pragma once

#include <cstdio>

#include "common/types.h"

// Writes the contents of the file at path to out, record by record, so that
// a file cut short shows everything before the cut. Returns the status the
// run's loader gives the same file (records/dbfile.h: LoadStatus).
Int dumpDatabaseFile(const char* path, std::FILE* out);
