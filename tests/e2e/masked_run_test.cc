// A run with PUBLISH_SITES: masked: both page styles and the JSON report
// show each site reduced to its network or domain, the rows of one form
// merged with their figures combined, while the console, the database and
// hitcove-dump keep the full names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_check.h"

namespace {

using e2e::logLine;
using e2e::shellQuoted;
using e2e::Site;
using testing_support::RunResult;
using testing_support::writeFile;

// Eleven sites over four days; twelve visits, four of them today (Dec 22).
std::string fourDays() {
  return logLine("2001:db8:42:1::5", "19/Dec/2026:08:00:00", "/~jdoe/") +
         logLine("dsl-12.example.co.uk", "20/Dec/2026:08:00:00", "/~jdoe/") +
         logLine("::ffff:203.0.113.200", "20/Dec/2026:09:00:00", "/~jdoe/") +
         logLine("localhost", "20/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("dsl-40.example.co.uk", "21/Dec/2026:09:00:00", "/~jdoe/") +
         logLine("203.0.113.77", "21/Dec/2026:11:00:00", "/~jdoe/") +
         logLine("2001:db8:42:ffff::9", "21/Dec/2026:12:00:00", "/~jdoe/") +
         logLine("<b>x</b>", "21/Dec/2026:13:00:00", "/~jdoe/") +
         logLine("203.0.113.9", "22/Dec/2026:07:00:00", "/~jdoe/") +
         logLine("DSL-40.Example.CO.UK", "22/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("203.0.113.77", "22/Dec/2026:11:30:00", "/~jdoe/") +
         logLine("b.jdoe.github.io", "22/Dec/2026:11:40:00", "/~jdoe/");
}

// What the full names leave on a page or in a report; none of it may be
// published.
const std::vector<std::string> kFullNames = {
    "2001:db8:42:1", "ffff",        "dsl-",   "DSL-",       "203.0.113.200",
    "203.0.113.77",  "203.0.113.9", "b.jdoe", "&lt;b&gt;x", "<b>x</b>"};

// The two lists sort differently, by name for today's and by most visits first for the full one,
// so the tests see merged rows ordered by their combined figures. The text ends in a newline
// because runFourDays appends further keywords to it.
const char* const kLists =
    "COUNTRY_NAMES: enabled\nDAILY_LIST: enabled\nDAILY_SORT_KEY: alphanumeric\n"
    "FULL_LIST: enabled\nFULL_SORT_KEY: visits\nFULL_SORT_ORDER: reverse\n";

// A run of the four days' log with the lists and the extra keywords.
RunResult runFourDays(Site& site, const std::string& extra) {
  site.configure({"access.log"}, kLists + extra);
  // Gives the UK ending the label that the pages show beside example.co.uk.
  writeFile(site.work() + "/country.txt", "UK United Kingdom\n\n");
  writeFile(site.log("access.log"), fourDays());
  return site.run();
}

// The records a database holds from its first visitor on.
std::string visitorRecords(const Site& site) {
  const std::string db = site.database();
  const std::size_t first = db.find("2001:db8:42:1::5");
  // A missing first visitor gives an empty string; substr at npos would throw instead.
  return first == std::string::npos ? std::string() : db.substr(first);
}

void expectNoFullName(const std::string& text) {
  // The entries are fragments, so "dsl-" catches both dsl-12 and dsl-40. The search is
  // case-sensitive, hence the separate "DSL-", and the markup name is sought both raw and escaped.
  for (const std::string& name : kFullNames) {
    // EXPECT rather than ASSERT, so one run reports every name that leaked.
    EXPECT_EQ(text.find(name), std::string::npos) << name << "\n" << text;
  }
}

// Compares three sites fed the same log: masked, without the keyword, and with "full". The masked
// run may differ from the second only in what it publishes, and the third must give the same page
// as the second.
TEST(MaskedRunTest, TheClassicPageMergesTheRowsOfEachForm) {
  Site site;
  RunResult r = runFourDays(site, "PUBLISH_SITES: masked\n");
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  // The figures count the visitors as the database has them.
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 12, 4, 4, 11, 12));
  EXPECT_EQ(r.errors, "");
  const std::string page = site.page();
  // The heading still says 11 unique sites although the list below has six rows: merging changes
  // the rows, not the totals.
  EXPECT_NE(page.find("Unique web site visits today: <B>4</B>\n<BR>\n"
                      "Total web site visits today: <B>4</B>\n<BR>\n"
                      "Unique web site visits: <B>11</B>\n<BR>\n"
                      "Total web site visits: <B>12</B>\n<HR>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<B>Today's Visitor List:</B>\n<P>\n<UL>\n"
                      "<LI><B>203.0.113.0/24:</B> 2 Visits Today (4 Total)\n"
                      "<LI><B>example.co.uk (United Kingdom):</B> 1 Visit Today (3 Total)\n"
                      "<LI><B>jdoe.github.io</B>\n"
                      "</UL>\n<HR>\n"),
            std::string::npos)
      << page;
  // The order follows the merged totals 4, 3, 2, 1, 1, 1, which add up to the 12 visits above. The
  // three forms with one visit stand in the order of their first visits, Dec 20, 21 and 22.
  EXPECT_NE(page.find("<B>Comprehensive Visitor List:</B>\n<P>\n<UL>\n"
                      "<LI><B>203.0.113.0/24:</B> 2 Visits Today (4 Total)\n"
                      "<LI><B>example.co.uk (United Kingdom):</B> 1 Visit Today (3 Total)\n"
                      "<LI><B>2001:db8:42::/48:</B> Visit #2 occurred Dec 21\n"
                      "<LI><B>localhost:</B> First Visit Dec 20\n"
                      "<LI><B>(no host name):</B> First Visit Dec 21\n"
                      "<LI><B>jdoe.github.io:</B> First Visit Today\n"
                      "</UL>\n<HR>\n"),
            std::string::npos)
      << page;
  expectNoFullName(page);

  // The database is the one a run without the keyword saves.
  Site full;
  RunResult f = runFourDays(full, "");
  ASSERT_EQ(f.status, 0) << f.output << f.errors;
  EXPECT_EQ(f.output, e2e::fullTranscript(full, 12, 4, 4, 11, 12));
  EXPECT_EQ(visitorRecords(site), visitorRecords(full));
  // Two empty strings would also compare equal, so this makes sure that the comparison above had
  // records to compare.
  EXPECT_FALSE(visitorRecords(site).empty());
  EXPECT_NE(
      full.page().find("<LI><B>dsl-12.example.co.uk (United Kingdom):</B> First Visit Dec 20\n"),
      std::string::npos);
  // "full" is the page without the keyword, byte for byte.
  Site said_full;
  ASSERT_EQ(runFourDays(said_full, "PUBLISH_SITES: full\n").status, 0);
  EXPECT_EQ(said_full.page(), full.page());
}

TEST(MaskedRunTest, TheModernPageMergesTheRowsAndSaysSo) {
  Site site;
  RunResult r = runFourDays(site, "PAGE_STYLE: modern\nPUBLISH_SITES: masked\n");
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, "");
  const std::string page = site.page();
  EXPECT_NE(page.find("<p class=\"counting\">A visit is a request whose line names the home page, "
                      "by one site on one day; addresses are shown reduced to their network and "
                      "names to their domain.</p>"),
            std::string::npos)
      << page;
  // These two rows open both tables, because sorting by name and sorting by visits put the same
  // two forms first. The cells hold the site, its country, today's visits, all visits and the
  // latest visit; the wbr tags let a long name break after a dot or a single colon.
  const std::string rows =
      "<tr><td>203.<wbr>0.<wbr>113.<wbr>0/24</td><td></td><td>2</td><td>4</td><td>Latest Visit "
      "Today</td></tr>\n"
      "<tr><td>example.<wbr>co.<wbr>uk</td><td>United Kingdom</td><td>1</td><td>3</td>"
      "<td>Latest Visit Today</td></tr>\n";
  // Ending at the closing tbody proves that no further row follows the six forms.
  const std::string full_rows =
      rows +
      "<tr><td>2001:<wbr>db8:<wbr>42::/48</td><td></td><td>0</td><td>2</td>"
      "<td>Latest Visit Dec 21</td></tr>\n"
      "<tr><td>localhost</td><td></td><td>0</td><td>1</td><td>First Visit Dec 20</td></tr>\n"
      "<tr><td>(no host name)</td><td></td><td>0</td><td>1</td><td>First Visit Dec 21</td></tr>\n"
      "<tr><td>jdoe.<wbr>github.<wbr>io</td><td></td><td>1</td><td>1</td><td>First Visit "
      "Today</td></tr>\n"
      "</tbody>";
  // Here jdoe.github.io follows example.co.uk directly, while the full table has three rows
  // between them, so this text can match only today's table.
  const std::string daily_rows = rows +
                                 "<tr><td>jdoe.<wbr>github.<wbr>io</td><td></td><td>1</td><td>1</"
                                 "td><td>First Visit Today</td></tr>\n"
                                 "</tbody>";
  EXPECT_NE(page.find(daily_rows), std::string::npos) << page;
  EXPECT_NE(page.find(full_rows), std::string::npos) << page;
  expectNoFullName(page);
  const std::string tidy = e2e::findTidy();
  // The markup check runs only where tidy is found; without it the test still passes on the
  // comparisons above.
  if (!tidy.empty()) {
    e2e::TidyResult checked = e2e::runTidy(tidy, site.work() + "/stats.html");
    EXPECT_EQ(checked.status, 0) << checked.messages;
  }

