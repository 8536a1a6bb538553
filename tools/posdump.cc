// Invariants:
// 1. Every byte of the file comes from outside the program's control (a
//    log's bytes are copied into it): each is printed with every byte outside
//    printable ASCII, the quote and the backslash escaped.
#include "tools/posdump.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "records/posfile.h"
#include "tools/dumptext.h"

namespace {

void printMark(std::FILE* out, std::size_t index, const LogMarkEntry& m) {
  std::fprintf(out, "  %zu  ", index + 1);
  printQuotedBytes(out, m.path);
  std::fprintf(out,
               "\n      position %" PRId64 "%s\n      file     device %" PRIu64 " inode %" PRIu64
               " size %" PRId64 " modified %" PRId64 " ns\n      head     ",
               m.position, m.at_end ? " (read to its end)" : "", m.device, m.inode, m.size,
               m.mtime_ns);
  printQuotedBytes(out, m.head);
  std::fputs("\n      tail     ", out);
  printQuotedBytes(out, m.tail);
  std::fputc('\n', out);
}

}  // namespace

Int dumpPositionsFile(const char* path, std::FILE* out) {
  std::string bytes;
  if (Int rc = readDumpedFile(path, out, &bytes); rc != 0) return rc;
  std::fprintf(out, "%s: %zu bytes\n", path, bytes.size());
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> marks;
  std::string problem;
  if (decodePositions(bytes, &key, &marks, &problem) != POSITIONS_LOADED) {
    std::fprintf(out, "\ndamaged: %s; a run reads the logs by their sizes\n", problem.c_str());
    return -1;
  }
  std::fprintf(out, "\ndatabase key  %016" PRIx64 "\nlogs (%zu)\n", key, marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) printMark(out, i, marks[i]);
  std::fputs("\ncomplete\n", out);
  return 0;
}
