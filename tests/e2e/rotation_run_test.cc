// Every visit exactly once through log rotation: the real binary, a frozen
// clock, logs rotated between runs as logrotate rotates them (renamed,
// copied and cut, compressed a rotation later), traffic before and after
// each rotation and between the runs. After every run the counts per site
// and day equal those of one clean run over every line written so far, and
// the run has read each line once ("N found" is the number of lines written
// since the run before).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/rotation_support.h"

namespace {

using e2e::DayCounts;
using e2e::readDatabase;
using e2e::Site;
using e2e::Traffic;
using testing_support::appendFile;
using testing_support::numbered;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// The run's clock and the traffic's: lines start just before midnight, so
// that the counts fall on two days.
const std::int64_t kStart = e2e::utcSeconds(2026, 12, 21, 23, 59, 50);
const std::int64_t kClock = e2e::utcSeconds(2026, 12, 22, 12, 0, 0);
constexpr const char* kLaterClock = "2026-12-25 12:00:00";

struct Scenario {
  const char* name;
  std::vector<std::string> logs;  // as listed in WWW_LOG_LIST
  // Steps, in order:
  //   wN  N lines appended to access.log      oN  N lines of other.log, 10 minutes behind
  //   m   access.log renamed to access.log.1  M   the same for other.log
  //   z   renamed, and access.log.2 compressed (compress, delaycompress)
  //   Z   renamed, and access.log.1 compressed at once (compress alone)
  //   pN  N lines appended to access.log.1 (the server writes the renamed
  //       file until it reopens its log)
  //   c   access.log copied to access.log.1 and cut (copytruncate)
  //   s   a line in the same second as the newest line written
  //   l   a line written late: 30 seconds before the newest
  //   f   a line dated 3 hours after the run's clock (within a day: counted)
  //   F   a line dated 2 days after the run's clock (never counted, one warning)
  //   r   a run at the clock, then the checks
  //   R   a run 3 days later, then the checks
  const char* steps;
};

const Scenario kScenarios[] = {
    {"RenameRotatedListedFirst",
     {"access.log.1", "access.log"},
     "w5 r w3 m w4 r w2 m w3 r w1 m r w2 r"},
    {"RenameRotatedListedLast",
     {"access.log", "access.log.1"},
     "w5 r w3 m w4 r w2 m w3 r w1 m r w2 r"},
    {"CopyTruncateRotatedListedFirst",
     {"access.log.1", "access.log"},
     "w5 r w3 c w4 r w2 c w3 r w1 c r w2 r"},
    {"CopyTruncateRotatedListedLast",
     {"access.log", "access.log.1"},
     "w5 r w3 c w4 r w2 c w3 r w1 c r w2 r"},
    {"RenameRunDelayedUntilTheNewLogPassedTheOldPosition",
     {"access.log.1", "access.log"},
     "w3 r w2 m w12 r w2 m w30 r w1 r"},
    {"CopyTruncateRunDelayedUntilTheNewLogPassedTheOldPosition",
     {"access.log.1", "access.log"},
     "w3 r w2 c w12 r w2 c w30 r w1 r"},
    {"SeveralRotationsBetweenRuns",
     {"access.log.4", "access.log.3", "access.log.2", "access.log.1", "access.log"},
     "w3 r w2 m w2 m w2 m w1 r w1 m w2 r m w1 m w1 r w1 r"},
    {"SeveralCopyTruncatesBetweenRuns",
     {"access.log.4", "access.log.3", "access.log.2", "access.log.1", "access.log"},
     "w3 r w2 c w2 c w2 c w1 r w1 c w2 r w1 c w1 c w1 r"},
    {"RenamedLogStillWrittenUntilTheServerReopensIt",
     {"access.log.1", "access.log"},
     "w5 r w3 m p2 w4 r p1 w2 r w1 m p1 w1 p1 r"},
    {"CompressAtOnce",
     {"access.log.2.gz", "access.log.1.gz", "access.log"},
     "w4 r w2 Z w3 r w1 Z w2 Z w2 r Z w1 r w1 Z r w1 r"},
    {"CompressWithDelayCompress",
     {"access.log.4.gz", "access.log.3.gz", "access.log.2.gz", "access.log.1", "access.log"},
     "w4 r w2 z w3 r w1 z w2 z w2 r z w1 r w1 z r w1 r"},
    {"LineInTheSameSecondAsTheNewestVisit",
     {"access.log.1", "access.log"},
     "w3 r s s m w1 r s r s c w1 r s r"},
    {"LineWrittenLate", {"access.log.1", "access.log"}, "w3 r l m w1 r l r l c w1 r l l r"},
    {"LaggingSecondLog",
     {"access.log.1", "access.log", "other.log.1", "other.log"},
     "w3 o2 r w3 o2 m w2 r o2 w1 r o1 M w2 r w2 r"},
    {"TimesForgedAhead", {"access.log.1", "access.log"}, "w3 r F w1 m w2 r f w2 r w1 r R w1 R"},
};

const std::string kFound = " found - Done!\n";

// For gtest's messages: the scenario by its name.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class RotationRunTest : public ::testing::TestWithParam<Scenario> {};

std::string farAheadWarning(const Site& site, const std::string& log) {
  return "hitcove: 1 log entry is dated later than a day from now and not counted (the first: "
         "Dec 24, 2026 12:00:00 in " +
         site.log(log) + ")\n";
}

TEST_P(RotationRunTest, EveryVisitIsCountedOnce) {
  const Scenario& scenario = GetParam();
  Site site;
  site.configure(scenario.logs);
  Traffic traffic(site, kStart);
  std::size_t lines_at_last_run = 0;
  // The logs that hold a line dated far ahead, read by the next run.
  std::vector<std::string> far_ahead_in;
  int run_number = 0;
  // A rotation moves what access.log held to access.log.1.
  auto rotated = [&far_ahead_in] {
    for (std::string& log : far_ahead_in) {
      if (log == "access.log") log = "access.log.1";
    }
  };

  std::istringstream steps(scenario.steps);
  std::string step;
  while (steps >> step) {
    const int n = step.size() > 1 ? std::stoi(step.substr(1)) : 0;
    switch (step[0]) {
      case 'w':
        traffic.write("access.log", n);
        break;
      case 'o':
        traffic.writeLagging("other.log", n, 600);
        break;
      case 'm':
        traffic.rotateByRename("access.log");
        rotated();
        break;
      case 'M':
        traffic.rotateByRename("other.log");
        break;
      case 'z':
        traffic.rotateByRename("access.log", Traffic::Compress::kDelayed);
        rotated();
        break;
      case 'Z':
        traffic.rotateByRename("access.log", Traffic::Compress::kAtOnce);
        rotated();
        break;
      case 'p':
        traffic.write("access.log.1", n);
        break;
      case 'c':
        traffic.rotateByCopyTruncate("access.log");
        rotated();
        break;
      case 's':
        traffic.writeAt("access.log", traffic.newest());
        break;
      case 'l':
        traffic.writeAt("access.log", traffic.newest() - 30);
        break;
      case 'f':
        traffic.writeAt("access.log", kClock + 3 * 3600);
        break;
      case 'F':
        traffic.writeAt("access.log", kClock + 2 * 86400, false);
        far_ahead_in.emplace_back("access.log");
        break;
      case 'r':
      case 'R': {
        SCOPED_TRACE(testing_support::numbered("run ", ++run_number) + " after \"" + step + "\"");
        // A listed generation that the rotations have not made yet is named.
        std::string warnings = e2e::missingLogWarnings(site, scenario.logs);
        RunResult r = e2e::runAt(site, step[0] == 'r' ? e2e::kNow : kLaterClock);
        ASSERT_EQ(r.status, 0) << r.output << r.errors;
        // Each line is read once, by one run.
        EXPECT_EQ(e2e::foundCount(r.output),
                  static_cast<long>(traffic.linesWritten() - lines_at_last_run))
            << r.output;
        lines_at_last_run = traffic.linesWritten();
        for (const std::string& log : far_ahead_in) warnings += farAheadWarning(site, log);
        far_ahead_in.clear();
        EXPECT_EQ(r.errors, warnings);
        const DayCounts got = readDatabase(site.database()).counts;
        EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
        break;
      }
      default:
        FAIL() << "unknown step " << step;
    }
  }
  // The counts expected are those of one clean run over every line.
  EXPECT_EQ(e2e::cleanRunCounts(traffic.allText()), traffic.expected());
}

std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rotations, RotationRunTest, ::testing::ValuesIn(kScenarios), scenarioName);

