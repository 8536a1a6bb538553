// End-to-end runs of the real binary: locating the configuration, the run
// lock, the parameters and the log phase.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

// The whole output of a run that stops while loading. Tests compare it with EXPECT_EQ, so any text
// printed after the failure breaks them too. It pairs with exit status 255.
const char* const kLoadFailure =
    "\nLoading the configuration...\n***** Unable to load the parameters...\n";
// Differs from kLoadFailure in lacking the "Loading" line: the search for the configuration gives
// up before loading is announced.
const char* const kNotLocated = "\n***** Unable to locate \"hitcove.cfg\"...\n";

// Cuts the output from the summary heading to its end. A run that printed no summary gives an
// empty string, which equals no summary(), so the comparison fails plainly instead of substr
// throwing.
std::string summaryOf(const RunResult& r) {
  std::size_t at = r.output.find("\nPage Statistics Summary:\n");
  return at == std::string::npos ? std::string() : r.output.substr(at);
}

// The arguments are unique and total visits today, then unique and total visits overall. The text
// ends with the last line of the output, so a run that prints more after its summary does not
// match what summaryOf() returns.
std::string summary(unsigned long tu, unsigned long tt, unsigned long u, unsigned long t) {
  return "\nPage Statistics Summary:\n   Unique visits today: " + std::to_string(tu) + " (" +
         std::to_string(tt) + " total)\n   Unique visits: " + std::to_string(u) + " (" +
         std::to_string(t) + " total)\n";
}

// A configured site with one home-page request in its log. A test picks the working directory and
// the environment, and a summary of one visit shows that the configuration in site.work() was the
// one found.
class LocateConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.configure({"access.log"});
    writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
  }
  // The caller's variables decide where the configuration is looked for; PATH is added here so
  // that the tests need not repeat it. The clock is frozen because the log line has a fixed date
  // that must fall on the run's "today".
  RunResult runIn(const std::string& cwd, std::vector<std::pair<std::string, std::string>> env) {
    RunOptions o;
    o.cwd = cwd;
    o.env = std::move(env);
    o.env.push_back({"PATH", "/usr/bin:/bin"});
    o.fake_time = e2e::kNow;
    return site.runWith(o);
  }
  Site site;
};

// Both variables lead nowhere usable, so a complete run is possible only with the file in the
// current directory.
TEST_F(LocateConfigTest, FileInCurrentDirectoryWinsOverEnvironment) {
  RunResult r = runIn(site.work(),
                      {{"HITCOVE_CONFIG", site.root() + "/missing.cfg"}, {"HOME", "/nonexistent"}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 1, 1, 1, 1, 1));
}

