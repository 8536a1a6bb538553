// Invariants:
// 1. An agent name comes from a log's user agent, outside the program's
//    control: it is printed with every byte outside printable ASCII, the
//    quote and the backslash escaped.
#include "tools/botdump.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "records/botfile.h"
#include "tools/dumptext.h"

namespace {

// The agent goes through printQuotedBytes, never through a format string's %s, because its bytes
// are not under the program's control. When sites_kept is false, the site count is still printed,
// with a note after it.
void printTally(std::FILE* out, const BotFileTallyEntry& e) {
  const BotTallyEntry& t = e.tally;
  std::fprintf(out, "  %04u-%02u-%02u  %-12s  ", t.date.year, t.date.month, t.date.day,
               agentKindName(t.kind));
  printQuotedBytes(out, t.agent);
  std::fprintf(out, "\n      requests %" PRIu32 "  sites %" PRIu32 "%s\n", t.requests, t.sites,
               e.sites_kept ? "" : " (its sites no longer counted)");
}

}  // namespace

// The whole file is decoded before any tally is printed, so a damaged one shows its path, size and
// problem but no partial list.
Int dumpBotsFile(const char* path, std::FILE* out) {
  std::string bytes;
  // A nonzero result goes to the caller unchanged.
  if (Int rc = readDumpedFile(path, out, &bytes); rc != 0) return rc;
  std::fprintf(out, "%s: %zu bytes\n", path, bytes.size());
  std::uint64_t key = 0;
  TimeStamp newest{};
  std::vector<BotFileTallyEntry> tallies;
  std::string problem;
  if (decodeBots(bytes, &key, &newest, &tallies, &problem) != BOTS_LOADED) {
    std::fprintf(out, "\ndamaged: %s; a run starts the tallies again\n", problem.c_str());
    return -1;
  }
  std::fprintf(out, "\ndatabase key  %016" PRIx64 "\n", key);
  // Without tallies there is no newest request to show, so "none" replaces the date.
  if (tallies.empty()) {
    std::fputs("newest request  none\n", out);
  } else {
    std::fprintf(out, "newest request  %04u-%02u-%02u %02u:%02u:%02u\n", newest.year, newest.month,
                 newest.day, newest.hour, newest.minute, newest.second);
  }
  std::fprintf(out, "tallies (%zu)\n", tallies.size());
  for (const BotFileTallyEntry& e : tallies) printTally(out, e);
  // Printed last, so this line marks a dump that ran through every tally.
  std::fputs("\ncomplete\n", out);
  return 0;
}
