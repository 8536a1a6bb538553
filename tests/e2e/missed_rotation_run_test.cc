// A rotation the list misses: only access.log is listed, and the lines it
// received between the last run and its rotation now lie in a generation
// beside it (access.log.1, access.log.1.gz, access.log-YYYYMMDD, ...). The
// run names that file and the WWW_LOG_LIST that reads it, on standard error,
// and reads nothing of it; with the list it suggests, the next run counts
// those lines once, and every visit written is counted exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/rotation_support.h"

namespace {

using e2e::DayCounts;
using e2e::readDatabase;
using e2e::Site;
using e2e::Traffic;
using testing_support::RunResult;

const std::int64_t kStart = e2e::utcSeconds(2026, 12, 21, 23, 59, 50);

enum class Rotation {
  kNone,
  kRename,           // access.log.1, a new access.log
  kCompressAtOnce,   // access.log.1.gz (compress without delaycompress)
  kDated,            // access.log-20261222 (dateext)
  kDatedCompressed,  // access.log-20261222.gz (dateext, compress)
  kCopyTruncate,     // access.log.1 a copy, access.log cut to nothing
};

struct MissedCase {
  const char* name;
  std::vector<std::string> logs;  // as listed in WWW_LOG_LIST
  Rotation rotation;
  int after_rotation;      // lines in access.log when the run comes
  const char* generation;  // the file the warning names, or null: no warning
  int unfixed_runs;        // runs with the list unchanged before it is fixed
};

const MissedCase kCases[] = {
    {"RenamedToDotOne", {"access.log"}, Rotation::kRename, 2, "access.log.1", 0},
    {"RenamedWithTheNewLogStillEmpty", {"access.log"}, Rotation::kRename, 0, "access.log.1", 0},
    {"CompressedWithoutDelaycompress",
     {"access.log"},
     Rotation::kCompressAtOnce,
     2,
     "access.log.1.gz",
     0},
    {"DateextRenamed", {"access.log"}, Rotation::kDated, 2, "access.log-20261222", 0},
    {"DateextCompressed",
     {"access.log"},
     Rotation::kDatedCompressed,
     2,
     "access.log-20261222.gz",
     0},
    {"Copytruncate", {"access.log"}, Rotation::kCopyTruncate, 2, "access.log.1", 0},
    {"CopytruncateWithTheLogStillEmpty",
     {"access.log"},
     Rotation::kCopyTruncate,
     0,
     "access.log.1",
     0},
    {"ToldAgainUntilTheListIsFixed", {"access.log"}, Rotation::kRename, 2, "access.log.1", 2},
    {"NoRotation", {"access.log"}, Rotation::kNone, 2, nullptr, 0},
    {"RotatedWithDotOneListed", {"access.log.1", "access.log"}, Rotation::kRename, 2, nullptr, 0},
    {"CopytruncateWithDotOneListed",
     {"access.log.1", "access.log"},
     Rotation::kCopyTruncate,
     2,
     nullptr,
     0},
};

void PrintTo(const MissedCase& c, std::ostream* out) { *out << c.name; }

// What the lines between the last run and the rotation leave beside the log.
void rotate(const Site& site, Traffic* traffic, Rotation rotation) {
  switch (rotation) {
    case Rotation::kNone:
      break;
    case Rotation::kRename:
      traffic->rotateByRename("access.log");
      break;
    case Rotation::kCompressAtOnce:
      traffic->rotateByRename("access.log", Traffic::Compress::kAtOnce);
      break;
    case Rotation::kDated:
    case Rotation::kDatedCompressed: {
      const std::string dated = site.log("access.log-20261222");
      ASSERT_EQ(::rename(site.log("access.log").c_str(), dated.c_str()), 0);
      testing_support::writeFile(site.log("access.log"), "");
      if (rotation == Rotation::kDatedCompressed) {
        testing_support::writeFile(dated + ".gz", e2e::gzipped(testing_support::readFile(dated),
                                                               site.root() + "/scratch"));
        ASSERT_EQ(::unlink(dated.c_str()), 0);
      }
      break;
    }
    case Rotation::kCopyTruncate:
      traffic->rotateByCopyTruncate("access.log");
      break;
  }
}

std::string missedWarning(const Site& site, const std::string& generation) {
  return "hitcove: " + site.log("access.log") +
         " was rotated; the lines written to it after the last one read are in " +
         site.log(generation) +
         ", which WWW_LOG_LIST does not name, and are not read; to count them once, list that "
         "file before the log: WWW_LOG_LIST: " +
         generation + " access.log\n";
}

class MissedRotationRunTest : public ::testing::TestWithParam<MissedCase> {};

TEST_P(MissedRotationRunTest, GenerationIsNamedAndTheSuggestedListCountsItOnce) {
  const MissedCase& c = GetParam();
  Site site;
  site.configure(c.logs);
  Traffic traffic(site, kStart);
  traffic.write("access.log", 5);
  RunResult first = e2e::runAt(site);
  ASSERT_EQ(first.status, 0) << first.output << first.errors;
  ASSERT_EQ(first.errors, e2e::missingLogWarnings(site, c.logs));

  // Lines after the last run, then the rotation, then lines of the new log.
  const std::size_t missed_from = traffic.linesWritten();
  traffic.write("access.log", 3);
  const std::size_t missed_to = traffic.linesWritten();
  rotate(site, &traffic, c.rotation);
  traffic.write("access.log", c.after_rotation);

  const std::string warning = c.generation != nullptr ? missedWarning(site, c.generation) : "";
  std::size_t read_at_last_run = missed_from;
  for (int run = 0; run <= c.unfixed_runs; ++run) {
    SCOPED_TRACE(testing_support::numbered("run with the list unchanged ", run + 1));
    if (run > 0) traffic.write("access.log", 1);
    RunResult r = e2e::runAt(site);
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    EXPECT_EQ(r.errors, warning);
    const std::size_t not_read = run == 0 && c.generation != nullptr ? missed_to - missed_from : 0;
    EXPECT_EQ(e2e::foundCount(r.output),
              static_cast<long>(traffic.linesWritten() - read_at_last_run - not_read));
    read_at_last_run = traffic.linesWritten();
    const DayCounts got = readDatabase(site.database()).counts;
    const DayCounts want = c.generation != nullptr ? traffic.expectedWithout(missed_from, missed_to)
                                                   : traffic.expected();
    EXPECT_EQ(got, want) << e2e::describeDifference(got, want);
  }
  if (c.generation == nullptr) return;

  // The owner lists what the warning says; the missed lines are counted,
  // once, with the lines written since.
  const std::string list_at = "WWW_LOG_LIST: ";
  const std::string suggested =
      warning.substr(warning.rfind(list_at) + list_at.size(), std::string::npos);
  site.configure({suggested.substr(0, suggested.size() - 1)});
  traffic.write("access.log", 2);
  RunResult fixed = e2e::runAt(site);
  ASSERT_EQ(fixed.status, 0) << fixed.output << fixed.errors;
  EXPECT_EQ(fixed.errors, "");
  EXPECT_EQ(e2e::foundCount(fixed.output),
            static_cast<long>(missed_to - missed_from + traffic.linesWritten() - read_at_last_run));
  const DayCounts got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
  EXPECT_EQ(e2e::cleanRunCounts(traffic.allText()), traffic.expected());

  // And nothing again in the run after.
  RunResult after = e2e::runAt(site);
  ASSERT_EQ(after.status, 0) << after.output << after.errors;
  EXPECT_EQ(after.errors, "");
  EXPECT_EQ(e2e::foundCount(after.output), 0);
  EXPECT_EQ(readDatabase(site.database()).counts, traffic.expected());
}

std::string caseName(const ::testing::TestParamInfo<MissedCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Rotations, MissedRotationRunTest, ::testing::ValuesIn(kCases), caseName);

}  // namespace
