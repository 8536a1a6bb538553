// Invariants:
// 1. Every byte of the file comes from outside the program's control (a
//    log's bytes are copied into it): each is printed with every byte outside
//    printable ASCII, the quote and the backslash escaped.
#include "tools/posdump.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "records/posfile.h"
#include "records/recordreader.h"

namespace {

// A tab followed by the letter a comes out as "\x09a": the hex form has exactly two digits, so
// text after it cannot be taken for part of the escape.
void printBytes(std::FILE* out, const std::string& bytes) {
  std::fputc('"', out);
  for (char c : bytes) {
    // Where char is signed, a byte such as 0xff would be negative without this cast and print as
    // \xffffffff instead of \xff.
    auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      std::fprintf(out, "\\%c", byte);
    } else if (byte == '\n') {
      std::fputs("\\n", out);
    } else if (byte < 0x20 || byte > 0x7e) {
      std::fprintf(out, "\\x%02x", byte);
    } else {
      std::fputc(byte, out);
    }
  }
  std::fputc('"', out);
}

// The index counts from 0 and is shown from 1. The path, head and tail are raw bytes, so they go
// through printBytes and never straight into a format.
void printMark(std::FILE* out, std::size_t index, const LogMarkEntry& m) {
  std::fprintf(out, "  %zu  ", index + 1);
  printBytes(out, m.path);
  std::fprintf(out,
               "\n      position %" PRId64 "%s\n      file     device %" PRIu64 " inode %" PRIu64
               " size %" PRId64 " modified %" PRId64 " ns\n      head     ",
               m.position, m.at_end ? " (read to its end)" : "", m.device, m.inode, m.size,
               m.mtime_ns);
  printBytes(out, m.head);
  std::fputs("\n      tail     ", out);
  printBytes(out, m.tail);
  std::fputc('\n', out);
}

}  // namespace

Int dumpPositionsFile(const char* path, std::FILE* out) {
  RecordReader in;
  if (in.open(path) != 0) {
    // Saved before fprintf, which may itself change errno.
    int error = errno;
    std::fprintf(out, "%s: %s\n", path, std::strerror(error));
    return error == ENOENT ? 1 : -1;
  }
  std::string bytes;
  unsigned char block[4096];
  std::size_t n;
  while ((n = in.read(block, sizeof block)) > 0) bytes.append(reinterpret_cast<char*>(block), n);
  // A read of 0 bytes ends the loop at end of file and on an error alike, so this check must come
  // before decoding, or a partly read file would be judged by its content.
  if (in.readError() != 0) {
    std::fprintf(out, "%s: %s\n", path, std::strerror(in.readError()));
    return -1;
  }
  std::fprintf(out, "%s: %zu bytes\n", path, bytes.size());
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> marks;
  std::string problem;
  // The key and marks are printed only after the whole file decodes; a damaged one shows just its
  // size and the problem.
  if (decodePositions(bytes, &key, &marks, &problem) != POSITIONS_LOADED) {
    std::fprintf(out, "\ndamaged: %s; a run reads the logs by their sizes\n", problem.c_str());
    return -1;
  }
  std::fprintf(out, "\ndatabase key  %016" PRIx64 "\nlogs (%zu)\n", key, marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) printMark(out, i, marks[i]);
  std::fputs("\ncomplete\n", out);
  return 0;
}
