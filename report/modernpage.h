// The modern statistics page: HTML5 with one embedded stylesheet, the
// classic page's sections and figures as tables, and charts of the visits
// per day as inline SVG.
#pragma once

#include "common/status.h"
#include "platform/filewriter.h"

// Writes the whole page through writer, which generateHTMLPage has created
// and commits. Ok, or the cause (which file and why) when a fragment could
// not be read completely or memory ran out.
Status writeModernPage(platform::TempFileWriter* writer);
