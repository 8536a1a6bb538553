// The run's JSON report (JSON_OUTPUT): the figures of the page as data.
#pragma once

#include "common/status.h"
#include "common/types.h"
#include "platform/filewriter.h"

// Writes the report into the temporary file of writer, created beside path,
// and finishes it without renaming it: the run driver renames it right after
// the page, so that a report that cannot be written completely replaces
// neither file. 0, or -1 with the cause in *status (writer then holds no
// temporary file).
Long prepareJSONReport(const char* path, platform::TempFileWriter* writer, Status* status);
