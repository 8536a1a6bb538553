// Twenty runs let go at the same instant on one working directory: exactly
// one takes the lock and does the work, every other one says that a run is
// in progress and ends with 0, and the counts are those of a single run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Site;
using testing_support::listDir;
using testing_support::numbered;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;

constexpr int kRuns = 20;
constexpr int kSites = 20000;

const std::string kBusy =
    "\nLoading the configuration...Done!\n"
    "Checking for another running copy...\n***** Hitcove is already running - TERMINATED!\n";

std::string manyVisits() {
  std::string text;
  for (int i = 0; i < kSites; ++i) {
    text += numbered("h", i) +
            ".example.de - - [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1\n";
  }
  return text;
}

bool has(const std::string& output, const std::string& text) {
  return output.find(text) != std::string::npos;
}

TEST(ConcurrentRunTest, OneOfTwentySimultaneousRunsDoesTheWork) {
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
  testing_support::appendFile(log, "\n" + manyVisits());

  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<int> pids;
  std::vector<std::string> outputs;
  for (int i = 0; i < kRuns; ++i) {
    RunOptions o;
    o.cwd = site.work();
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.fake_time = e2e::kNow;
    o.start_gate_fd = gate[0];
    o.output_file = site.root() + numbered("/run", i) + ".out";
    outputs.push_back(o.output_file);
    pids.push_back(testing_support::startHitcove(o));
  }
  ::close(gate[0]);
  // Every child waits for one byte: one write lets all of them go at once.
  std::string bytes(kRuns, 'g');
  ASSERT_EQ(::write(gate[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(gate[1]);

  int workers = 0;
  int busy = 0;
  std::string work_output;
  for (int i = 0; i < kRuns; ++i) {
    RunResult r = testing_support::waitHitcove(pids[i]);
    std::string out = readFile(outputs[i]);
    EXPECT_EQ(r.status, 0) << out;
    EXPECT_EQ(r.signal, 0);
    if (out == kBusy) {
      ++busy;
    } else {
      ++workers;
      work_output = out;
    }
  }
  EXPECT_EQ(workers, 1);
  EXPECT_EQ(busy, kRuns - 1);
  EXPECT_TRUE(has(work_output, "Saving the new site database...Done!\n")) << work_output;
  const std::string counts =
      numbered("   Unique visits: ", kSites) + numbered(" (", kSites) + " total)\n";
  EXPECT_TRUE(has(work_output, counts)) << work_output;
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  EXPECT_EQ(listDir(site.work()),
            (std::vector<std::string>{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html"}));

  // A later run finds nothing new and the same counts.
  RunResult after = site.run();
  ASSERT_EQ(after.status, 0) << after.output;
  EXPECT_TRUE(has(after.output, "0 found - Done!\n")) << after.output;
  EXPECT_TRUE(has(after.output, counts)) << after.output;
}

}  // namespace