// HOME leads to a good configuration, so the failure shows that a set HITCOVE_CONFIG is final: the
// run does not fall back when the named file is missing. It also ends without leaving a lock file.
TEST_F(LocateConfigTest, ConfigVariableNamingMissingFileFailsWhileLoading) {
  RunResult r =
      runIn(site.root(), {{"HITCOVE_CONFIG", site.root() + "/missing.cfg"}, {"HOME", site.work()}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kLoadFailure);
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
}

// A variable that is set but empty still ends the search, unlike an unset one, with which
// HomeDirectoryHoldsTheFile succeeds. The message is that of a failed search, not of a failed
// load.
TEST_F(LocateConfigTest, EmptyConfigVariableIsNotLocatedAndHomeIsNotConsulted) {
  RunResult r = runIn(site.root(), {{"HITCOVE_CONFIG", ""}, {"HOME", site.work()}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kNotLocated);
}

TEST_F(LocateConfigTest, ConfigVariableNamesTheFile) {
  RunResult r = runIn(site.root(), {{"HITCOVE_CONFIG", site.work() + "/hitcove.cfg"}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(summaryOf(r), summary(1, 1, 1, 1));
}

TEST_F(LocateConfigTest, HomeDirectoryHoldsTheFile) {
  RunResult r = runIn(site.root(), {{"HOME", site.work()}});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(summaryOf(r), summary(1, 1, 1, 1));
}

// The current directory and HOME are both the site's root, which holds no configuration, and
// HITCOVE_CONFIG is not given.
TEST_F(LocateConfigTest, NothingFoundFailsWithoutLock) {
  RunResult r = runIn(site.root(), {{"HOME", site.root()}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kNotLocated);
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
}

TEST(RunLockTest, PresentLockStopsTheRunWithStatusZeroAndStaysInPlace) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
  // A run in progress holds the flock of its lock file.
  e2e::LockHolder holder(site.work() + "/hitcove.pid", "Hitcove running...\n");
  // Without a held lock the run would go ahead, and the checks below would fail for a misleading
  // reason.
  ASSERT_TRUE(holder.holding());
  RunOptions o;
  o.cwd = site.work();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.fake_time = e2e::kNow;
  // A run that waited for the lock instead of giving up would hang here; the limit ends it.
  o.time_limit = 60;
  RunResult r = site.runWith(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "\nLoading the configuration...Done!\nChecking for another running copy..."
            "\n***** Hitcove is already running - TERMINATED!\n");
  EXPECT_EQ(r.errors, "");
  // The refused run must neither remove nor rewrite the holder's file, and the missing database
  // below shows that it stopped before storing anything.
  EXPECT_EQ(readFile(site.work() + "/hitcove.pid"), "Hitcove running...\n");
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.db"));
}

TEST(RunLockTest, CompletedRunLeavesNoLock) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
}

struct BadConfigCase {
  const char* name;
  std::string text;
};

// Eleven configurations, seven lacking one required keyword and four with a bad value, must all
// end with the same output and status and leave no lock file.
TEST(ParameterFailureTest, EachBadConfigurationFailsInTheLoadPhase) {
  const std::string base[] = {"WWW_LOG_DIRECTORY: logs\n", "WORK_DIRECTORY: .\n",
                              "HTML_DIRECTORY: html\n",    "WWW_LOG_LIST: access.log\n",
                              "WWW_LOG_TYPE: default\n",   "USER_ID: jdoe\n",
                              "OUTPUT_HTML: stats.html\n"};
  std::vector<BadConfigCase> cases;
  // One case per line of base, built from all the others: with skip at 3, the text has everything
  // but WWW_LOG_LIST.
  for (std::size_t skip = 0; skip < std::size(base); ++skip) {
    std::string text;
    for (std::size_t i = 0; i < std::size(base); ++i) {
      if (i != skip) text += base[i];
    }
    cases.push_back({"missing required keyword", text});
  }
  // Swaps the line at index at for another. The indexes passed below depend on the order of base:
  // if it changed, a case would drop some other required keyword and still fail to load, so the
  // test would pass without checking its own fault.
  auto replaced = [&base](std::size_t at, const std::string& line) {
    std::string text;
    for (std::size_t i = 0; i < std::size(base); ++i) text += i == at ? line : base[i];
    return text;
  };
  // OUTPUT_HTML is repeated in the replacement so that the title stays the only fault. The next
  // word after PAGE_TITLE: is a keyword and must not be taken as the title.
  cases.push_back({"title without value",
                   replaced(6, "OUTPUT_HTML: stats.html\nPAGE_TITLE:\nPRIOR_REPORTS: 3\n")});
  // Layout names are case-sensitive: "default" is accepted elsewhere in these tests, "Default" is
  // not.
  cases.push_back({"unknown layout", replaced(4, "WWW_LOG_TYPE: Default\n")});
  // The keyword following on the same line ends the list before it has any log.
  cases.push_back(
      {"log list without values", replaced(3, "WWW_LOG_LIST: WWW_LOG_TYPE: default\n")});
  // A value ending in a colon is taken for a keyword, which leaves HTML_DIRECTORY without a value.
  cases.push_back({"directory that reads as a keyword", replaced(2, "HTML_DIRECTORY: C:\n")});
  for (const BadConfigCase& c : cases) {
    Site site;
    writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
    // Written directly, not through configure(), so that the faulty text is exactly what the run
    // reads.
    writeFile(site.work() + "/hitcove.cfg", c.text);
    RunResult r = site.run();
    EXPECT_EQ(r.status, 255) << c.name << "\n" << c.text;
    EXPECT_EQ(r.output, kLoadFailure) << c.name << "\n" << c.text;
    EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid")) << c.name;
  }
}

TEST(ParameterTest, KeywordsInAnyOrderAndQuotedTitleReachThePage) {
  Site site;
  std::string text =
      "OUTPUT_HTML: stats.html\nPAGE_TITLE: \"My Home Page\"\nUSER_ID: jdoe\n"
      "WWW_LOG_TYPE: default\nWWW_LOG_LIST: access.log\n"
      "HTML_DIRECTORY: \"" +
      site.html() + "\"\nWORK_DIRECTORY: \"" + site.work() + "\"\nWWW_LOG_DIRECTORY: \"" +
      site.logs() + "\"\n";
  writeFile(site.work() + "/hitcove.cfg", text);
  writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(site.page().find("<TITLE>My Home Page</TITLE>\n"), std::string::npos);

  // The 14 characters are the 12 of the title and its two quotes. Unquoted, the value ends at the
  // first blank, so the page is titled "My"; the leftover words do not make the load fail.
  text.replace(text.find("\"My Home Page\""), 14, "My Home Page");
  writeFile(site.work() + "/hitcove.cfg", text);
  r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(site.page().find("<TITLE>My</TITLE>\n"), std::string::npos);
}

// The requests are for another user's page, so they raise the number of entries found without
// recording a visit.
std::string manyLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += logLine("x.example.com", "21/Dec/2026:10:00:00", "/~other/");
  return text;
}

// Progress is printed at multiples of 1024, followed by four backspaces that let the next number
// overwrite it. With 2048 lines, 1024 and 2048 are shown and erased, then the final 2048 is
// printed; 1023 lines show no progress at all.
TEST(ProgressCountTest, CountIsShownEvery1024EntriesWithBackspaces) {
  struct Case {
    int lines;
    std::string shown;
  };
  const Case cases[] = {
      {0, "0 found - Done!\n"},
      {1023, "1023 found - Done!\n"},
      {1024, "1024\b\b\b\b1024 found - Done!\n"},
      {2048, "1024\b\b\b\b2048\b\b\b\b2048 found - Done!\n"},
  };
  for (const Case& c : cases) {
    Site site;
    site.configure({"access.log", "other.log"});
    writeFile(site.log("access.log"), manyLines(c.lines));
    // An empty log read last must not reset the count carried over from the first one.
    writeFile(site.log("other.log"), "");
    RunResult r = site.run();
    ASSERT_EQ(r.status, 0) << r.output;
    // Starting at the phase's heading makes the match cover everything printed before the final
    // count, so an extra progress number is noticed.
    std::string want = "Processing new logfile entries..." + c.shown;
    EXPECT_NE(r.output.find(want), std::string::npos) << c.lines << "\n" << r.output;
  }
}

// Seven entries are found and four recorded: three home-page requests (home, tilde, both) and one
// for the watched page (cv). The summary counts both kinds together, while the page's CV line must
// show 1.
TEST(LogPhaseTest, HomePageAndWatchedPageRequestsAreRecordedOnce) {
  Site site;
  site.configure({"access.log"}, "WWW_PAGE_LIST: /~jdoe/cv.html CV\n");
  std::string log;
  log += logLine("home.example.de", "22/Dec/2026:08:00:00", "/~jdoe/");
  // %7E is the URL encoding of the tilde, so this is the same home page and must be counted.
  log += logLine("tilde.example.de", "22/Dec/2026:08:00:01", "/%7Ejdoe/");
  log += logLine("cv.example.fr", "22/Dec/2026:08:00:02", "/~jdoe/cv.html");
  // Both a home-page request and the watched page's id: a home-page visit only.
  log += logLine("both.example.fr", "22/Dec/2026:08:00:03", "/~jdoe/", "/~jdoe/cv.html");
  log += logLine("other.example.fr", "22/Dec/2026:08:00:04", "/~other/");
  // The referrer names the watched page, the request does not.
  log +=
      logLine("ref.example.fr", "22/Dec/2026:08:00:05", "/img/logo.png", "http://x/~jdoe/cv.html");
  // The user field holds the home-page path; the request does not.
  log += "user.example.fr - /~jdoe/ [22/Dec/2026:08:00:06 +0000] \"GET /x HTTP/1.1\" 200 1\n";
  writeFile(site.log("access.log"), log);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 7, 4, 4, 4, 4));
  EXPECT_NE(site.page().find("<LI>CV: <B>1</B> Visits Today (1 Total)\n"), std::string::npos);
}

