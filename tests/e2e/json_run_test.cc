// End-to-end runs with JSON_OUTPUT: the report is published with the page,
// matches its schema, and holds the page's figures and those that
// hitcove-dump --json finds in the saved database. The checks read the
// report with python3's strict JSON parser and jsonschema
// (tests/e2e/json_check.py).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::shellQuoted;
using e2e::Site;
using testing_support::fileMode;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

using Names = std::vector<std::string>;

// Three days of visits, two watched pages, a request for another user.
std::string threeDays() {
  // Of these 7 lines, 6 are for ~jdoe: two on the 20th, one on the 21st and three on the 22nd.
  // "%7E" is the percent-encoded "~", so the total of 6 that the tests expect holds only if that
  // request counts as one for the home page.
  return logLine("a.example.de", "20/Dec/2026:08:03:40", "/~jdoe/") +
         logLine("b.example.co.uk", "20/Dec/2026:09:00:00", "/~jdoe/cv.html") +
         logLine("a.example.de", "21/Dec/2026:10:00:00", "/%7Ejdoe/") +
         logLine("c.example.com", "21/Dec/2026:11:00:00", "/~other/") +
         logLine("203.0.113.9", "22/Dec/2026:07:00:00", "/~jdoe/") +
         logLine("a.example.de", "22/Dec/2026:09:30:00", "/~jdoe/photos.html") +
         logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/");
}

// Every setting ends in a newline because the text goes into the configuration as whole lines. The
// title "My CV" needs its quotes for the space in it, while Photos stands without.
const char* const kExtra =
    "JSON_OUTPUT: stats.json\nFULL_LIST: enabled\nPRIOR_REPORTS: 3\n"
    "WWW_PAGE_LIST: /~jdoe/cv.html \"My CV\" /~jdoe/photos.html Photos\n";

// Googletest builds a new fixture for each test, so no log, database or report carries over from
// one test to another.
class JsonRunTest : public ::testing::Test {
 protected:
  // A failure or a skip raised here keeps the test body from running, so the tests can call the
  // checker without looking for python3 themselves.
  void SetUp() override {
    if (e2e::jsonCheckPython().empty()) {
      if (e2e::jsonschemaRequired()) FAIL() << "python3 with jsonschema is not installed";
      GTEST_SKIP() << "python3 with jsonschema is not installed (python3-jsonschema)";
    }
  }

  // The report in the work directory, which the program writes next to the page; the published
  // copy is in site_.html().
  std::string json() const { return site_.work() + "/stats.json"; }

  // Every line of text is a line of the page.
  static void expectLinesOnPage(const std::string& text, const std::string& page) {
    // The search puts a newline on both sides of each line, so a line that is merely part of a
    // longer one on the page does not match.
    std::size_t start = 0;
    int lines = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      EXPECT_NE(page.find("\n" + line + "\n"), std::string::npos) << line << "\n" << page;
      ++lines;
      start = end + 1;
    }
    // With empty or very short text the loop would check next to nothing and still pass, so a
    // minimum number of lines is required.
    EXPECT_GT(lines, 10);
  }

  // Checks all the files in one call of the checker, whose output is shown when the status is not
  // 0.
  void expectValid(const std::vector<std::string>& files) const {
    std::string args = "validate " + shellQuoted(e2e::schemaPath());
    for (const std::string& f : files) {
      // Appended in two steps: GCC 12 warns (-Wrestrict) about " " + text.
      args += ' ';
      args += shellQuoted(f);
    }
    e2e::CommandResult check = e2e::runJsonCheck(args);
    EXPECT_EQ(check.status, 0) << check.out;
  }

  // The figures of the report equal the page's and the dump's.
  void expectSameFiguresEverywhere(const std::string& page) const {
    // The checker turns the report into lines as the page should show them, so the page itself
    // needs no parsing. A failed ASSERT below leaves only this helper, and the calling test goes
    // on.
    e2e::CommandResult lines = e2e::runJsonCheck("page-lines " + shellQuoted(json()) + " 3");
    ASSERT_EQ(lines.status, 0);
    expectLinesOnPage(lines.out, page);
    const std::string dumped = site_.root() + "/dump.json";
    ASSERT_EQ(e2e::dumpJson(site_.work() + "/hitcove.db", dumped), 0);
    expectValid({json(), dumped});
    // Report and dump are each reduced to a text of figures by the same command, and those texts
    // are compared, not the JSON files.
    e2e::CommandResult ours = e2e::runJsonCheck("figures " + shellQuoted(json()));
    e2e::CommandResult dump = e2e::runJsonCheck("figures " + shellQuoted(dumped));
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(dump.status, 0);
    // Two outputs without any visitor would also be equal, so one known visitor must be there
    // first.
    EXPECT_NE(ours.out.find("visitor 'a.example.de' "), std::string::npos) << ours.out;
    EXPECT_EQ(ours.out, dump.out);
  }

  Site site_;
};

