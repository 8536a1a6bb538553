// Prints a database file as the JSON report of a run (docs/hitcove.schema.json),
// from what the file alone holds: without the configuration there is no
// "today", so the today figures are null, every stored page is listed with
// its stored label, the visitors are always listed, and no visitor has a
// country.
#pragma once

#include <cstdio>
#include <string>

#include "common/types.h"

// Writes the document to out when the file is complete (status 0). Returns
// the status the run's loader gives the file (records/dbfile.h: LoadStatus);
// for any other status nothing is written and *problem says why.
Int dumpDatabaseJson(const char* path, std::FILE* out, std::string* problem);