  // Without the keyword the sentence is not there.
  Site full;
  ASSERT_EQ(runFourDays(full, "PAGE_STYLE: modern\n").status, 0);
  EXPECT_EQ(full.page().find("class=\"counting\""), std::string::npos);
}

class MaskedJsonRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::jsonCheckPython().empty()) {
      // FAIL returns from SetUp, so where jsonschema is required its absence is an error and the
      // skip below is not reached.
      if (e2e::jsonschemaRequired()) FAIL() << "python3 with jsonschema is not installed";
      GTEST_SKIP() << "python3 with jsonschema is not installed (python3-jsonschema)";
    }
  }
};

// Checks the report in stages: against the schema, figure by figure, for leaked names, and against
// the classic page of the same run. Last it dumps the database to show that the full names are
// still there.
TEST_F(MaskedJsonRunTest, TheReportHoldsOneVisitorPerFormAndTheDumpTheFullNames) {
  Site site;
  RunResult r = runFourDays(site, "JSON_OUTPUT: stats.json\nPUBLISH_SITES: masked\n");
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const std::string json = site.work() + "/stats.json";
  e2e::CommandResult valid =
      e2e::runJsonCheck("validate " + shellQuoted(e2e::schemaPath()) + " " + shellQuoted(json));
  EXPECT_EQ(valid.status, 0) << valid.out;
  e2e::CommandResult figures = e2e::runJsonCheck("figures " + shellQuoted(json));
  ASSERT_EQ(figures.status, 0);
  // The head and the days count the visitors as the database has them; a
  // form's day records are its visitors' merged by date.
  EXPECT_EQ(figures.out,
            "last_access 2026-12-22T11:40:00\n"
            "logged_since 2026-12-19T08:00:00\n"
            "unique 11 total 12\n"
            "day 2026-12-19 1 1\n"
            "day 2026-12-20 3 3\n"
            "day 2026-12-21 4 4\n"
            "day 2026-12-22 4 4\n"
            "visitor '2001:db8:42::/48' 2 2026-12-19T08:00:00 2026-12-21T12:00:00 "
            "2026-12-19/08:00:00/1 2026-12-21/12:00:00/1\n"
            "visitor 'example.co.uk' 3 2026-12-20T08:00:00 2026-12-22T10:00:00 "
            "2026-12-20/08:00:00/1 2026-12-21/09:00:00/1 2026-12-22/10:00:00/1\n"
            "visitor '203.0.113.0/24' 4 2026-12-20T09:00:00 2026-12-22T11:30:00 "
            "2026-12-20/09:00:00/1 2026-12-21/11:00:00/1 2026-12-22/11:30:00/2\n"
            "visitor 'localhost' 1 2026-12-20T10:00:00 2026-12-20T10:00:00 "
            "2026-12-20/10:00:00/1\n"
            "visitor '(no host name)' 1 2026-12-21T13:00:00 2026-12-21T13:00:00 "
            "2026-12-21/13:00:00/1\n"
            "visitor 'jdoe.github.io' 1 2026-12-22T11:40:00 2026-12-22T11:40:00 "
            "2026-12-22/11:40:00/1\n");
  const std::string report = testing_support::readFile(json);
  EXPECT_NE(
      report.find(R"({"site":"example.co.uk","country":"UK","country_name":"United Kingdom")"),
      std::string::npos)
      << report;
  expectNoFullName(report);

  // The report's forms give the classic page's lines.
  e2e::CommandResult lines = e2e::runJsonCheck("page-lines " + shellQuoted(json) + " 0");
  ASSERT_EQ(lines.status, 0);
  const std::string page = site.page();
  std::size_t start = 0;
  while (start < lines.out.size()) {
    const std::size_t end = lines.out.find('\n', start);
    // If the last line has no newline, end is npos and substr simply takes the rest of the text.
    const std::string line = lines.out.substr(start, end - start);
    // The classic lines of the report carry no country label.
    if (line.find("example.co.uk") == std::string::npos) {
      // The newlines on both sides make the whole line match, not a part of a longer one.
      EXPECT_NE(page.find("\n" + line + "\n"), std::string::npos) << line;
    }
    // Setting start to npos ends the loop; npos + 1 would wrap to 0 and begin again.
    start = end == std::string::npos ? end : end + 1;
  }

  // hitcove-dump reads the owner's own file: every full name.
  const std::string dumped = site.work() + "/dump.json";
  ASSERT_EQ(e2e::dumpJson(site.work() + "/hitcove.db", dumped), 0);
  e2e::CommandResult dump = e2e::runJsonCheck("figures " + shellQuoted(dumped));
  ASSERT_EQ(dump.status, 0);
  for (const char* name : {"'2001:db8:42:1::5'", "'dsl-12.example.co.uk'", "'203.0.113.77'",
                           "'DSL-40.Example.CO.UK'", "'<b>x</b>'", "'b.jdoe.github.io'"}) {
    // The quotes and the blank after the name make the match exact, so a masked or shortened form
    // cannot pass for the full name.
    EXPECT_NE(dump.out.find(std::string("visitor ") + name + " "), std::string::npos) << name;
  }
}

}  // namespace
