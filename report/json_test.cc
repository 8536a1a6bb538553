/*
 * Holds the JSON report against text written out by hand and against the queries that the page
 * takes its figures from. Each test starts from a small database, page list and country table
 * built afresh in the process-wide tables, with a fixed clock and a temporary directory. It
 * changes settings or data, has the report prepared and renamed into place, and compares the
 * file's text. One test fills the database at random and asks the queries for the expected
 * figures; the last one makes file operations fail and checks that the earlier report stays.
 */
#include "report/json.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/tstamp.h"
#include "records/botfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::Op;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The tables and settings are globals, so SetUp rebuilds them and TearDown undoes what later tests
// could otherwise inherit.
class JsonReportTest : public ::testing::Test {
 protected:
  // The order matters: the time zone must be UTC for the fixed clock to read 12:00:00, and
  // country.txt must stand in work_dir before initCountryCode is called. The fake clock is set
  // before anything asks for today.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    resetSettings();
    copyText(work_dir, sizeof work_dir, dir_.path().c_str());
    initSiteDatabase();
    initPageList();
    testing_support::writeFile(dir_.file("country.txt"), "DE Germany\n\n");
    initCountryCode();
    env_.setTime(1797940800);  // 2026-12-22 12:00:00 UTC
    // These calls give the totals in kHead: two visits on the 20th and one on the 22nd by the
    // first site, one on the 22nd by the second. That makes 2 sites and 2 visits today, and 2
    // sites and 4 visits overall.
    visit("a.example.de", makeTimeStamp(2026, 12, 20, 8, 0, 5), 2);
    visit("192.0.2.7", makeTimeStamp(2026, 12, 22, 9, 30, 0));
    visit("a.example.de", makeTimeStamp(2026, 12, 22, 10, 0, 0));
    // The quotes in the label show up in the report as \", and the second page, which gets no
    // visit, shows a page with zero counts and an empty days list.
    addPageToPageList("/~jdoe/cv.html", "My \"CV\"");
    addPageToPageList("/~jdoe/none.html", "Nothing");
    TimeStamp cv = makeTimeStamp(2026, 12, 22, 10, 0, 0);
    updatePageInPageList("/~jdoe/cv.html", &cv);
    site_db.last_access = cv;
  }
  // resetSettings comes first so that initCountryDatabase works from the reset country_database,
  // not the path a test has set. SetUp does not clear the bot tallies, so they have to be cleared
  // here.
  void TearDown() override {
    resetSettings();
    initCountryDatabase();
    clearBotTallies();
  }

  // A failed ASSERT_EQ leaves only this helper, not the test that called it; the test goes on,
  // marked as failed.
  static void visit(const char* site, TimeStamp stamp, int times = 1) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(addSiteToSiteDatabase(site, &stamp), 0);
  }

  // The report as written, or "failed: <status>".
  std::string report() {
    // Preparing the report leaves the file at path alone; only commit puts the new one there. When
    // preparation fails, the function returns before commit, so a previous stats.json is still
    // readable.
    platform::TempFileWriter writer;
    std::string path = dir_.file("stats.json");
    Status status = prepareJSONReport(path.c_str(), &writer);
    if (!status.isOk()) return "failed: " + status.message();
    if (writer.commit(path.c_str()) != 0) return "failed to commit";
    return testing_support::readFile(path);
  }

  // Members are built in this order and destroyed in reverse: scoped_ needs env_ to exist before
  // it and to outlive it, and the directory goes last.
  TempDir dir_;
  FaultEnv env_;
  ScopedEnv scoped_{&env_};
};

