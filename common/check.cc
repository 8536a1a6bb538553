#include "common/check.h"

#include <cstdio>
#include <cstdlib>

void failAssertion(const char* file, int line, const char* condition) {
  // Straight to the stream, not through the diagnostics channel: a test's
  // sink would swallow the line, and the process ends here anyway.
  std::fflush(stdout);
  std::fprintf(stderr, "hitcove: assertion failed at %s:%d: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}