// A sparse log larger than 2 GiB: once read, each run reads only what was
// appended, from a position that the database file's 32-bit field cannot
// hold. A crash between the two saves (the database saved, the positions
// file not) must not get a visit counted twice.
// A compressed generation read to its end and unchanged since is not
// decompressed again: with Debian's rotation yesterday's log stays listed,
// compressed, all day, and a busy day's log takes seconds to decompress.
// The probe: its compressed bytes are spoiled in place, its size and times
// kept, so that a run that decompressed it would meet the damage and say so.
TEST(CompressedLogRunTest, UnchangedCompressedLogIsNotDecompressedAgain) {
  Site site;
  const std::vector<std::string> logs = {"access.log.2.gz", "access.log.1", "access.log"};
  site.configure(logs);
  for (const std::string& log : logs) writeFile(site.log(log), "");
  Traffic traffic(site, kStart);
  traffic.write("access.log", 300);
  ASSERT_EQ(e2e::runAt(site).status, 0);
  for (int rotation = 0; rotation < 2; ++rotation) {
    traffic.rotateByRename("access.log", Traffic::Compress::kDelayed);
    traffic.write("access.log", 3);
    RunResult r = e2e::runAt(site);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    ASSERT_EQ(r.errors, "");
  }
  const std::string compressed = site.log("access.log.2.gz");
  ASSERT_GT(testing_support::readFile(compressed).size(), 200u);
  RunResult unchanged = e2e::runAt(site);
  ASSERT_EQ(unchanged.status, 0);
  ASSERT_EQ(e2e::foundCount(unchanged.output), 0);

  struct stat before;
  ASSERT_EQ(::stat(compressed.c_str(), &before), 0);
  {
    int fd = ::open(compressed.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string spoiled(64, '\x55');
    ASSERT_EQ(::pwrite(fd, spoiled.data(), spoiled.size(), before.st_size / 2),
              static_cast<ssize_t>(spoiled.size()));
    ::close(fd);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, compressed.c_str(), times, 0), 0);
  }
  traffic.write("access.log", 2);
  RunResult r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(e2e::foundCount(r.output), 2);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());
}

