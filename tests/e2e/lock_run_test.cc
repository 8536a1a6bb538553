// The run lock of the real binary when a lock file is found: a file left
// behind by a run that did not end cleanly is taken over, with one line on
// standard error; one that cannot be told from a live run's stops the run as
// a live one does. Runs killed at random instants never keep the next run
// out nor get a visit counted twice, and of twenty runs let go at once over
// a file left behind exactly one works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::appendFile;
using testing_support::listDir;
using testing_support::numbered;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

using Names = std::vector<std::string>;

// Seconds a single run may take before it counts as hung.
constexpr int kTimeLimit = 120;

const char* const kBusy =
    "\nLoading the configuration...Done!\n"
    "Checking for another running copy...\n***** Hitcove is already running - TERMINATED!\n";

std::string lockPath(const Site& site) { return site.work() + "/hitcove.pid"; }

std::string takenOverLine(const Site& site) {
  return "hitcove: " + lockPath(site) +
         " was left behind by a run that did not end cleanly (killed?); taken over\n";
}

RunOptions optionsFor(const Site& site) {
  RunOptions o;
  o.cwd = site.work();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.fake_time = e2e::kNow;
  o.time_limit = kTimeLimit;
  return o;
}

RunResult runSeparately(const Site& site) { return site.runWith(optionsFor(site)); }

std::string summaryOf(const std::string& output) {
  std::size_t at = output.find("\nPage Statistics Summary:\n");
  return at == std::string::npos ? std::string() : output.substr(at);
}

enum class Found { kLeftBehind, kKilledHolder, kNamedPipe, kDirectory, kSymbolicLink };

struct FoundCase {
  const char* name;
  Found found;
  const char* content;  // of the file left behind
  const char* reason;   // null: taken over; else the run stops and says this
};

// Puts the lock file in place; the holder, when there is one, is killed.
void plant(const Site& site, const FoundCase& c) {
  const std::string path = lockPath(site);
  switch (c.found) {
    case Found::kLeftBehind:
      writeFile(path, c.content);
      break;
    case Found::kKilledHolder: {
      e2e::LockHolder holder(path, c.content);
      ASSERT_TRUE(holder.holding());
      holder.kill();
      break;
    }
    case Found::kNamedPipe:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
      break;
    case Found::kDirectory:
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
      break;
    case Found::kSymbolicLink:
      writeFile(site.root() + "/elsewhere", c.content);
      ASSERT_EQ(::symlink((site.root() + "/elsewhere").c_str(), path.c_str()), 0);
      break;
  }
}

