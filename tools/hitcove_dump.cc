// hitcove-dump [--json] [FILE]: prints a database file (default "hitcove.db"
// in the current directory) as text, or with --json as the JSON report of a
// run; a FILE whose name ends in ".pos" is printed as the positions file it
// is. Exit status 0 when the file is complete, 1 when it is missing or
// incomplete (with --json nothing is printed then, and standard error says
// why), 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/version.h"
#include "tools/botdump.h"
#include "tools/dbdump.h"
#include "tools/dbjson.h"
#include "tools/posdump.h"

namespace {

constexpr const char* kUsage =
    "usage: hitcove-dump [--json] [FILE]\n"
    "Prints the Hitcove database FILE (default: hitcove.db) as text and the\n"
    "status a run would give it when loading; with --json, as the JSON report\n"
    "of a run (docs/hitcove.schema.json), for a complete file only. A FILE\n"
    "whose name ends in .pos (hitcove.pos) or .bots (hitcove.bots) is printed\n"
    "as the positions file or the tally file it is. Exit status 0 when the\n"
    "file is complete, 1 when it is missing or incomplete.\n";

bool isOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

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
  int first = 1;
  bool json = argc > 1 && std::strcmp(argv[1], "--json") == 0;
  if (json) first = 2;
  if (argc - first > 1 || (argc - first == 1 && isOption(argv[first]))) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const char* path = argc - first == 1 ? argv[first] : "hitcove.db";
  int status = 0;
  if (json) {
    std::string problem;
    status = dumpDatabaseJson(path, stdout, &problem);
    if (status != 0) std::fprintf(stderr, "hitcove-dump: %s\n", problem.c_str());
  } else if (endsWith(path, ".bots")) {
    status = dumpBotsFile(path, stdout);
  } else if (endsWith(path, ".pos")) {
    status = dumpPositionsFile(path, stdout);
  } else {
    status = dumpDatabaseFile(path, stdout);
  }
  if (std::fflush(stdout) != 0) return 1;
  return status == 0 ? 0 : 1;
}