// logrotate writes a copy (copytruncate) or a compression (compress) under
// its final name: runs while it does so find a file that begins as a log
// already read and ends before the point it was read to. Its lines were
// read before, under the name they had; once the copy or the compression is
// done none of them may be counted again, and the lines the log received
// meanwhile are counted once.
struct InProgressCase {
  const char* name;
  bool compressed;  // compress into access.log.2.gz; else copy to access.log.1
  int runs_during;  // runs while it is being written
};

const InProgressCase kInProgress[] = {
    {"CompressionWithOneRunDuringIt", true, 1},
    {"CompressionWithTwoRunsDuringIt", true, 2},
    {"CopyWithOneRunDuringIt", false, 1},
    {"CopyWithTwoRunsDuringIt", false, 2},
};

void PrintTo(const InProgressCase& c, std::ostream* out) { *out << c.name; }

class InProgressRunTest : public ::testing::TestWithParam<InProgressCase> {};

TEST_P(InProgressRunTest, FileStillBeingWrittenIsNotCountedAgain) {
  const InProgressCase& c = GetParam();
  Site site;
  const std::vector<std::string> logs =
      c.compressed ? std::vector<std::string>{"access.log.2.gz", "access.log.1", "access.log"}
                   : std::vector<std::string>{"access.log.1", "access.log"};
  site.configure(logs);
  Traffic traffic(site, kStart);
  // Lines that only the file being written will hold: not there before.
  std::size_t late_from = 0;
  std::size_t late_to = 0;
  auto runAndCheck = [&](const char* when, bool done) {
    SCOPED_TRACE(when);
    const std::string warnings = e2e::missingLogWarnings(site, logs);
    RunResult r = e2e::runAt(site);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors, warnings);
    const DayCounts got = readDatabase(site.database()).counts;
    const DayCounts want = done ? traffic.expected() : traffic.expectedWithout(late_from, late_to);
    EXPECT_EQ(got, want) << e2e::describeDifference(got, want);
  };
  traffic.write("access.log", 200);
  runAndCheck("first run", true);
  std::string source;   // the log being copied or compressed
  std::string written;  // the file being written
  if (c.compressed) {
    // access.log.1 is read to its end, then rotated to access.log.2.
    traffic.rotateByRename("access.log");
    traffic.write("access.log.1", 4);
    traffic.write("access.log", 5);
    runAndCheck("run after the rename", true);
    traffic.rotateByRename("access.log");
    // The server wrote the renamed log until it reopened its own, and these
    // lines were never read: now only the compression will hold them.
    late_from = traffic.linesWritten();
    traffic.write("access.log.2", 3);
    late_to = traffic.linesWritten();
    source = site.log("access.log.2");
    written = site.log("access.log.2.gz");
  } else {
    traffic.write("access.log", 5);
    source = site.log("access.log");
    written = site.log("access.log.1");
  }
  auto finished = [&] {
    return c.compressed ? e2e::gzipped(readFile(source), site.root() + "/scratch")
                        : readFile(source);
  };
  for (int k = 1; k <= c.runs_during; ++k) {
    const std::string bytes = finished();
    writeFile(written, bytes.substr(0, bytes.size() * k / (c.runs_during + 2)));
    traffic.write("access.log", 3);
    runAndCheck("run while the file is written", false);
  }
  if (!c.compressed) traffic.write("access.log", 3);  // copied, never read from access.log
  writeFile(written, finished());
  if (c.compressed) {
    ASSERT_EQ(::unlink(source.c_str()), 0);
  } else {
    ASSERT_EQ(::truncate(source.c_str(), 0), 0);
  }
  traffic.write("access.log", 4);
  runAndCheck("run after it is done", true);
  traffic.write("access.log", 2);
  runAndCheck("the run after", true);
}