TEST(FoundLockRunTest, FileLeftBehindIsTakenOverAndAnyOtherStopsTheRun) {
  const FoundCase cases[] = {
      {"left by a killed run", Found::kLeftBehind, "Hitcove running...\n", nullptr},
      {"left empty by a power loss", Found::kLeftBehind, "", nullptr},
      {"made by hand", Found::kLeftBehind, "please wait\n", nullptr},
      {"its holder killed", Found::kKilledHolder, "Hitcove running...\n", nullptr},
      {"a named pipe", Found::kNamedPipe, "", "not a regular file"},
      {"a directory", Found::kDirectory, "", "not a regular file"},
      {"a symbolic link", Found::kSymbolicLink, "Hitcove running...\n",
       "Too many levels of symbolic links"},
  };
  for (const FoundCase& c : cases) {
    Site site;
    site.configure({"access.log"});
    writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
    ASSERT_NO_FATAL_FAILURE(plant(site, c)) << c.name;
    RunResult r = runSeparately(site);
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_FALSE(r.timed_out) << c.name;
    if (c.reason == nullptr) {
      EXPECT_EQ(r.output, e2e::fullTranscript(site, 1, 1, 1, 1, 1)) << c.name;
      EXPECT_EQ(r.errors, takenOverLine(site)) << c.name;
      EXPECT_FALSE(pathExists(lockPath(site))) << c.name;
      EXPECT_EQ(listDir(site.work()),
                (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html"}))
          << c.name;
    } else {
      EXPECT_EQ(r.output, kBusy) << c.name;
      EXPECT_EQ(r.errors, "hitcove: " + lockPath(site) + ": " + c.reason +
                              "; taken for a run in progress: remove it by hand if there is none\n")
          << c.name;
      EXPECT_TRUE(pathExists(lockPath(site))) << c.name;
      EXPECT_EQ(listDir(site.work()), (Names{"hitcove.cfg", "hitcove.pid"})) << c.name;
    }
  }
}

// The log's kth line: a home-page visit, one second after the line before,
// from one of a few thousand sites.
std::string numberedVisit(int k) {
  constexpr int kSites = 4000;
  int day = 21 + k / 86400;
  int second = k % 86400;
  char when[32];
  std::snprintf(when, sizeof when, "%02d/Dec/2026:%02d:%02d:%02d", day, second / 3600,
                second / 60 % 60, second % 60);
  return logLine(numbered("h", k % kSites) + ".example.de", when, "/~jdoe/");
}

std::string visitsFrom(int first, int count) {
  std::string text;
  for (int k = first; k < first + count; ++k) text += numberedVisit(k);
  return text;
}

TEST(KilledRunTest, RunsKilledAtRandomInstantsNeverKeepTheNextOneOutNorCountTwice) {
  constexpr int kIterations = 30;
  constexpr int kBatch = 4000;  // lines appended before each killed run
  Site site;
  site.configure({"access.log"}, "FULL_LIST: enabled\n");
  writeFile(site.log("access.log"), visitsFrom(0, kBatch));
  // A first run, timed, tells over which span to spread the kills.
  auto started = std::chrono::steady_clock::now();
  RunResult first = runSeparately(site);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(first.status, 0) << first.output << first.errors;
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took) * 3 / 2;

  std::mt19937 random(testing_support::testSeed());
  std::uniform_int_distribution<long> instant(0, span.count());
  int lines = kBatch;
  int taken_over = 0;
  RunResult last;
  for (int i = 0; i < kIterations; ++i) {
    appendFile(site.log("access.log"), visitsFrom(lines, kBatch));
    lines += kBatch;
    int pid = testing_support::startHitcove(optionsFor(site));
    std::this_thread::sleep_for(std::chrono::microseconds(instant(random)));
    ::kill(pid, SIGKILL);
    RunResult killed = testing_support::waitHitcove(pid, kTimeLimit);
    ASSERT_FALSE(killed.timed_out) << i;

    last = runSeparately(site);
    ASSERT_EQ(last.status, 0) << i << "\n" << last.output << last.errors;
    EXPECT_NE(last.output.find("Checking for another running copy...Done!\n"), std::string::npos)
        << i << "\n"
        << last.output;
    EXPECT_NE(summaryOf(last.output), "") << i << "\n" << last.output;
    if (last.errors == takenOverLine(site)) {
      ++taken_over;
    } else {
      EXPECT_EQ(last.errors, "") << i;
    }
    // Neither the lock nor a temporary name of it is left.
    for (const std::string& n : listDir(site.work())) {
      EXPECT_NE(n.rfind("hitcove.pid", 0), 0U) << i << ": " << n;
    }
  }
  // The test proves something only when some runs died holding the lock.
  EXPECT_GT(taken_over, 0);

  // One clean run over the same lines counts the same.
  Site clean;
  clean.configure({"access.log"}, "FULL_LIST: enabled\n");
  writeFile(clean.log("access.log"), readFile(site.log("access.log")));
  RunResult once = runSeparately(clean);
  ASSERT_EQ(once.status, 0) << once.output << once.errors;
  EXPECT_NE(summaryOf(once.output), "");
  EXPECT_EQ(summaryOf(last.output), summaryOf(once.output));
}

TEST(KilledRunTest, OneOfTwentyRunsLetGoAtOnceOverAFileLeftBehindWorks) {
  constexpr int kRuns = 20;
  constexpr int kSites = 20000;
  Site site;
  site.configure({"access.log"});
  // The visits follow a sparse hole of 1 GiB, so that the working run reads
  // for a while and still holds the lock when the others reach it.
  const std::string log = site.log("access.log");
  {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  std::string visits = "\n";
  for (int i = 0; i < kSites; ++i) {
    visits += logLine(numbered("h", i) + ".example.de", "22/Dec/2026:10:00:00", "/~jdoe/");
  }
  appendFile(log, visits);
  writeFile(lockPath(site), "Hitcove running...\n");

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<int> pids;
  for (int i = 0; i < kRuns; ++i) {
    RunOptions o = optionsFor(site);
    o.start_gate_fd = gate[0];
    o.output_file = site.root() + numbered("/run", i) + ".out";
    o.error_file = site.root() + numbered("/run", i) + ".err";
    pids.push_back(testing_support::startHitcove(o));
  }
  ::close(gate[0]);
  // Every child waits for one byte: one write lets all of them go at once.
  std::string bytes(kRuns, 'g');
  ASSERT_EQ(::write(gate[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(gate[1]);

  int workers = 0;
  int busy = 0;
  for (int i = 0; i < kRuns; ++i) {
    RunResult r = testing_support::waitHitcove(pids[i], kTimeLimit);
    std::string out = readFile(site.root() + numbered("/run", i) + ".out");
    std::string err = readFile(site.root() + numbered("/run", i) + ".err");
    EXPECT_FALSE(r.timed_out) << i;
    EXPECT_EQ(r.status, 0) << out << err;
    if (out == kBusy) {
      ++busy;
      EXPECT_EQ(err, "") << i;
    } else {
      ++workers;
      EXPECT_EQ(summaryOf(out),
                numbered("\nPage Statistics Summary:\n   Unique visits today: ", kSites) +
                    numbered(" (", kSites) + numbered(" total)\n   Unique visits: ", kSites) +
                    numbered(" (", kSites) + " total)\n")
          << out;
      EXPECT_EQ(err, takenOverLine(site)) << i;
    }
  }
  EXPECT_EQ(workers, 1);
  EXPECT_EQ(busy, kRuns - 1);
  EXPECT_FALSE(pathExists(lockPath(site)));
  EXPECT_EQ(listDir(site.work()),
            (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html"}));
}

}  // namespace