// The report of the SetUp data up to the end of the pages. It stops before the newline after the
// closing bracket, so that a test can append either the end of the document or a comma and a
// further section.
const char* const kHead =
    "{\n"
    "  \"schema_version\": 3,\n"
    "  \"generator\": \"hitcove 2.3.0 (Beta)\",\n"
    "  \"generated\": \"2026-12-22T12:00:00\",\n"
    "  \"last_access\": \"2026-12-22T10:00:00\",\n"
    "  \"logged_since\": \"2026-12-20T08:00:05\",\n"
    "  \"totals\": {\n"
    "    \"unique_today\": 2,\n"
    "    \"total_today\": 2,\n"
    "    \"unique\": 2,\n"
    "    \"total\": 4\n"
    "  },\n"
    "  \"days\": [\n"
    "    {\"date\":\"2026-12-20\",\"unique\":1,\"total\":2},\n"
    "    {\"date\":\"2026-12-22\",\"unique\":2,\"total\":2}\n"
    "  ],\n"
    "  \"months\": [\n"
    "    {\"month\":\"2026-12\",\"unique\":2,\"total\":4}\n"
    "  ],\n"
    "  \"years\": [\n"
    "    {\"year\":\"2026\",\"unique\":2,\"total\":4}\n"
    "  ],\n"
    "  \"pages\": [\n"
    "    {\"id\":\"/~jdoe/cv.html\",\"label\":\"My \\\"CV\\\"\",\"today\":1,\"total\":1,"
    "\"days\":[{\"date\":\"2026-12-22\",\"latest\":\"10:00:00\",\"visits\":1}]},\n"
    "    {\"id\":\"/~jdoe/none.html\",\"label\":\"Nothing\",\"today\":0,\"total\":0,\"days\":[]}\n"
    "  ]";

// The first comparison has the full list off and expects no visitors key at all, rather than an
// empty list.
TEST_F(JsonReportTest, ReportHoldsThePagesFiguresAndTheVisitorsOnlyWithTheFullList) {
  EXPECT_EQ(report(), std::string(kHead) + "\n}\n");
  full_list_flag = 1;
  const std::string visitors =
      ",\n"
      "  \"visitors\": [\n"
      "    {\"site\":\"a.example.de\",\"country\":COUNTRY_A,\"total\":3,"
      "\"first_visit\":\"2026-12-20T08:00:05\",\"latest_visit\":\"2026-12-22T10:00:00\","
      "\"days\":[{\"date\":\"2026-12-20\",\"latest\":\"08:00:05\",\"visits\":2},"
      "{\"date\":\"2026-12-22\",\"latest\":\"10:00:00\",\"visits\":1}]},\n"
      "    {\"site\":\"192.0.2.7\",\"country\":COUNTRY_B,\"total\":1,"
      "\"first_visit\":\"2026-12-22T09:30:00\",\"latest_visit\":\"2026-12-22T09:30:00\","
      "\"days\":[{\"date\":\"2026-12-22\",\"latest\":\"09:30:00\",\"visits\":1}]}\n"
      "  ]\n"
      "}\n";
  // COUNTRY_A belongs to the .de host and COUNTRY_B to the address. With names on, the country
  // table alone settles the host; the address has a country only once the database file is given.
  struct Case {
    Ulong names;
    const char* database;
    const char* country_a;
    const char* country_b;
  } cases[] = {
      {0, "", "null,\"country_name\":null", "null,\"country_name\":null"},
      {1, "", "\"DE\",\"country_name\":\"Germany\"", "null,\"country_name\":null"},
      // The owner's own country is data here, not a label left out.
      {1, "country-test.mmdb", "\"DE\",\"country_name\":\"Germany\"",
       "\"DE\",\"country_name\":\"Germany\""},
  };
  // Makes Germany the owner's own country for all the cases, so the last two show that it is still
  // written.
  copyText(country_id, sizeof country_id, "DE");
  for (const Case& c : cases) {
    country_names_flag = c.names;
    std::string database = c.database[0] == '\0' ? "" : testing_support::fixturePath(c.database);
    copyText(country_database, sizeof country_database, database.c_str());
    initCountryDatabase();
    std::string expected = kHead + visitors;
    // Both placeholders are 9 characters long, which is the length replaced.
    expected.replace(expected.find("COUNTRY_A"), 9, c.country_a);
    expected.replace(expected.find("COUNTRY_B"), 9, c.country_b);
    EXPECT_EQ(report(), expected) << c.names << " " << c.database;
  }
}

