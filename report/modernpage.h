// The modern statistics page: HTML5 with one embedded stylesheet, the
// classic page's sections and figures as tables, and charts of the visits
// per day as inline SVG.
#pragma once

#include "common/status.h"
#include "platform/filewriter.h"

// Writes the whole page through writer, which generateHTMLPage has created
// and commits. 0, or -1 when a fragment could not be read completely or
// memory ran out (*why, when not null, says which file and why).
int writeModernPage(platform::TempFileWriter* writer, Status* why);