TEST_F(JsonRunTest, ReportIsPublishedWithThePageAndAddsNoConsoleLine) {
  site_.configure({"access.log"}, kExtra);
  writeFile(site_.log("access.log"), threeDays());
  // Fixes the mask so that the mode 0644 expected below does not depend on the caller's umask. The
  // old mask is put back before the first ASSERT, which could leave the test early.
  mode_t old = ::umask(022);
  RunResult r = site_.run();
  ::umask(old);
  ASSERT_EQ(r.status, 0) << r.output;
  // The log has 7 entries; on 22 December 2 sites made 3 requests, and over the three days 3 sites
  // made 6. The request for /~other/ counts only in the 7.
  EXPECT_EQ(r.output, e2e::fullTranscript(site_, 7, 2, 3, 3, 6));
  EXPECT_EQ(r.errors, "");
  const std::string report = readFile(json());
  EXPECT_EQ(readFile(site_.html() + "/stats.json"), report);
  EXPECT_EQ(fileMode(site_.html() + "/stats.json"), 0644);
  // The complete listings also show that the run leaves no temporary file behind in either
  // directory.
  EXPECT_EQ(listDir(site_.html()), (Names{"stats.html", "stats.json"}));
  EXPECT_EQ(listDir(site_.work()),
            (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html", "stats.json"}));
  // A plain text search, so the indent and the space after the colon must match the report
  // exactly.
  EXPECT_NE(report.find("  \"generated\": \"2026-12-22T12:00:00\",\n"), std::string::npos)
      << report;
  expectValid({json()});
}

TEST_F(JsonRunTest, FiguresEqualThePagesAndTheDumpsRunAfterRun) {
  site_.configure({"access.log"}, kExtra);
  writeFile(site_.log("access.log"), threeDays());
  RunResult first = site_.run();
  ASSERT_EQ(first.status, 0) << first.output;
  expectSameFiguresEverywhere(site_.page());
  // The next run adds to the counts and replaces both files.
  testing_support::appendFile(site_.log("access.log"),
                              logLine("d.example.de", "22/Dec/2026:11:00:00", "/~jdoe/cv.html") +
                                  logLine("a.example.de", "22/Dec/2026:11:30:00", "/~jdoe/"));
  RunResult second = site_.run();
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(readFile(site_.html() + "/stats.json"), readFile(json()));
  // d.example.de is not in the first log, so finding it shows that the second run rewrote the
  // report.
  EXPECT_NE(readFile(json()).find("\"site\":\"d.example.de\""), std::string::npos);
  expectSameFiguresEverywhere(site_.page());
}

TEST_F(JsonRunTest, PageDatabaseAndConsoleAreTheSameWithAndWithoutTheReport) {
  // This second site has the settings of kExtra except JSON_OUTPUT; a change to kExtra has to be
  // made here too, or the pages may differ for another reason.
  Site without;
  without.configure({"access.log"},
                    "FULL_LIST: enabled\nPRIOR_REPORTS: 3\n"
                    "WWW_PAGE_LIST: /~jdoe/cv.html \"My CV\" /~jdoe/photos.html "
                    "Photos\n");
  site_.configure({"access.log"}, kExtra);
  for (const Site* s : {&site_, &without}) writeFile(s->log("access.log"), threeDays());
  RunResult with_report = site_.run();
  RunResult plain = without.run();
  ASSERT_EQ(with_report.status, 0) << with_report.output;
  ASSERT_EQ(plain.status, 0) << plain.output;
  EXPECT_EQ(site_.page(), without.page());
  EXPECT_EQ(site_.database().size(), without.database().size());
  EXPECT_EQ(with_report.output, e2e::fullTranscript(site_, 7, 2, 3, 3, 6));
  EXPECT_EQ(plain.output, e2e::fullTranscript(without, 7, 2, 3, 3, 6));
  EXPECT_EQ(listDir(without.html()), Names{"stats.html"});
}

TEST_F(JsonRunTest, ReportServedFromTheWorkDirectoryIsNotCopied) {
  site_.configure({"access.log"}, kExtra);
  std::string config = readFile(site_.work() + "/hitcove.cfg");
  // Makes the work directory the place of publication as well, by replacing the first mention of
  // the html path. If the path were missing, replace() would throw and the test would fail.
  config.replace(config.find(site_.html()), site_.html().size(), site_.work());
  writeFile(site_.work() + "/hitcove.cfg", config);
  writeFile(site_.log("access.log"), threeDays());
  RunResult r = site_.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Copying"), std::string::npos) << r.output;
  // The old html directory is still there but gets neither page nor report.
  EXPECT_TRUE(listDir(site_.html()).empty());
  expectValid({json()});
}

TEST_F(JsonRunTest, ReportNamedLikeThePageFailsTheParameters) {
  site_.configure({"access.log"}, "JSON_OUTPUT: stats.html\n");
  writeFile(site_.log("access.log"), threeDays());
  RunResult r = site_.run();
  EXPECT_EQ(r.status, 255);
  // The 9 is the line of JSON_OUTPUT in hitcove.cfg, the first line of the extra text, so it
  // changes with the number of lines that configure() writes before it.
  EXPECT_EQ(r.errors,
            "hitcove: hitcove.cfg:9: JSON_OUTPUT: \"stats.html\" names the page of "
            "OUTPUT_HTML (" +
                site_.work() + "/stats.html); the report needs a name of its own\n");
  EXPECT_EQ(r.output, "\nLoading the configuration...\n***** Unable to load the parameters...\n");
  // Only the configuration is there: the run stops before it creates a database, a position file
  // or a page.
  EXPECT_EQ(listDir(site_.work()), (Names{"hitcove.cfg"}));
  EXPECT_TRUE(listDir(site_.html()).empty());
}

}  // namespace