std::string inProgressName(const ::testing::TestParamInfo<InProgressCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rotations, InProgressRunTest, ::testing::ValuesIn(kInProgress),
                         inProgressName);

// A sparse file is read at memory speed from a tmpfs; from a disk file
// system the kernel zero-fills every page it hands out, seconds for 2.5 GB.
// The site of the large log goes to /dev/shm when that is a writable tmpfs.
class ScopedTmpfsDirectory {
 public:
  ScopedTmpfsDirectory() {
    struct statfs fs;
    if (::statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC ||
        ::access("/dev/shm", W_OK) != 0) {
      return;
    }
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    had_ = std::getenv("TMPDIR") != nullptr;
    ::setenv("TMPDIR", "/dev/shm", 1);
    set_ = true;
  }
  ~ScopedTmpfsDirectory() {
    if (!set_) return;
    if (had_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ScopedTmpfsDirectory(const ScopedTmpfsDirectory&) = delete;
  ScopedTmpfsDirectory& operator=(const ScopedTmpfsDirectory&) = delete;

 private:
  std::string old_;
  bool had_ = false;
  bool set_ = false;
};

std::unique_ptr<Site> siteForALargeLog() {
  ScopedTmpfsDirectory tmpfs;
  return std::make_unique<Site>();
}

TEST(LargeLogRunTest,
     LogPast2GiBIsReadOnFromItsPositionAndACrashBetweenTheSavesCountsNothingTwice) {
  std::unique_ptr<Site> large = siteForALargeLog();
  Site& site = *large;
  site.configure({"access.log"});
  const std::string log = site.log("access.log");
  constexpr off_t kHole = 2'500'000'000;
  {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kHole), 0);
    ::close(fd);
  }
  // The hole ends with a line end, so it is one line of NULs: 255-character
  // pieces, the last one shorter (or empty).
  appendFile(log, "\n");
  const long hole_pieces = static_cast<long>(kHole / 255 + 1);
  Traffic traffic(site, kStart);
  traffic.write("access.log", 3);

