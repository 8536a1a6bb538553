// Invariants:
// 1. A path comes from outside the program's control (a configuration, a
//    rotation's name): it is printed with every byte outside printable
//    ASCII, the quote and the backslash escaped.
// 2. Of a log's bytes the file holds only their number and digest, and the
//    dump shows those: the digest's first bytes in hex, enough to tell two
//    marks apart by eye.
// 3. Every entry is shown once, under what it is: a listed log's mark, a
//    held file, or a kept mark with the time since which it is kept.
#include "tools/posdump.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "records/posfile.h"
#include "tools/dumptext.h"

namespace {

// Digest bytes shown of each mark.
constexpr std::size_t kShownDigestBytes = 8;

void printMarkBytes(std::FILE* out, const MarkBytesEntry& bytes) {
  if (bytes.empty()) {
    std::fputs("none", out);
    return;
  }
  std::fprintf(out, "%zu bytes, sha256 ", bytes.length);
  for (std::size_t i = 0; i < kShownDigestBytes; ++i) std::fprintf(out, "%02x", bytes.digest[i]);
  std::fputs("...", out);
}

void printMark(std::FILE* out, std::size_t index, const LogMarkEntry& m) {
  std::fprintf(out, "  %zu  ", index + 1);
  printQuotedBytes(out, m.path);
  if (m.kept_since != 0) std::fprintf(out, "\n      kept     since %" PRId64 " s", m.kept_since);
  std::fprintf(out,
               "\n      position %" PRId64 "%s\n      file     device %" PRIu64 " inode %" PRIu64
               " size %" PRId64 " modified %" PRId64 " ns\n      head     ",
               m.position, m.at_end ? " (read to its end)" : "", m.device, m.inode, m.size,
               m.mtime_ns);
  printMarkBytes(out, m.head);
  std::fputs("\n      tail     ", out);
  printMarkBytes(out, m.tail);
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
  std::fprintf(out, "\ndatabase key  %016" PRIx64 "\n", key);
  // The listed logs' marks, the held files (compressed logs read up to
  // their damage, not read again while unchanged), the kept marks (marks no
  // listed file went on from, for a generation that shows up later).
  const char* const kSections[] = {"logs", "held files", "kept marks"};
  for (int section = 0; section < 3; ++section) {
    std::vector<const LogMarkEntry*> shown;
    for (const LogMarkEntry& m : marks) {
      const int of = m.held ? 1 : (m.kept_since != 0 ? 2 : 0);
      if (of == section) shown.push_back(&m);
    }
    if (section > 0 && shown.empty()) continue;
    std::fprintf(out, "%s (%zu)\n", kSections[section], shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) printMark(out, i, *shown[i]);
  }
  std::fputs("\ncomplete\n", out);
  return 0;
}
