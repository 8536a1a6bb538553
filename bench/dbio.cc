// hitcove-dbio: run in a working directory that holds hitcove.cfg and
// hitcove.db; loads the database, saves it, then reads the saved file's bytes
// and writes as many bytes to a new file the way the program writes its files
// (temporary file, synced, renamed), and the same for the page beside it
// (OUTPUT_HTML). Prints the six times in microseconds on one line: load save
// read write page-read page-write.
//
// Invariants:
// 1. The database is loaded and saved exactly as a run does it, after the
//    same parameter loading, so the figures are a run's load and save phases.
// 2. The raw read and write go through the same platform calls as the
//    program's own files, so the comparison is of work, not of interfaces.
#include <chrono>
#include <cstdio>
#include <vector>

#include "config/ldparms.h"
#include "core/settings.h"
#include "loginput/logtools.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"

namespace {

constexpr std::size_t kPiece = 1 << 20;

long long elapsedMicros(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// Reads the whole file into data. Returns 0 or -1.
int readWholeFile(const char* path, std::vector<char>* data) {
  platform::Env& env = platform::env();
  int fd = env.openFile(path, platform::OPEN_READ);
  if (fd < 0) return -1;
  platform::FileInfo info;
  data->clear();
  if (env.statOpenFile(fd, &info) == 0 && info.size > 0) {
    data->reserve(static_cast<std::size_t>(info.size));
  }
  std::vector<char> piece(kPiece);
  long n;
  while ((n = env.readFile(fd, piece.data(), piece.size())) > 0) {
    data->insert(data->end(), piece.data(), piece.data() + n);
  }
  env.closeFile(fd);
  return n < 0 ? -1 : 0;
}

int writeWholeFile(const char* path, const std::vector<char>& data) {
  platform::TempFileWriter writer;
  if (writer.create(path) != 0) return -1;
  for (std::size_t at = 0; at < data.size(); at += kPiece) {
    std::size_t count = data.size() - at < kPiece ? data.size() - at : kPiece;
    if (writer.append(data.data() + at, count) != 0) return -1;
  }
  if (writer.finish(true) != 0) return -1;
  return writer.commit(path);
}

}  // namespace

int main() {
  initSiteDatabase();
  initLogList();
  initPageList();
  if (loadParameters("hitcove.cfg") != 0) {
    std::fprintf(stderr, "hitcove-dbio: cannot load hitcove.cfg\n");
    return 1;
  }
  auto start = std::chrono::steady_clock::now();
  if (loadSiteDatabase() != 0) {
    std::fprintf(stderr, "hitcove-dbio: cannot load the database\n");
    return 1;
  }
  long long load = elapsedMicros(start);
  start = std::chrono::steady_clock::now();
  if (saveSiteDatabase() != 0) {
    std::fprintf(stderr, "hitcove-dbio: cannot save the database\n");
    return 1;
  }
  long long save = elapsedMicros(start);

  char path[kTextSize];
  char copy[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, "hitcove.db") != 0 ||
      platform::joinPath(copy, sizeof copy, work_dir, "dbio-copy.db") != 0) {
    return 1;
  }
  std::vector<char> data;
  start = std::chrono::steady_clock::now();
  if (readWholeFile(path, &data) != 0) return 1;
  long long read = elapsedMicros(start);
  start = std::chrono::steady_clock::now();
  if (writeWholeFile(copy, data) != 0) return 1;
  long long write = elapsedMicros(start);
  platform::env().removeFile(copy);

  // The page's bytes: a run with no new lines writes them too.
  char page[kTextSize];
  char page_copy[kTextSize];
  long long page_read = 0;
  long long page_write = 0;
  if (platform::joinPath(page, sizeof page, work_dir, output_html) == 0 &&
      platform::joinPath(page_copy, sizeof page_copy, work_dir, "dbio-copy.html") == 0 &&
      platform::fileExists(page)) {
    start = std::chrono::steady_clock::now();
    if (readWholeFile(page, &data) != 0) return 1;
    page_read = elapsedMicros(start);
    start = std::chrono::steady_clock::now();
    if (writeWholeFile(page_copy, data) != 0) return 1;
    page_write = elapsedMicros(start);
    platform::env().removeFile(page_copy);
  }
  std::printf("%lld %lld %lld %lld %lld %lld\n", load, save, read, write, page_read, page_write);
  return 0;
}