  RunResult first = e2e::runAt(site);
  ASSERT_EQ(first.status, 0) << first.output.substr(0, 2000) << first.errors;
  EXPECT_EQ(e2e::foundCount(first.output), hole_pieces + 3);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());
  // The position does not fit the database file: stored as 0.
  EXPECT_EQ(readDatabase(site.database()).offsets[log], 0);

  traffic.write("access.log", 4);
  RunResult second = e2e::runAt(site);
  ASSERT_EQ(second.status, 0) << second.output << second.errors;
  EXPECT_EQ(e2e::foundCount(second.output), 4);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());

  // A visit by a known site in the same second as the newest one, read on
  // from a confirmed position, counts; then the run is taken as stopped
  // between its two saves: the database holds the visit, the positions file
  // is the old one. Only the visitor's day count tells the two databases
  // apart: the stored position (0), the newest visit and the number of
  // visitors are the same.
  const std::string positions = site.work() + "/hitcove.pos";
  const std::string old_positions = readFile(positions);
  traffic.writeAt("access.log", traffic.newest(), true, traffic.lastHomeHost());
  RunResult third = e2e::runAt(site);
  ASSERT_EQ(third.status, 0) << third.output << third.errors;
  EXPECT_EQ(e2e::foundCount(third.output), 1);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());
  writeFile(positions, old_positions);

  // The old positions file does not belong to the database saved after it:
  // the log is read by the size rule (from its start: 0 was stored), and the
  // visit is not counted again.
  RunResult after_crash = e2e::runAt(site);
  ASSERT_EQ(after_crash.status, 0) << after_crash.output.substr(0, 2000) << after_crash.errors;
  EXPECT_EQ(after_crash.errors, "");
  const DayCounts got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
  EXPECT_EQ(e2e::foundCount(after_crash.output), hole_pieces + 8);

  // And the positions are known again.
  traffic.write("access.log", 2);
  RunResult last = e2e::runAt(site);
  ASSERT_EQ(last.status, 0) << last.output << last.errors;
  EXPECT_EQ(e2e::foundCount(last.output), 2);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());
}

// hitcove.pos that cannot be used: the size rule decides where each log is
// read from, as before there were positions files; nothing is counted twice
// (and here, where the new log is shorter than the old one's position and
// every line is later than the one before, nothing is lost either), and a
// damaged file is named on standard error.
enum class Unusable {
  kMissing,
  kCut,
  kFlipped,
  kOtherDatabase,
  kCrashBetweenSaves,
  kPreviousLoaded
};

struct UnusableCase {
  const char* name;
  Unusable what;
  long at;              // the cut length or the flipped byte; negative: from the end
  const char* problem;  // what the warning says, or null for no warning
};

