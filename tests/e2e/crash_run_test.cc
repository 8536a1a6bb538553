// A run killed with SIGKILL in the middle of saving a large database: the
// next run must load the previous or the new complete file, never fail to
// load and never start afresh.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Site;
using testing_support::pathExists;
using testing_support::RunOptions;
using testing_support::RunResult;

constexpr int kVisitors = 150000;

std::string manyVisitors(int first, int count, const char* when) {
  std::string text;
  text.reserve(static_cast<std::size_t>(count) * 100);
  char host[64];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(host, sizeof host, "h%d.example.de", i);
    text += std::string(host) + " - - [" + when + " +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1\n";
  }
  return text;
}

unsigned long overallUnique(const std::string& output) {
  std::size_t at = output.find("   Unique visits: ");
  if (at == std::string::npos) return 0;
  return std::stoul(output.substr(at + 18));
}

TEST(CrashRunTest, KilledSaveLeavesALoadableDatabase) {
  Site site;
  site.configure({"access.log"});
  testing_support::writeFile(site.log("access.log"),
                             manyVisitors(0, kVisitors, "22/Dec/2026:08:00:00"));
  RunResult first = site.run();
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_EQ(overallUnique(first.output), static_cast<unsigned long>(kVisitors));

  const std::string tmp = site.work() + "/hitcove.db.tmp";
  int extra = 0;
  int killed_mid_save = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    testing_support::appendFile(site.log("access.log"),
                                manyVisitors(kVisitors + extra, 1000, "22/Dec/2026:09:00:00"));
    extra += 1000;
    RunOptions o;
    o.cwd = site.work();
    o.env = {{"PATH", "/usr/bin:/bin"}};
    o.fake_time = e2e::kNow;
    int pid = testing_support::startHitcove(o);
    // Kill as soon as the new file is being written, a little later at each attempt.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pathExists(tmp) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 7));
    ::kill(pid, SIGKILL);
    RunResult killed = testing_support::waitHitcove(pid);
    if (killed.signal == SIGKILL && pathExists(tmp)) ++killed_mid_save;
    // A killed run leaves its lock file behind; the next run takes it over.
    RunResult next = site.run();
    ASSERT_EQ(next.status, 0) << "attempt " << attempt << "\n" << next.output;
    EXPECT_GE(overallUnique(next.output), static_cast<unsigned long>(kVisitors)) << attempt;
    EXPECT_FALSE(pathExists(tmp));
    EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  }
  // The test proves something only when some runs died while writing.
  EXPECT_GT(killed_mid_save, 0);
}

}  // namespace
