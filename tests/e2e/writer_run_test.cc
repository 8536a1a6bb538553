// A log written while the runs read it: a child process appends lines in
// pieces of random sizes, so that lines are split across write() calls, with
// small sleeps between them, and (in one case) renames the log away and
// opens a new one as a server does at a rotation; runs follow one another
// all the while. After the writer stops, one last run: the counts per site
// equal those of a clean run over the final logs, and no site appears that
// the writer never wrote (a line read half-written gives the name of
// another site: "t.example.de" for "cut.example.de").
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "tests/e2e/rotation_support.h"

namespace {

using e2e::DayCounts;
using e2e::readDatabase;
using e2e::Site;
using testing_support::numbered;
using testing_support::RunResult;

struct WriterCase {
  const char* name;
  int lines;
  int rotate_every;  // lines between the writer's rotations; 0: none
  // Seconds between one line's time and the next: 0 or 1 at random, or
  // always 1 (a rotated log's new file is read with the newest visit as
  // the cut-off, which would drop its lines in the newest second).
  bool same_seconds;
};

const WriterCase kWriters[] = {
    {"AppendedInPieces", 1500, 0, true},
    {"AppendedInPiecesAndRotatedByRename", 1500, 300, false},
};

void PrintTo(const WriterCase& c, std::ostream* out) { *out << c.name; }

// What the writer does, worked out before it starts, so that the child
// only writes, renames and sleeps.
struct WriteStep {
  std::string bytes;  // to append; empty: rotate
  long sleep_us = 0;
};

// Host names of different lengths, each the end of a longer one, so that a
// line read from its middle would show as a site of its own.
std::string hostFor(int n) {
  static const char* const kNames[] = {"t.example.de", "cut.example.de", "ut.example.de",
                                       "a.cut.example.de"};
  return numbered("n", n % 7) + "." + kNames[n % 4];
}

class WriterRunTest : public ::testing::TestWithParam<WriterCase> {
 protected:
  static constexpr int kGenerations = 6;

  void SetUp() override {
    for (int k = kGenerations; k >= 1; --k) logs_.push_back(numbered("access.log.", k));
    logs_.emplace_back("access.log");
    site_.configure(logs_);
    for (const std::string& log : logs_) testing_support::writeFile(site_.log(log), "");
  }

  // The child: every step in order, then it ends.
  [[noreturn]] void write(const std::vector<WriteStep>& steps) {
    int fd = ::open(site_.log("access.log").c_str(), O_WRONLY | O_APPEND);
    for (const WriteStep& step : steps) {
      if (step.bytes.empty()) {
        ::close(fd);
        for (int k = kGenerations; k >= 1; --k) {
          ::rename(site_.log(numbered("access.log.", k)).c_str(),
                   site_.log(numbered("access.log.", k + 1)).c_str());
        }
        ::rename(site_.log("access.log").c_str(), site_.log("access.log.1").c_str());
        fd = ::open(site_.log("access.log").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      } else if (::write(fd, step.bytes.data(), step.bytes.size()) !=
                 static_cast<ssize_t>(step.bytes.size())) {
        ::_exit(1);
      }
      struct timespec pause = {0, step.sleep_us * 1000};
      ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
  }

  Site site_;
  std::vector<std::string> logs_;
};

TEST_P(WriterRunTest, EveryLineIsCountedOnceAndNoHalfLineMakesASite) {
  const WriterCase& c = GetParam();
  std::mt19937 random(testing_support::testSeed());
  std::uniform_int_distribution<int> piece(1, 160);
  std::uniform_int_distribution<long> sleep_us(0, 1500);
  std::uniform_int_distribution<int> step_time(0, 1);

  std::vector<WriteStep> steps;
  std::vector<e2e::WrittenLine> lines;
  std::int64_t when = e2e::utcSeconds(2026, 12, 22, 8, 0, 0);
  std::string pending;
  auto flush = [&] {
    for (std::size_t at = 0; at < pending.size();) {
      std::size_t n =
          std::min<std::size_t>(static_cast<std::size_t>(piece(random)), pending.size() - at);
      steps.push_back({pending.substr(at, n), sleep_us(random)});
      at += n;
    }
    pending.clear();
  };
  for (int i = 0; i < c.lines; ++i) {
    if (c.rotate_every > 0 && i > 0 && i % c.rotate_every == 0) {
      flush();
      steps.push_back({"", sleep_us(random)});
    }
    e2e::WrittenLine line;
    line.host = hostFor(i);
    line.when = when;
    line.home = i % 5 != 4;
    line.text = e2e::logLine(line.host, e2e::logTime(when), line.home ? "/~jdoe/" : "/~jdox/");
    pending += line.text;
    lines.push_back(line);
    when += c.same_seconds ? step_time(random) : 1;
    // Pieces may end anywhere, inside a line or across several.
    if (random() % 4 == 0) flush();
  }
  flush();

  DayCounts expected;
  for (const e2e::WrittenLine& line : lines) {
    if (line.home) ++expected[line.host + " 2026-12-22"];
  }

  pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) write(steps);

  int runs = 0;
  int status = 0;
  for (;;) {
    bool done = ::waitpid(writer, &status, WNOHANG) == writer;
    RunResult r = e2e::runAt(site_);
    ++runs;
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    // A rotation seen while a run starts: the log is briefly missing (when
    // the run lists it, places it or opens it), or replaced by the new one.
    // Nothing else is reported.
    std::size_t from = 0;
    for (std::size_t lf; (lf = r.errors.find('\n', from)) != std::string::npos; from = lf + 1) {
      const std::string line = r.errors.substr(from, lf - from);
      EXPECT_TRUE(
          c.rotate_every > 0 &&
          (line.find(": No such file or directory; not read") != std::string::npos ||
           line.find(": No such file or directory; this log and the ones after it are "
                     "read in the next run") != std::string::npos ||
           line.find(": was replaced by another file while the run started; skipped in "
                     "this run") != std::string::npos ||
           line.find(": is gone since the run started; skipped in this run") != std::string::npos))
          << line;
    }
    EXPECT_EQ(from, r.errors.size()) << r.errors;
    // At no moment a visit counted twice, or a site that was never written.
    for (const auto& [key, n] : readDatabase(site_.database()).counts) {
      auto want = expected.find(key);
      ASSERT_NE(want, expected.end()) << key << " was never written (run " << runs << ")";
      EXPECT_LE(n, want->second) << key << " (run " << runs << ")";
    }
    if (done) break;
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer failed";
  RunResult last = e2e::runAt(site_);
  ASSERT_EQ(last.status, 0) << last.output << last.errors;
  EXPECT_EQ(last.errors, "");

  const DayCounts got = readDatabase(site_.database()).counts;
  EXPECT_EQ(got, expected) << e2e::describeDifference(got, expected);
  // The same as one clean run over the final logs, oldest first.
  std::string all;
  for (const std::string& log : logs_) all += testing_support::readFile(site_.log(log));
  EXPECT_EQ(e2e::cleanRunCounts(all), expected);
  // The test proves something only when runs met the log being written.
  EXPECT_GT(runs, 10);
  RecordProperty("runs", runs);
}

std::string writerName(const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Writers, WriterRunTest, ::testing::ValuesIn(kWriters), writerName);

}  // namespace