// Lines appended after the position that the log's content confirms were
// never read: a request in the same second as the newest visit and a line
// the server wrote late are counted. Without the positions file the newest
// visit counted is the cut-off again.
TEST(LogPhaseTest, EntriesAtOrBeforeTheNewestVisitCountOnlyWhenThePositionIsConfirmed) {
  for (bool keep_positions : {true, false}) {
    SCOPED_TRACE(keep_positions ? "confirmed position" : "size rule");
    Site site;
    site.configure({"access.log"});
    writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:09:00:00", "/~jdoe/"));
    // This first run stores the visit at 09:00:00 as the newest and the position after its line;
    // the second run depends on both.
    ASSERT_EQ(site.run().status, 0);
    if (!keep_positions) {
      ASSERT_EQ(::unlink((site.work() + "/hitcove.pos").c_str()), 0);
    }
    testing_support::appendFile(site.log("access.log"),
                                logLine("b.example.de", "22/Dec/2026:09:00:00", "/~jdoe/") +
                                    logLine("c.example.de", "22/Dec/2026:08:00:00", "/~jdoe/") +
                                    logLine("d.example.de", "22/Dec/2026:09:00:01", "/~jdoe/"));
    RunResult r = site.run();
    ASSERT_EQ(r.status, 0) << r.output;
    // Three in both cases: even without the positions file, the line already read is not read
    // again. The cut-off decides what is recorded, not what is found.
    EXPECT_NE(r.output.find("entries...3 found - Done!\n"), std::string::npos) << r.output;
    // With the position confirmed, b, c and d join a, giving 4. Otherwise b (same second) and c
    // (an hour earlier) fall to the cut-off and d alone is added, giving 2.
    EXPECT_EQ(summaryOf(r), keep_positions ? summary(4, 4, 4, 4) : summary(2, 2, 2, 2));
    EXPECT_EQ(r.errors, "");
  }
}