const UnusableCase kUnusable[] = {
    {"Missing", Unusable::kMissing, 0, nullptr},
    {"CutToNothing", Unusable::kCut, 0, "cut short"},
    {"CutInsideTheMagic", Unusable::kCut, 5, "cut short"},
    {"CutInsideTheHeader", Unusable::kCut, 20, "cut short"},
    {"CutBeforeTheFirstEntry", Unusable::kCut, 24, "its checksum does not match"},
    {"CutInsideThePath", Unusable::kCut, 40, "its checksum does not match"},
    {"CutInsideTheMarks", Unusable::kCut, -20, "its checksum does not match"},
    {"CutInsideTheChecksum", Unusable::kCut, -2, "its checksum does not match"},
    {"CutByOneByte", Unusable::kCut, -1, "its checksum does not match"},
    {"FlippedInTheMagic", Unusable::kFlipped, 0, "not a positions file"},
    {"FlippedInTheVersion", Unusable::kFlipped, 8, "its checksum does not match"},
    {"FlippedInTheKey", Unusable::kFlipped, 15, "its checksum does not match"},
    {"FlippedInAPosition", Unusable::kFlipped, 100, "its checksum does not match"},
    {"FlippedInTheChecksum", Unusable::kFlipped, -1, "its checksum does not match"},
    {"OfAnotherDatabase", Unusable::kOtherDatabase, 0, nullptr},
    {"LeftByACrashBetweenTheTwoSaves", Unusable::kCrashBetweenSaves, 0, nullptr},
    {"DatabaseMissingSoThePreviousOneIsLoaded", Unusable::kPreviousLoaded, 0, nullptr},
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusablePositionsRunTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusablePositionsRunTest, SizeRuleCountsEveryVisitOnce) {
  const UnusableCase& c = GetParam();
  Site site;
  site.configure({"access.log.1", "access.log"});
  Traffic traffic(site, kStart);
  const std::string positions = site.work() + "/hitcove.pos";
  traffic.write("access.log", 6);
  RunResult r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const std::string first_positions = readFile(positions);
  traffic.write("access.log", 2);
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  ASSERT_EQ(readDatabase(site.database()).counts, traffic.expected());

  std::string bytes = readFile(positions);
  auto at = [&bytes](long n) {
    return static_cast<std::size_t>(n < 0 ? static_cast<long>(bytes.size()) + n : n);
  };
  switch (c.what) {
    case Unusable::kMissing:
      ASSERT_EQ(::unlink(positions.c_str()), 0);
      break;
    case Unusable::kCut:
      writeFile(positions, bytes.substr(0, at(c.at)));
      break;
    case Unusable::kFlipped:
      bytes[at(c.at)] = static_cast<char>(bytes[at(c.at)] ^ 0x20);
      writeFile(positions, bytes);
      break;
    case Unusable::kOtherDatabase: {
      Site other;
      other.configure({"access.log"});
      Traffic(other, kStart).write("access.log", 3);
      ASSERT_EQ(e2e::runAt(other).status, 0);
      writeFile(positions, readFile(other.work() + "/hitcove.pos"));
      break;
    }
    case Unusable::kCrashBetweenSaves:
      // The database of the second run, the positions of the first.
      writeFile(positions, first_positions);
      break;
    case Unusable::kPreviousLoaded:
      // The second run's database is lost: the first one's is loaded, and
      // the second run's lines are counted again, once.
      ASSERT_EQ(::unlink((site.work() + "/hitcove.db").c_str()), 0);
      break;
  }

  // Lines before and after a rotation; the new log is shorter than the
  // position that access.log had, so the size rule reads it from its start.
  traffic.write("access.log", 2);
  traffic.rotateByRename("access.log");
  traffic.write("access.log", 2);
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, c.problem == nullptr ? std::string()
                                           : "hitcove: " + positions + ": " + c.problem +
                                                 "; the logs are read by their sizes this time\n");
  // By the size rule both logs are read from their starts: access.log.1 has
  // no stored position, and access.log is shorter than its own. By the
  // positions file only the 4 new lines would be read.
  EXPECT_EQ(e2e::foundCount(r.output), 12) << r.output;
  DayCounts got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());

  // The next run knows the logs again.
  traffic.write("access.log", 3);
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(e2e::foundCount(r.output), 3);
  got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
}

std::string unusableName(const ::testing::TestParamInfo<UnusableCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Positions, UnusablePositionsRunTest, ::testing::ValuesIn(kUnusable),
                         unusableName);

// Runs killed with SIGKILL at random instants while the logs are rotated
// between the runs (renamed, or copied and cut). A killed run may have saved
// the database but not the positions file; the next run then falls back on
// the size rule, which may skip lines. So: no visit is ever counted twice,
// no site appears that was never written, and every visit that the size
// rule would have counted in a run that completed is counted.
class KilledRotationRunTest : public ::testing::Test {
 protected:
  static constexpr int kGenerations = 12;

  void SetUp() override {
    for (int k = kGenerations; k >= 1; --k) logs_.push_back(numbered("access.log.", k));
    logs_.emplace_back("access.log");
    site_.configure(logs_);
    for (const std::string& log : logs_) writeFile(site_.log(log), "");
  }

  // The hosts of the home-page lines that a run by the size rule alone
  // would count, from the database it will load and the logs as they are.
  std::set<std::string> sizeRuleWouldCount(const Traffic& traffic) const {
    std::string db = readFile(site_.work() + "/hitcove.db");
    if (db.empty()) db = readFile(site_.work() + "/_hitcove.db");
    const e2e::StoredDatabase stored = readDatabase(db);
    std::map<std::string, const e2e::WrittenLine*> by_host;
    for (const e2e::WrittenLine& line : traffic.lines()) by_host[line.host] = &line;
    std::set<std::string> hosts;
    for (const std::string& log : logs_) {
      const std::string path = site_.log(log);
      const std::string text = readFile(path);
      auto stored_at = stored.offsets.find(path);
      std::size_t start = 0;
      if (stored_at != stored.offsets.end() && stored_at->second > 0 &&
          text.size() >= static_cast<std::size_t>(stored_at->second)) {
        start = static_cast<std::size_t>(stored_at->second);
      }
      for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
        auto line = by_host.find(text.substr(start, text.find(' ', start) - start));
        if (line == by_host.end() || !line->second->home) continue;
        if (line->second->when > stored.last_access) hosts.insert(line->second->host);
      }
    }
    return hosts;
  }

  Site site_;
  std::vector<std::string> logs_;
};

