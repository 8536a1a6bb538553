#include "common/diagnostics.h"

#include <cstdio>

namespace {

void writeToStandardError(const std::string& line) {
  // Standard output may hold the run's latest words in its buffer: where
  // both streams go to one file they still come first.
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

DiagnosticSink current_sink = writeToStandardError;

}  // namespace

void reportDiagnostic(std::string_view text) {
  std::string line = "hitcove: ";
  line.append(text);
  line += '\n';
  current_sink(line);
}

void reportWarning(const Warning& warning) {
  if (!warning.isEmpty()) reportDiagnostic(warning.text());
}

void setDiagnosticSink(DiagnosticSink sink) {
  current_sink = sink != nullptr ? sink : writeToStandardError;
}
