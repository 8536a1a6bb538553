// hitcove-dump [FILE]: prints a database file (default "hitcove.db" in the
// current directory), or a positions file (a FILE whose name ends in
// ".pos"), as text. Exit status 0 when the file is complete, 1 when it is
// missing or incomplete, 2 for a wrong command line.
#include <cstdio>
#include <cstring>

#include "common/version.h"
#include "tools/dbdump.h"
#include "tools/posdump.h"

namespace {

constexpr const char* kUsage =
    "usage: hitcove-dump [FILE]\n"
    "Prints the Hitcove database FILE (default: hitcove.db) as text and the\n"
    "status a run would give it when loading. A FILE whose name ends in .pos\n"
    "(hitcove.pos) is printed as the positions file it is. Exit status 0 when\n"
    "the file is complete, 1 when it is missing or incomplete.\n";

bool endsWith(const char* text, const char* end) {
  std::size_t n = std::strlen(text);
  std::size_t m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("hitcove-dump %s\n", kHitcoveVersion);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-' && argv[1][1] != '\0')) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = argc == 2 ? argv[1] : "hitcove.db";
  int status =
      endsWith(path, ".pos") ? dumpPositionsFile(path, stdout) : dumpDatabaseFile(path, stdout);
  if (std::fflush(stdout) != 0) return 1;
  return status == 0 ? 0 : 1;
}
