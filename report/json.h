// The run's JSON report (JSON_OUTPUT): the figures of the page as data.
#pragma once

#include "common/status.h"
#include "platform/filewriter.h"

// Writes the report into the temporary file of writer, created beside path,
// and finishes it without renaming it: the run driver renames it right after
// the page, so that a report that cannot be written completely replaces
// neither file. Ok, or the cause (writer then holds no temporary file).
Status prepareJSONReport(const char* path, platform::TempFileWriter* writer);
