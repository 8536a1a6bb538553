// End-to-end runs over a log that spans two years: the months and the years
// of the JSON report and of the modern page against figures worked out by
// hand, over the turn of the year, with months that no one visited and a
// site that came on several days of one month.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_check.h"

namespace {

using e2e::logLine;
using e2e::shellQuoted;
using e2e::Site;
using testing_support::RunResult;
using testing_support::writeFile;

// Today is Dec 22, 2026 (e2e::kNow).
// - a.example.de: Nov 30, 2025; twice on Dec 31, 2025; Jan 1, 2026; Dec 21,
//   2026: in both Decembers, in the January after the turn of the year, once
//   in each year;
// - b.example.com: Jan 5, 20 and 28, 2026: three days of one month;
// - 192.0.2.7: the watched page on Jan 6 and the home page on Mar 15, 2026;
// - c.example.fr: twice today, once the watched page.
// A request for the watched page names the home page too, so it is a visit
// as well. Nobody came in February or from April to November 2026.
std::string twoYears() {
  return logLine("a.example.de", "30/Nov/2025:10:00:00", "/~jdoe/") +
         logLine("a.example.de", "31/Dec/2025:08:00:00", "/~jdoe/") +
         logLine("a.example.de", "31/Dec/2025:23:59:00", "/%7Ejdoe/") +
         logLine("a.example.de", "01/Jan/2026:00:01:00", "/~jdoe/") +
         logLine("b.example.com", "05/Jan/2026:09:00:00", "/~jdoe/") +
         logLine("192.0.2.7", "06/Jan/2026:09:00:00", "/~jdoe/cv.html") +
         logLine("b.example.com", "20/Jan/2026:09:00:00", "/~jdoe/") +
         logLine("b.example.com", "28/Jan/2026:09:00:00", "/~jdoe/") +
         logLine("192.0.2.7", "15/Mar/2026:12:00:00", "/~jdoe/") +
         logLine("a.example.de", "21/Dec/2026:18:00:00", "/~jdoe/") +
         logLine("c.example.fr", "22/Dec/2026:07:00:00", "/~jdoe/") +
         logLine("c.example.fr", "22/Dec/2026:08:00:00", "/~jdoe/cv.html");
}

const char* const kMonths =
    "month 2025-11 1 1\n"
    "month 2025-12 1 2\n"
    "month 2026-01 3 5\n"
    "month 2026-02 0 0\n"
    "month 2026-03 1 1\n"
    "month 2026-04 0 0\n"
    "month 2026-05 0 0\n"
    "month 2026-06 0 0\n"
    "month 2026-07 0 0\n"
    "month 2026-08 0 0\n"
    "month 2026-09 0 0\n"
    "month 2026-10 0 0\n"
    "month 2026-11 0 0\n"
    "month 2026-12 2 3\n"
    "year 2025 1 3\n"
    "year 2026 4 9\n";

class HistoryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.configure({"access.log"},
                    "PAGE_STYLE: modern\nJSON_OUTPUT: stats.json\n"
                    "FULL_LIST: enabled\nWWW_PAGE_LIST: /~jdoe/cv.html CV\n");
    writeFile(site_.log("access.log"), twoYears());
    RunResult r = site_.run();
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    ASSERT_EQ(r.errors, "");
  }
  std::string json() const { return site_.work() + "/stats.json"; }

  Site site_;
};

TEST_F(HistoryRunTest, ReportsMonthsAndYearsAreTheHandWorkedFiguresAndValid) {
  if (e2e::jsonCheckPython().empty()) {
    if (e2e::jsonschemaRequired()) FAIL() << "python3 with jsonschema is not installed";
    GTEST_SKIP() << "python3 with jsonschema is not installed (python3-jsonschema)";
  }
  // The check also holds the figures against the days and the visitors'
  // day records of the same document.
  e2e::CommandResult periods = e2e::runJsonCheck("periods " + shellQuoted(json()));
  ASSERT_EQ(periods.status, 0) << periods.out;
  EXPECT_EQ(periods.out, kMonths);
  // The dump's months end with the last that holds a visit, here the same.
  const std::string dumped = site_.root() + "/dump.json";
  ASSERT_EQ(e2e::dumpJson(site_.work() + "/hitcove.db", dumped), 0);
  e2e::CommandResult dump = e2e::runJsonCheck("periods " + shellQuoted(dumped));
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_EQ(dump.out, kMonths);
  std::string args = "validate " + shellQuoted(e2e::schemaPath());
  // Appended in steps: GCC 12 warns (-Wrestrict) about " " + text.
  for (const std::string& file : {json(), dumped}) {
    args += ' ';
    args += shellQuoted(file);
  }
  e2e::CommandResult valid = e2e::runJsonCheck(args);
  EXPECT_EQ(valid.status, 0) << valid.out;
}

// The text between start and the next end after it, or "<none>".
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  std::size_t a = text.find(start);
  if (a == std::string::npos) return "<none>";
  a += start.size();
  std::size_t b = text.find(end, a);
  return b == std::string::npos ? "<none>" : text.substr(a, b - a);
}

