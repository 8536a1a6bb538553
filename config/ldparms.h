// The run parameters: one pass over the configuration file that sets every
// run setting (core/settings.h), selects the log layout and fills the log
// list and the page list.
#pragma once

#include "common/status.h"
#include "common/types.h"
#include "core/settings.h"

// 0 when every parameter was read, -1 on any failure, with its cause in *why
// when why is not null ("hitcove.cfg:5: WWW_LOG_TYPE: ..."). A page or report
// that would replace one of the program's own files (filename among them),
// or the two naming one file, is a failure too. Prints nothing
// on standard output; what the run goes on with despite a mistake in the
// file goes to the diagnostics channel.
Int loadParameters(const char* filename, Status* why = nullptr);

// After a load that succeeded: 0 when WORK_DIRECTORY names a directory, else
// -1 with the cause in *why when why is not null ("hitcove.cfg:2:
// WORK_DIRECTORY: the working directory /srv/stats does not exist; ..."): a
// run cannot keep its lock, its database or its page without it, and fails
// before it reads a log. An HTML_DIRECTORY that is no directory is reported
// through the diagnostics channel; the page is then built but not copied.
Int checkRunDirectories(Status* why = nullptr);