TEST_F(KilledRotationRunTest, NoVisitCountedTwiceNoneLostThatTheSizeRuleWouldHaveKept) {
  constexpr int kIterations = 48;
  Traffic traffic(site_, kStart, 0);
  traffic.write("access.log", 40);
  // A first run, timed, tells over which span to spread the kills.
  auto started = std::chrono::steady_clock::now();
  RunResult first = e2e::runAt(site_);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(first.status, 0) << first.output << first.errors;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 3 / 2;

  std::mt19937 random(testing_support::testSeed());
  std::uniform_int_distribution<long> instant(0, span.count());
  std::set<std::string> must_count = sizeRuleWouldCount(traffic);
  int killed = 0;
  int completed = 0;
  int rotations = 0;
  for (int i = 0; i < kIterations; ++i) {
    SCOPED_TRACE(numbered("iteration ", i));
    traffic.write("access.log", 15);
    if (i % 4 == 1 && rotations < kGenerations - 1) {
      // Rotations alternate between rename and copytruncate.
      if (rotations++ % 2 == 0) {
        traffic.rotateByRename("access.log");
      } else {
        traffic.rotateByCopyTruncate("access.log");
      }
      traffic.write("access.log", 10);
    }
    const std::set<std::string> would = sizeRuleWouldCount(traffic);
    RunResult r;
    if (i % 4 == 3) {
      r = e2e::runAt(site_);  // one run in four is left to finish
    } else {
      int pid = testing_support::startHitcove(e2e::runOptions(site_));
      std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
      ::kill(pid, SIGKILL);
      r = testing_support::waitHitcove(pid, 120);
      ASSERT_FALSE(r.timed_out);
    }
    if (r.signal == SIGKILL) {
      ++killed;
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    // A killed run never leaves a damaged positions file.
    EXPECT_EQ(r.errors.find("hitcove.pos"), std::string::npos) << r.errors;
    ++completed;
    must_count.insert(would.begin(), would.end());
    // Never twice, at any point.
    for (const auto& [key, n] : readDatabase(site_.database()).counts) EXPECT_EQ(n, 1u) << key;
  }
  RunResult last = e2e::runAt(site_);
  ASSERT_EQ(last.status, 0) << last.output << last.errors;
  must_count.merge(sizeRuleWouldCount(traffic));
  last = e2e::runAt(site_);
  ASSERT_EQ(last.status, 0) << last.output << last.errors;

  const DayCounts got = readDatabase(site_.database()).counts;
  const DayCounts written = traffic.expected();
  std::set<std::string> counted;
  for (const auto& [key, n] : got) {
    EXPECT_EQ(n, 1u) << key << " counted more than once";
    EXPECT_EQ(written.count(key), 1u) << key << " was never written";
    counted.insert(key.substr(0, key.find(' ')));
  }
  long lost = 0;
  for (const std::string& host : must_count) {
    EXPECT_EQ(counted.count(host), 1u) << host << " was lost, though the size rule counts it";
  }
  for (const auto& [key, n] : written) lost += counted.count(key.substr(0, key.find(' '))) == 0;
  RecordProperty("killed", killed);
  RecordProperty("lost_by_the_size_rule", static_cast<int>(lost));
  // The test proves something only when runs died and others completed. One
  // run in four is never killed; whether a killed one got to its end first
  // depends on how busy the machine is, so it is not required.
  EXPECT_GT(killed, 0);
  EXPECT_GE(completed, kIterations / 4);
  EXPECT_EQ(rotations, kGenerations - 1);
}

}  // namespace
