/*
 * Collects a file's bytes block by block through RecordReader, and separately renders bytes as
 * escaped ASCII; the two functions share no state.
 */
#include "tools/dumptext.h"

#include <cerrno>
#include <cstring>

#include "records/recordreader.h"

Int readDumpedFile(const char* path, std::FILE* out, std::string* bytes) {
  RecordReader in;
  Status opened;
  if (in.open(path, &opened) != 0) {
    std::fprintf(out, "%s\n", opened.message().c_str());
    return opened.isNotFound() ? 1 : -1;
  }
  unsigned char block[4096];
  std::size_t n;
  while ((n = in.read(block, sizeof block)) > 0) bytes->append(reinterpret_cast<char*>(block), n);
  // The loop also ends when a read fails, so this check tells failure from end of file; bytes may
  // already hold part of the file.
  if (in.readError() != 0) {
    std::fprintf(out, "%s: %s\n", path, std::strerror(in.readError()));
    return -1;
  }
  return 0;
}

void printQuotedBytes(std::FILE* out, const std::string& bytes) {
  std::fputc('"', out);
  for (char c : bytes) {
    // Where char is signed, 0xe9 would otherwise be negative and print as \xffffffe9 instead of
    // \xe9.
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
