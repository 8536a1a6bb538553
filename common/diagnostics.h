// The diagnostics channel: one line per problem that the owner must know
// about, on standard error, each beginning with "hitcove: ". Standard output
// keeps the run's transcript; a run with nothing to report writes nothing
// here. Modules below the run driver report through this channel instead of
// writing to a stream, so a test can catch the lines.
#pragma once

#include <string>
#include <string_view>

#include "common/warning.h"

// Writes "hitcove: " + text + "\n" to the sink in force.
void reportDiagnostic(std::string_view text);
// Writes the warning's line; nothing when there is nothing to tell.
void reportWarning(const Warning& warning);

// A sink receives each whole line, "hitcove: " and the line end included.
using DiagnosticSink = void (*)(const std::string& line);
// Installs a sink; null restores standard error.
void setDiagnosticSink(DiagnosticSink sink);