TEST(LogPhaseTest, FutureTimesAreNotRecordedAndDoNotStopLaterCounting) {
  Site site;
  site.configure({"access.log"});
  std::string log;
  log += logLine("future.example.de", "22/Dec/2027:10:00:00", "/~jdoe/");  // a year ahead
  log += logLine("edge.example.de", "23/Dec/2026:12:00:00", "/~jdoe/");    // a day ahead: allowed
  log += logLine("past-edge.example.de", "23/Dec/2026:12:00:01", "/~jdoe/");  // one second more
  log += logLine("now.example.de", "22/Dec/2026:10:00:00", "/~jdoe/");
  writeFile(site.log("access.log"), log);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  // Two visits are recorded, edge and now, but edge is dated the 23rd, so today has one.
  EXPECT_EQ(summaryOf(r), summary(1, 1, 2, 2));
  // The newest recorded visit is the allowed one a day ahead; the day after,
  // visits later than it are counted again.
  testing_support::appendFile(site.log("access.log"),
                              logLine("later.example.de", "23/Dec/2026:13:00:00", "/~jdoe/"));
  r = site.run("2026-12-23 14:00:00");
  ASSERT_EQ(r.status, 0) << r.output;
  // On the 23rd, edge and later are today's two visits; with now from the day before the total is
  // three.
  EXPECT_EQ(summaryOf(r), summary(2, 2, 3, 3));
}

// The user field holds a bracketed date ahead of the real one. If the first bracket were taken,
// the visit would lie far in the future and go unrecorded, leaving one visit instead of two.
TEST(LogPhaseTest, ForgedDateInUserFieldDoesNotChooseTheTime) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"),
            "evil.example.de - [01/Jan/9999:00:00:00 +0000] [22/Dec/2026:10:00:00 +0000] "
            "\"GET /~jdoe/ HTTP/1.1\" 200 1 \"-\" \"-\"\n" +
                logLine("good.example.de", "22/Dec/2026:11:00:00", "/~jdoe/"));
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(summaryOf(r), summary(2, 2, 2, 2));
}

}  // namespace
