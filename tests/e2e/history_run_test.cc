// End-to-end runs over a log that spans two years: the months and the years
// of the JSON report and of the modern page against figures worked out by
// hand, over the turn of the year, with months that no one visited and a
// site that came on several days of one month.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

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

}  // namespace
