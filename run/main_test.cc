// The run driver in this process, where a test can take the memory away
// from the visit records: a visit that cannot be recorded fails the run
// before the save, and the next run counts it once.
#include "run/main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "records/recordmemory.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// The sink is installed as a plain function, which can hold no state of its own, so the lines
// collect at namespace scope and have to be cleared between runs.
std::vector<std::string> reported;
void catchReport(const std::string& line) { reported.push_back(line); }

class RunDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reported.clear();
    setDiagnosticSink(catchReport);
    fault_.setTime(1797940800);  // 2026-12-22 12:00:00 UTC
    // The driver consults this variable only when the current directory has no hitcove.cfg; a file
    // there would be used instead of this one.
    fault_.setEnvironment("HITCOVE_CONFIG", config().c_str());
    // Work and HTML directory are the same, so copyPage returns at once, and without JSON_OUTPUT
    // the page is the only report.
    writeFile(config(), "WWW_LOG_DIRECTORY: \"" + dir_.path() + "\"\nWORK_DIRECTORY: \"" +
                            dir_.path() + "\"\nHTML_DIRECTORY: \"" + dir_.path() +
                            "\"\nWWW_LOG_LIST: access.log\nWWW_LOG_TYPE: default\n"
                            "USER_ID: jdoe\nOUTPUT_HTML: stats.html\n");
    std::string log;
    // Fifty different hosts, each with one home-page request two hours before the set clock, so no
    // entry is held back as too late.
    for (int i = 0; i < 50; ++i) {
      log += testing_support::numbered("h", i) +
             ".example.de - - [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1\n";
    }
    writeFile(dir_.file("access.log"), log);
  }
  void TearDown() override {
    // The allocation setting outlives the fixture object, so it is reset here even when a test
    // ends early.
    failRecordAllocation(0);
    setDiagnosticSink(nullptr);
    resetSettings();
  }
  std::string config() const { return dir_.file("hitcove.cfg"); }

  // One run: its result and its standard output.
  std::pair<Int, std::string> run() {
    ScopedEnv scoped(&fault_);
    ::testing::internal::CaptureStdout();
    Int rc = hitcoveMain();
    return {rc, ::testing::internal::GetCapturedStdout()};
  }

  TempDir dir_;
  FaultEnv fault_;
};

TEST_F(RunDriverTest, VisitThatCannotBeRecordedFailsTheRunBeforeTheSave) {
  failRecordAllocation(20, true);
  auto [rc, out] = run();
  EXPECT_EQ(rc, -1);
  // Fifty entries stay below the first progress step of 1024, so no count appears between the
  // announcement and the failure message.
  EXPECT_EQ(out,
            "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
            "Loading the site database...Done!\nProcessing new logfile entries...\n"
            "***** Unable to record the log entries...\n");
  // One line only: processEntry reports the cause, and hitcoveMain then passes fail an empty one.
  EXPECT_EQ(reported,
            (std::vector<std::string>{
                "hitcove: out of memory while recording a visit from " + dir_.file("access.log") +
                "; nothing is saved, and the next run reads the same lines again\n"}));
  EXPECT_FALSE(pathExists(dir_.file("hitcove.db")));
  EXPECT_FALSE(pathExists(dir_.file("hitcove.pid")));

  // With memory again, every visit is counted once.
  failRecordAllocation(0);
  // Drops the first run's report, so that the final check covers the second run alone.
  reported.clear();
  auto [rc2, out2] = run();
  EXPECT_EQ(rc2, 0);
  // The failed run saved neither database nor positions, so all fifty lines are read again.
  EXPECT_NE(out2.find("50 found - Done!"), std::string::npos) << out2;
  EXPECT_NE(out2.find("   Unique visits: 50 (50 total)\n"), std::string::npos) << out2;
  EXPECT_TRUE(reported.empty());
}

}  // namespace