// The programs' requests stand after the pages, and only with ROBOTS
// separated; the layout's version is the same with them or without.
TEST_F(JsonReportTest, ProgramsRequestsAreReportedOnlyWhenSeparated) {
  // The later day is tallied first, yet the expected days stand in date order.
  const TimeStamp day20 = makeTimeStamp(2026, 12, 20, 3, 0, 0);
  const TimeStamp day22 = makeTimeStamp(2026, 12, 22, 4, 0, 0);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(tallyBotRequest(day22, AGENT_MONITOR, "UptimeRobot", "u1"), 0);
  ASSERT_EQ(tallyBotRequest(day20, AGENT_SEARCH, "Googlebot", "g1"), 0);
  ASSERT_EQ(tallyBotRequest(day22, AGENT_SEARCH, "Googlebot", "g2"), 0);
  ASSERT_EQ(tallyBotRequest(day22, AGENT_OTHER, "<script>", "x"), 0);
  EXPECT_EQ(report(), std::string(kHead) + "\n}\n");
  // Only the rule changes between the two reports; the tallies were already there for the first
  // one.
  robots_rule = ROBOTS_SEPARATED;
  std::string expected = kHead;
  expected +=
      ",\n"
      "  \"automated\": {\n"
      "    \"days\": [{\"date\":\"2026-12-20\",\"requests\":1,\"sites\":1,\"kinds\":{\"search\":1,"
      "\"ai-crawler\":0,\"ai-assistant\":0,\"preview\":0,\"monitor\":0,\"feed\":0,\"tool\":0,"
      "\"other\":0}},{\"date\":\"2026-12-22\",\"requests\":5,\"sites\":3,\"kinds\":{\"search\":1,"
      "\"ai-crawler\":0,\"ai-assistant\":0,\"preview\":0,\"monitor\":3,\"feed\":0,\"tool\":0,"
      "\"other\":1}}],\n"
      "    \"agents\": [{\"name\":\"UptimeRobot\",\"kind\":\"monitor\",\"requests\":3,\"sites\":1},"
      "{\"name\":\"Googlebot\",\"kind\":\"search\",\"requests\":2,\"sites\":2},"
      "{\"name\":\"\\u003cscript\\u003e\",\"kind\":\"other\",\"requests\":1,\"sites\":1}]\n"
      "  }\n"
      "}\n";
  EXPECT_EQ(report(), expected);
}

// Writes a stamp as the report does, without checking its fields. The braces in unsigned{...}
// refuse to compile if a field's type could not be converted without narrowing.
std::string stampText(const TimeStamp& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned{t.year},
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second});
  return text;
}

TEST_F(JsonReportTest, VisitorsFiguresAndTheHeadAreThoseOfTheQueries) {
  full_list_flag = 1;
  // The fixed seed gives the same databases on each run, so a failure can be repeated.
  std::mt19937 random(1222);
  // Stamps around the queries' bounds (1990-01-01 and 2099-12-31 23:59:59)
  // and today, in any order.
  const TimeStamp stamps[] = {
      makeTimeStamp(2026, 12, 22, 0, 0, 1),    makeTimeStamp(2026, 12, 22, 23, 59, 59),
      makeTimeStamp(2026, 12, 21, 8, 0, 0),    makeTimeStamp(2025, 1, 31, 12, 0, 0),
      makeTimeStamp(1990, 1, 1, 0, 0, 0),      makeTimeStamp(1989, 12, 31, 23, 0, 0),
      makeTimeStamp(2099, 12, 31, 23, 59, 59), makeTimeStamp(2099, 12, 31, 1, 0, 0),
      makeTimeStamp(2100, 1, 1, 0, 0, 0),      makeTimeStamp(2026, 13, 40, 25, 61, 61),
  };
  // Every fourth database holds only stamps at or after the upper bound.
  const TimeStamp late[] = {stamps[6], stamps[8]};
  // Thirty calls share at most 12 names, so sites return with several dates, added out of order.
  for (int round = 0; round < 40; ++round) {
    initSiteDatabase();
    for (int n = 0; n < 30; ++n) {
      std::string site = testing_support::numbered("host", static_cast<long>(random() % 12));
      const TimeStamp& stamp = round % 4 == 0
                                   ? late[random() % 2]
                                   : stamps[random() % (sizeof stamps / sizeof stamps[0])];
      visit(site.c_str(), stamp, static_cast<int>(1 + random() % 3));
    }
    std::string text = report();
    TimeStamp today{};
    getCurrentTime(&today);
    Ulong unique = 0;
    Ulong total = 0;
    getDailySiteStatistics(&today, &unique, &total);
    std::string head = "\"totals\": {\n    \"unique_today\": " + std::to_string(unique) +
                       ",\n    \"total_today\": " + std::to_string(total);
    getOverallSiteStatistics(&unique, &total);
    head += ",\n    \"unique\": " + std::to_string(unique) +
            ",\n    \"total\": " + std::to_string(total) + "\n  }";
    EXPECT_NE(text.find(head), std::string::npos) << head << "\n" << text;
    TimeStamp first{};
    // A null result means that no record lies before the upper bound, which the rounds with only
    // late stamps bring about; the report must then say null.
    std::string since = getFirstSiteStatistics(&first) != nullptr
                            ? "\"logged_since\": \"" + stampText(first) + "\",\n"
                            : std::string("\"logged_since\": null,\n");
    EXPECT_NE(text.find(since), std::string::npos) << since << "\n" << text;
    // The search for each visitor starts where the one before was found, so this checks the order
    // of the list as well as the figures.
    std::size_t at = 0;
    for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
      TimeStamp first_visit{};
      TimeStamp last_visit{};
      getSiteStatistics(v, nullptr, &unique, &total, &first_visit, &last_visit, nullptr);
      std::string visitor =
          "{\"site\":\"" + std::string(v->site_id) +
          "\",\"country\":null,\"country_name\":null,\"total\":" + std::to_string(total) +
          ",\"first_visit\":\"" + stampText(first_visit) + "\",\"latest_visit\":\"" +
          stampText(last_visit) + "\",";
      at = text.find(visitor, at);
      // ASSERT, because npos as the next starting point would make the remaining searches fail
      // too.
      ASSERT_NE(at, std::string::npos) << visitor << "\n" << text;
    }
  }
}