// The months of the page are the current one and the twelve before it
// (November 2025 is left out), newest first; the years every year from the
// first visit on; the watched page's visits by month beside them.
TEST_F(HistoryRunTest, PagesMonthsYearsAndWatchedPageAreTheHandWorkedFigures) {
  const std::string page = site_.page();
  // This month's and last month's unique visits stand among the totals.
  EXPECT_NE(page.find("<li>Unique web site visits this month: <b>2</b></li>\n"
                      "<li>Unique web site visits last month: <b>0</b></li>\n</ul>\n"),
            std::string::npos)
      << page;
  const std::string months = between(page, "<h2 id=\"visits-per-month\">", "</section>");
  // The chart, oldest month first, each bar's figures in its title.
  EXPECT_NE(months.find("aria-label=\"Unique sites and visits per month, Dec 2025 to Dec 2026\""),
            std::string::npos)
      << months;
  EXPECT_EQ(between(months, "<desc>", "</desc>"),
            "Dec 2025: 1 unique, 2 total; Jan 2026: 3 unique, 5 total; Feb 2026: 0 unique, 0 "
            "total; Mar 2026: 1 unique, 1 total; Apr 2026: 0 unique, 0 total; May 2026: 0 unique, "
            "0 total; Jun 2026: 0 unique, 0 total; Jul 2026: 0 unique, 0 total; Aug 2026: 0 "
            "unique, 0 total; Sep 2026: 0 unique, 0 total; Oct 2026: 0 unique, 0 total; Nov 2026: "
            "0 unique, 0 total; Dec 2026: 2 unique, 3 total.");
  EXPECT_NE(months.find("Dec 2025 to Dec 2026, highest month: 5 visits"), std::string::npos);
  EXPECT_EQ(between(months, "<table", "</table>"),
            " class=\"pages periods\">\n"
            "<thead><tr><th scope=\"col\">Month</th><th scope=\"col\">Unique sites</th>"
            "<th scope=\"col\">Visits</th></tr></thead>\n<tbody>\n"
            "<tr><th scope=\"row\">Dec 2026</th><td>2</td><td>3</td></tr>\n"
            "<tr><th scope=\"row\">Nov 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Oct 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Sep 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Aug 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Jul 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Jun 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">May 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Apr 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Mar 2026</th><td>1</td><td>1</td></tr>\n"
            "<tr><th scope=\"row\">Feb 2026</th><td>0</td><td>0</td></tr>\n"
            "<tr><th scope=\"row\">Jan 2026</th><td>3</td><td>5</td></tr>\n"
            "<tr><th scope=\"row\">Dec 2025</th><td>1</td><td>2</td></tr>\n"
            "</tbody>\n")
      << page;
  EXPECT_EQ(between(page, "<h2 id=\"visits-per-year\">", "</table>"),
            "Visits per year</h2>\n<table class=\"pages periods\">\n"
            "<thead><tr><th scope=\"col\">Year</th><th scope=\"col\">Unique sites</th>"
            "<th scope=\"col\">Visits</th></tr></thead>\n<tbody>\n"
            "<tr><th scope=\"row\">2026</th><td>4</td><td>9</td></tr>\n"
            "<tr><th scope=\"row\">2025</th><td>1</td><td>3</td></tr>\n"
            "</tbody>\n");
  const std::string pages = between(page, "<h2 id=\"pages-per-month\">", "</table>");
  EXPECT_NE(pages.find("<th scope=\"col\">Month</th><th scope=\"col\">CV</th>"), std::string::npos)
      << pages;
  EXPECT_NE(pages.find("<tbody>\n<tr><th scope=\"row\">Dec 2026</th><td>1</td></tr>\n"),
            std::string::npos)
      << pages;
  EXPECT_NE(pages.find("<tr><th scope=\"row\">Jan 2026</th><td>1</td></tr>\n"
                       "<tr><th scope=\"row\">Dec 2025</th><td>0</td></tr>\n</tbody>"),
            std::string::npos)
      << pages;
  // After the days and before the visitor list.
  EXPECT_LT(page.find("Individual Web Page Visits</h2>"), page.find("Visits per month</h2>"));
  EXPECT_LT(page.find("pages-per-month"), page.find("Comprehensive Visitor List"));
}

TEST_F(HistoryRunTest, PageWithTheMonthsAndYearsPassesTidy) {
  const std::string tidy = e2e::findTidy();
  if (tidy.empty()) {
    if (std::getenv("HITCOVE_REQUIRE_TIDY") != nullptr) FAIL() << "tidy is not installed";
    GTEST_SKIP() << "tidy is not installed (package tidy)";
  }
  e2e::TidyResult result = e2e::runTidy(tidy, site_.work() + "/stats.html");
  EXPECT_EQ(result.status, 0) << result.messages;
  EXPECT_EQ(result.messages, "");
}

}  // namespace
