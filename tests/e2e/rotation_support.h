// Helpers of the rotation tests: traffic written into a site's logs and
// rotated as logrotate rotates them, a record of every line written so that
// the counts a clean run would give are known, and the counts and positions
// read back from the database file the runs leave.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/testsupport.h"

namespace e2e {

// Requests per "site YYYY-MM-DD", home-page requests only.
using DayCounts = std::map<std::string, unsigned long>;

// What a database file holds, read with its documented layout.
struct StoredDatabase {
  bool complete = false;         // every record the header promises is there
  std::int64_t last_access = 0;  // the header's newest visit, seconds since the epoch (UTC)
  std::map<std::string, std::int64_t> offsets;  // per stored log path
  DayCounts counts;                             // of the visitors' day records
};
StoredDatabase readDatabase(const std::string& bytes);

// "site YYYY-MM-DD count" lines, for a failure message.
std::string describeCounts(const DayCounts& counts);
// Only the entries where the two differ, as "key: got N, want M" lines.
std::string describeDifference(const DayCounts& got, const DayCounts& want);

// The frozen clocks of these tests are given as UTC dates and times.
using testing_support::utcSeconds;
std::string logTime(std::int64_t seconds);

// The warnings of a run about the listed logs that do not exist (yet), in
// the order listed.
std::string missingLogWarnings(const Site& site, const std::vector<std::string>& logs);

// The N of the transcript's "N found - Done!", or -1.
long foundCount(const std::string& output);

struct WrittenLine {
  std::string host;
  std::int64_t when = 0;
  bool home = false;     // a request for the home page
  bool recorded = true;  // false: dated more than a day after the run's clock
  std::string text;
};

// Lines appended to a site's logs, each remembered, and rotations done the
// way logrotate does them.
class Traffic {
 public:
  // Lines start at start (seconds since the epoch); hosts are drawn from a
  // pool of pool_size names, or are all distinct when pool_size is 0 (and
  // then every line that write() writes has the same length).
  Traffic(const Site& site, std::int64_t start, int pool_size = 5);

  // n lines, each one second after the newest written; two of every three
  // request the home page, the others another user's.
  void write(const std::string& log, int n);
  // One home-page request at the given time (recorded: whether a run counts
  // it at all), from the given host or else one of its own; the lines after
  // it go on from the newest time as before.
  void writeAt(const std::string& log, std::int64_t when, bool recorded = true,
               const std::string& host = "");
  // Lines that were written with times behind the newest, as a second log
  // that lags behind the first: n lines starting lag seconds before it.
  void writeLagging(const std::string& log, int n, std::int64_t lag);

  // What a rename rotation compresses: nothing, log.2 (compress with
  // delaycompress), or log.1 at once (compress alone).
  enum class Compress { kNone, kDelayed, kAtOnce };
  // Rename rotation: log.N -> log.N+1 (compressed ones keep .gz), log ->
  // log.1, a new empty log; then the compression.
  void rotateByRename(const std::string& log, Compress compress = Compress::kNone);
  // copytruncate: the older generations move on, log is copied to log.1,
  // then log is cut to nothing (the same file goes on).
  void rotateByCopyTruncate(const std::string& log);

  std::int64_t newest() const { return newest_; }
  // The host of the last home-page request written.
  std::string lastHomeHost() const;
  std::size_t linesWritten() const { return lines_.size(); }
  const std::vector<WrittenLine>& lines() const { return lines_; }
  // What one clean run over every line written counts; the same without
  // the lines written from the from-th to before the to-th.
  DayCounts expected() const;
  DayCounts expectedWithout(std::size_t from, std::size_t to) const;
  // Every line written, in the order written.
  std::string allText() const;

 private:
  void append(const std::string& log, const WrittenLine& line);
  std::string nextHost();
  void shiftGenerations(const std::string& log);

  const Site& site_;
  std::int64_t newest_;
  int pool_size_;
  long host_counter_ = 0;
  std::vector<WrittenLine> lines_;
};

// text compressed by gzip (-n: the same bytes for the same text), by way of
// a scratch file at scratch_path.
std::string gzipped(const std::string& text, const std::string& scratch_path);

// Runs hitcove in the site's working directory at the given local time
// (UTC), with a time limit that turns a hang into a failure.
testing_support::RunResult runAt(const Site& site, const std::string& now = kNow);
testing_support::RunOptions runOptions(const Site& site, const std::string& now = kNow);

// The counts of one run of a fresh installation over text as its only log.
DayCounts cleanRunCounts(const std::string& text, const std::string& now = kNow);

}  // namespace e2e