// Both tables are emptied again after SetUp. The months and years are expected as empty lists,
// although writeReport asks for them through the current month and year.
TEST_F(JsonReportTest, EmptyDatabaseHasNoLoggedSinceAndEmptyLists) {
  initSiteDatabase();
  initPageList();
  full_list_flag = 1;
  std::string text = report();
  EXPECT_NE(text.find("\"last_access\": \"1990-01-01T00:00:00\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"logged_since\": null,\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  \"days\": [],\n  \"months\": [],\n  \"years\": [],\n  \"pages\": [],\n"
                      "  \"visitors\": []\n}\n"),
            std::string::npos)
      << text;
}

TEST_F(JsonReportTest, ReportThatCannotBeWrittenLeavesNoFileAndNamesTheCause) {
  full_list_flag = 1;
  // A visitor's entry takes more than 150 bytes, so 3000 of them far exceed the 50000 bytes of
  // disk space allowed below and the report runs out of room partway.
  for (int i = 0; i < 3000; ++i) {
    visit(testing_support::numbered("host", i).c_str(), makeTimeStamp(2026, 12, 21, 1, 0, 0));
  }
  testing_support::writeFile(dir_.file("stats.json"), "previous\n");
  struct Case {
    Op op;  // kCount: a full disk
    int err;
    const char* reason;
  } cases[] = {
      {Op::kOpen, EACCES, "Permission denied"},
      {Op::kWrite, EIO, "Input/output error"},
      {Op::kCount, ENOSPC, "No space left on device"},
      {Op::kClose, EIO, "Input/output error"},
  };
  for (const Case& c : cases) {
    if (c.op == Op::kCount) {
      env_.setDiskSpace(50000);
    } else {
      env_.failAlways(c.op, c.err, "stats.json");
    }
    EXPECT_EQ(report(), "failed: " + dir_.file("stats.json") + ": " + c.reason);
    // Both kinds of fault are lifted whichever was set, since the next case must fail for its own
    // reason.
    env_.disarm(c.op);
    env_.setDiskSpace(-1);
    EXPECT_EQ(testing_support::readFile(dir_.file("stats.json")), "previous\n");
    // A temporary file left behind would appear here as a third name.
    EXPECT_EQ(testing_support::listDir(dir_.path()),
              (std::vector<std::string>{"country.txt", "stats.json"}));
  }
}

}  // namespace
