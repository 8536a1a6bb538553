/*
 * Exercises the modern statistics page end to end: a test fills the site, page and program tables
 * in memory, sets the settings and the clock, and has generateHTMLPage write index.html into a
 * temporary directory. The file is read back and compared as text, down to the percentages of the
 * SVG bars. Settings, tables and tallies are shared program state, so the fixture prepares them
 * before a test and resets settings and tallies after it. The clock must be set before visits are
 * judged as today's, and a changed setting shows only in a page generated afterwards.
 */
#include "report/modernpage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/version.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "records/botfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "report/html.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Counts overlapping matches too, since the search resumes one character after the last match:
// "aa" is found twice in "aaa". The tags counted here cannot overlap themselves, so for them this
// is the plain number of occurrences.
std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The text between the first start after from and the next end, or "<none>".
std::string between(const std::string& text, const std::string& start, const std::string& end,
                    std::size_t from = 0) {
  std::size_t a = text.find(start, from);
  if (a == std::string::npos) return "<none>";
  a += start.size();
  std::size_t b = text.find(end, a);
  return b == std::string::npos ? "<none>" : text.substr(a, b - a);
}

// Gives a test its own work directory and clock over the program's shared state. Visits go in
// through the same functions that fill the databases, so the page is built from real records and
// not from prepared figures.
class ModernPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stamps are built from calendar fields while setToday gives seconds in UTC; with another time
    // zone "today" could fall on a neighbouring date. tzset makes the C library take up the
    // changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // Settings are reset before the fixture sets its own; the other way round the style, directory
    // and title would be lost. The databases are initialised last, when work_dir already names the
    // temporary directory.
    resetSettings();
    page_style = PAGESTYLE_MODERN;
    copyText(work_dir, sizeof work_dir, dir_.path().c_str());
    copyText(output_html, sizeof output_html, "index.html");
    copyText(page_title, sizeof page_title, "My <em>Statistics</em>");
    initSiteDatabase();
    initPageList();
    initCountryCode();
  }
  void TearDown() override {
    resetSettings();
    // Program tallies are not among the things SetUp initialises, so they are cleared here;
    // otherwise one test's requests would appear in the next test's figures.
    clearBotTallies();
  }

  // Noon is the default hour, well away from midnight. The clock stays at this value until the
  // next call, so two pages generated in a row carry the same "last updated" time and can be
  // compared whole.
  void setToday(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
    env_.setTime(testing_support::utcSeconds(year, month, day, hour, minute, second));
  }
  static void visit(const char* site, TimeStamp stamp, int times = 1) {
    // A failed ASSERT returns from this helper only; the test is marked failed but goes on. The
    // stamp is taken by value, so the address passed on is that of a local copy and the caller's
    // stamp cannot change.
    for (int i = 0; i < times; ++i) ASSERT_EQ(addSiteToSiteDatabase(site, &stamp), 0);
  }
  static void visitPage(const char* page, TimeStamp stamp, int times = 1) {
    for (int i = 0; i < times; ++i) updatePageInPageList(page, &stamp);
  }
  std::string page() {
    // A failure is recorded without stopping, and the file is read regardless. Each call generates
    // the page anew from the current settings and records, so a test can change a setting and call
    // it again for a second page.
    EXPECT_EQ(generateHTMLPage(), 0);
    return testing_support::readFile(dir_.file("index.html"));
  }
  // The chart's day figures as its text alternative gives them.
  static std::string chartText(const std::string& page) {
    // Takes the first description on the page. The small charts of the watched pages have
    // descriptions of their own, so this relies on the day chart coming before them.
    return between(page, "<desc>", "</desc>");
  }
  // The day chart alone: the month chart follows it on the page.
  static std::string dayChart(const std::string& page) {
    // Ends at the first closing svg tag. Without this cut, counts of bars and titles could take in
    // those of the charts that follow.
    return between(page, "<svg class=\"day-chart\"", "</svg>");
  }

  // Order matters: scoped_ is given the address of env_, so env_ has to be declared first. Members
  // are destroyed in reverse, which ends the scope before the environment it points to goes away.
  TempDir dir_;
  FaultEnv env_;
  ScopedEnv scoped_{&env_};
};

// With no visits the page still has its full frame. The date is March 1 of a leap year, so the
// three previous days must run back through Feb 29.
TEST_F(ModernPageTest, EmptyDatabaseGivesAStandardsPageWithZeroFiguresAndEmptyLists) {
  setToday(2024, 3, 1, 10, 20, 30);
  prior_report = 3;
  daily_list_flag = 1;
  full_list_flag = 1;
  const std::string p = page();
  const std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>My <em>Statistics</em></title>\n";
  EXPECT_EQ(p.substr(0, head.size()), head);
  // Without a first visit there is no date to give, so the whole "logged since" sentence is left
  // out instead of showing an empty date.
  EXPECT_EQ(p.find("logged since"), std::string::npos);
  EXPECT_NE(p.find("<p>These statistics last updated on: <b>Mar 1, 2024 - 10:20:30</b></p>\n"
                   "<ul class=\"totals\">\n<li>Unique web site visits today: <b>0</b></li>\n"
                   "<li>Total web site visits today: <b>0</b></li>\n"
                   "<li>Unique web site visits: <b>0</b></li>\n"
                   "<li>Total web site visits: <b>0</b></li>\n"
                   "<li>Unique web site visits this month: <b>0</b></li>\n"
                   "<li>Unique web site visits last month: <b>0</b></li>\n</ul>\n"),
            std::string::npos)
      << p;
  // Previous days are listed newest first and start with yesterday; today is not among them. Days
  // without visits keep their rows with zeros.
  EXPECT_NE(p.find("<tbody>\n<tr><td>Feb 29</td><td>0</td><td>0</td></tr>\n"
                   "<tr><td>Feb 28</td><td>0</td><td>0</td></tr>\n"
                   "<tr><td>Feb 27</td><td>0</td><td>0</td></tr>\n</tbody>"),
            std::string::npos);
  EXPECT_NE(p.find("<h2>Today's Visitor List</h2>\n<p class=\"empty\">No Sites Found - "
                   "Bummer...</p>\n</section>\n"
                   "<section>\n<h2>Comprehensive Visitor List</h2>\n"
                   "<p class=\"empty\">No Sites Found - This Space For Rent!!!</p>\n"),
            std::string::npos);
  // No bar is drawn, and each day still has its title.
  EXPECT_EQ(countOf(p, "<rect class=\"t\"") + countOf(p, "<rect class=\"u\""), 0u);
  // Three prior days and today make four slots.
  EXPECT_EQ(countOf(dayChart(p), "<g><title>"), 4u);
  const std::string end = ")</p>\n</footer>\n</body>\n</html>\n";
  EXPECT_EQ(p.substr(p.size() - end.size()), end);
  EXPECT_NE(p.find(std::string("<a href=\"") + kHitcoveHomeUrl + "\">Hitcove</a> (Version " +
                   kHitcoveVersion + ")"),
            std::string::npos);
  // Nothing is loaded from anywhere, and nothing runs.
  for (const char* loads : {"<script", "src=", "<link", "url(", "@import", "<iframe", "<object"})
    EXPECT_EQ(p.find(loads), std::string::npos) << loads;
  // The home link is the one place where a URL scheme may appear, so the page's count of "http"
  // must equal that of the link itself. Any other absolute address added to the page or its
  // stylesheet breaks this.
  EXPECT_EQ(countOf(p, "http"), countOf(kHitcoveHomeUrl, "http"));
  // The page is written through a temporary file; after the commit only the final name may remain
  // in the directory.
  EXPECT_EQ(testing_support::listDir(dir_.path()), std::vector<std::string>{"index.html"});
}

TEST_F(ModernPageTest, SectionsComeInTheClassicOrderWithTheirFigures) {
  setToday(2024, 3, 9, 15, 4, 5);
  // Entered out of date order on purpose: the first visit must be found as Mar 1 although it comes
  // second, and the latest must stay Mar 7 although a visit of Mar 5 is entered last.
  visit("four.example.org", makeTimeStamp(2024, 3, 7, 9, 0, 0));
  visit("four.example.org", makeTimeStamp(2024, 3, 1, 8, 0, 5));
  visit("four.example.org", makeTimeStamp(2024, 3, 7, 11, 15, 0));
  visit("four.example.org", makeTimeStamp(2024, 3, 5, 7, 0, 0));
  visit("solo.example.org", makeTimeStamp(2024, 3, 9, 8, 0, 0));
  visit("once.example.org", makeTimeStamp(2024, 3, 2, 23, 0, 0));
  visit("six.example.de", makeTimeStamp(2024, 3, 8, 1, 0, 0), 5);
  visit("six.example.de", makeTimeStamp(2024, 3, 9, 1, 0, 0));
  // Large enough that neither a day's 40000 fits a signed 16-bit counter nor the site's 80000 an
  // unsigned one. Today's total is 40000 + 1 + 1 = 40002, Mar 8 has 40000 + 5 = 40005, and the
  // grand total is 80000 + 6 + 4 + 1 + 1 = 80012.
  visit("big.example.org", makeTimeStamp(2024, 3, 8, 3, 0, 0), 40000);
  visit("big.example.org", makeTimeStamp(2024, 3, 9, 3, 0, 0), 40000);
  testing_support::writeFile(dir_.file("country.txt"), "DE Germany &amp; more\n\n");
  // SetUp read the country names before this file existed, so they have to be loaded again. The
  // entity in the name must reach the page unchanged, not escaped a second time.
  initCountryCode();
  country_names_flag = 1;
  testing_support::writeFile(dir_.file("top.html"), "<H1>Top</H1>\n");
  testing_support::writeFile(dir_.file("end.html"), "<P>End</P>");
  copyText(opening_file, sizeof opening_file, "top.html");
  copyText(closing_file, sizeof closing_file, "end.html");
  addPageToPageList("/~me/cv.html", "My <i>CV</i>");
  visitPage("/~me/cv.html", makeTimeStamp(2024, 3, 9, 4, 0, 0), 2);
  visitPage("/~me/cv.html", makeTimeStamp(2024, 3, 1, 4, 0, 0));
  prior_report = 2;
  daily_list_flag = 1;
  full_list_flag = 1;
  // The two lists get different sort keys, so a mix-up of their settings shows: today's list must
  // run big, six, solo by name, while the full list must put four with 4 visits ahead of once with
  // 1.
  daily_sort_key = SORTKEY_ALPHANUMERIC;
  full_sort_key = SORTKEY_VISITS;
  full_sort_order = SORTORDER_REVERSE;
  const std::string p = page();
  const char* in_order[] = {
      "<title>",
      "<body>\n<header>\n<h1>My <em>Statistics</em></h1>\n</header>\n"
      "<main>\n<H1>Top</H1>\n<section class=\"summary\">\n",
      "<p>These statistics include all Sites logged since: <b>Mar 1, 2024 - 08:00:05</b></p>\n",
      "<p>These statistics last updated on: <b>Mar 9, 2024 - 15:04:05</b></p>\n",
      "<li>Unique web site visits today: <b>3</b></li>\n",
      "<li>Total web site visits today: <b>40002</b></li>\n",
      "<li>Unique web site visits: <b>5</b></li>\n",
      "<li>Total web site visits: <b>80012</b></li>\n",
      "<h2 id=\"visits-per-day\">Visits per day</h2>",
      "<h2>Previous Day's Totals</h2>",
      "<tr><td>Mar 8</td><td>2</td><td>40005</td></tr>\n<tr><td>Mar "
      "7</td><td>1</td><td>2</td></tr>",
      "<h2>Individual Web Page Visits</h2>",
      "<tr><th scope=\"row\" id=\"page-1\">My <i>CV</i></th><td>2</td><td>3</td><td>",
      "<h2>Today's Visitor List</h2>",
      "<tr><td>big.<wbr>example.<wbr>org</td><td></td><td>40000</td><td>80000</td>"
      "<td>Latest Visit Today</td></tr>\n"
      "<tr><td>six.<wbr>example.<wbr>de</td><td>Germany &amp; more</td><td>1</td><td>6</td>"
      "<td>Latest Visit Today</td></tr>\n"
      "<tr><td>solo.<wbr>example.<wbr>org</td><td></td><td>1</td><td>1</td>"
      "<td>First Visit Today</td></tr>\n</tbody>",
      "<h2>Comprehensive Visitor List</h2>",
      "<tr><td>four.<wbr>example.<wbr>org</td><td></td><td>0</td><td>4</td>"
      "<td>Latest Visit Mar 7</td></tr>\n",
      "<tr><td>once.<wbr>example.<wbr>org</td><td></td><td>0</td><td>1</td>"
      "<td>First Visit Mar 2</td></tr>\n",
      "</section>\n<P>End</P>\n</main>\n<footer>",
  };
  // The search resumes behind the previous match, so the parts must occur in this order without
  // overlapping, though other text may stand between them. Rows that occur in both lists are
  // thereby tied to the section whose heading was found last.
  std::size_t at = 0;
  for (const char* part : in_order) {
    std::size_t found = p.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nafter:\n" << p.substr(at, 600);
    at = found + std::string(part).size();
  }
  EXPECT_NE(p.find("<th scope=\"col\">Site</th><th scope=\"col\">Country</th>"), std::string::npos);
}

// One setting of prior_report with a date, and the number of days and the range the chart must
// then show. A prior of 0 stands for the thirty-day default.
struct ChartDaysCase {
  Ulong prior;
  int year, month, day;  // today
  std::size_t days;
  const char* range;
};

// The ranges cross a leap day, a year's end and more than a whole year. Thirty days to Mar 9, 2024
// are 21 in February and 9 in March. For 400 prior days, 366 lead back to Jan 1, 2024 and 34 more
// to Nov 28, 2023.
TEST_F(ModernPageTest, DayChartCoversThePriorDaysAndTodayOrTheLastThirtyDays) {
  const ChartDaysCase cases[] = {
      {0, 2024, 3, 9, 30, "Feb 9 to Mar 9"},     {1, 2024, 3, 9, 2, "Mar 8 to Mar 9"},
      {3, 2024, 3, 1, 4, "Feb 27 to Mar 1"},     {3, 2025, 1, 1, 4, "Dec 29 to Jan 1"},
      {400, 2025, 1, 1, 401, "Nov 28 to Jan 1"},
  };
  for (const ChartDaysCase& c : cases) {
    prior_report = c.prior;
    setToday(c.year, c.month, c.day);
    const std::string p = page();
    EXPECT_EQ(between(p, "aria-label=\"Unique and total visits per day, ", "\""), c.range)
        << c.prior;
    EXPECT_EQ(countOf(chartText(p), " unique, "), c.days) << c.prior;
    EXPECT_EQ(countOf(dayChart(p), "<g><title>"), c.days) << c.prior;  // a bar with its title a day
    // Counts rows that begin with a plain cell. The visitor lists are off and the month table's
    // rows begin with a header cell, which leaves the previous days' rows; with prior 0 there are
    // none.
    EXPECT_EQ(countOf(p, "<tr><td>"), c.prior) << c.prior;             // the previous days' rows
  }
}

// Puts visits just outside the chart on both sides and on the same day and month a year earlier,
// so a day must be matched by its full date. Mar 7 gets 1 + 2 = 3 visits by two sites.
TEST_F(ModernPageTest, DayChartFiguresAreEachDaysTotals) {
  setToday(2024, 3, 9);
  prior_report = 3;
  visit("a.example.org", makeTimeStamp(2024, 3, 9, 1, 0, 0), 3);
  visit("a.example.org", makeTimeStamp(2024, 3, 7, 1, 0, 0));
  visit("b.example.org", makeTimeStamp(2024, 3, 7, 2, 0, 0), 2);
  visit("b.example.org", makeTimeStamp(2024, 3, 5, 2, 0, 0), 9);    // before the chart
  visit("c.example.org", makeTimeStamp(2024, 3, 10, 0, 30, 0), 4);  // tomorrow
  visit("d.example.org", makeTimeStamp(2023, 3, 9, 1, 0, 0), 7);    // a year ago today
  const std::string p = page();
  EXPECT_EQ(chartText(p),
            "Mar 6: 0 unique, 0 total; Mar 7: 2 unique, 3 total; Mar 8: 0 unique, 0 total; "
            "Mar 9: 1 unique, 3 total.");
  // Bars of total and unique visits side by side for the two days with
  // visits, the highest total as high as the bars go; each day's figures in
  // its title, and today's date under its bar.
  EXPECT_EQ(countOf(dayChart(p), "<rect class=\"t\""), 2u);
  EXPECT_EQ(countOf(dayChart(p), "<rect class=\"u\""), 2u);
  // Four days give slots 25% wide, with a tenth of the slot free at either side and two bars of
  // 10% between. Bars stand on the line at 85%, and the highest takes 920 thousandths of that:
  // 78.2%. For 2 of 3, 920 * 2 / 3 = 613.3 goes up to 614 thousandths, which gives a height of
  // 52.19% and a top at 32.81%.
  EXPECT_NE(p.find("<g><title>Mar 7: 2 unique, 3 total</title><rect class=\"h\" x=\"25%\" y=\"0\" "
                   "width=\"25%\" height=\"100%\"/><rect class=\"t\" x=\"27.5%\" y=\"6.8%\" "
                   "width=\"10%\" height=\"78.2%\"/><rect class=\"u\" x=\"37.5%\" y=\"32.81%\" "
                   "width=\"10%\" height=\"52.19%\"/></g>"),
            std::string::npos)
      << p;
  // One unique visit against the highest total of 3: 306.7 thousandths go up to 307, and 85% *
  // 0.307 = 26.095%. Unique bars share the scale of the totals.
  EXPECT_NE(
      p.find("<rect class=\"u\" x=\"87.5%\" y=\"58.905%\" width=\"10%\" height=\"26.095%\"/>"),
      std::string::npos);
  // A short chart names every day, the month with the first.
  EXPECT_EQ(countOf(dayChart(p), "<text "), 4u);
  EXPECT_NE(dayChart(p).find(">Mar 6</text>\n<text x=\"37.5%\" y=\"100%\" dy=\"-.4em\" "
                             "text-anchor=\"middle\">7</text>"),
            std::string::npos)
      << p;
  EXPECT_NE(dayChart(p).find(">9</text>"), std::string::npos);
  EXPECT_NE(p.find("Mar 6 to Mar 9, highest day: 3 visits"), std::string::npos);
}

// With ROBOTS separated the programs' requests stand beside the visits: a
// line of the day chart on a scale of its own, and a section by kind and
// by agent; without it the tallies change nothing.
TEST_F(ModernPageTest, ProgramsRequestsStandApartOnlyWhenSeparated) {
  setToday(2024, 3, 9);
  prior_report = 3;
  visit("a.example.org", makeTimeStamp(2024, 3, 9, 1, 0, 0), 2);
  const std::string without_tallies = page();
  // Spreads the requests over three sites in turn, so an agent with 20 requests on a day comes
  // from three sites while one with 2 comes from two. That makes the sites column differ from the
  // requests column.
  auto tally = [](int day, AgentKind kind, const std::string& agent, int times) {
    const char* const sites[] = {"s0", "s1", "s2"};
    for (int i = 0; i < times; ++i) {
      ASSERT_EQ(tallyBotRequest(makeTimeStamp(2024, 3, day, 5, 0, 0), kind, agent, sites[i % 3]),
                0);
    }
  };
  tally(9, AGENT_MONITOR, "UptimeRobot", 20);
  tally(8, AGENT_SEARCH, "Googlebot", 4);
  tally(9, AGENT_SEARCH, "Googlebot", 1);
  tally(5, AGENT_SEARCH, "Googlebot", 50);  // before the chart
  tally(9, AGENT_OTHER, "<b>x</b>", 2);
  for (const char* lib :
       {"lib0", "lib1", "lib2", "lib3", "lib4", "lib5", "lib6", "lib7", "lib8", "lib9"}) {
    tally(9, AGENT_TOOL, lib, 1);
  }
  // Whole pages can be compared because the clock has not moved between them. The tallies exist by
  // now, so it is the setting alone that keeps them off the page.
  EXPECT_EQ(page(), without_tallies);
  EXPECT_EQ(without_tallies.find("programs"), std::string::npos);

  robots_rule = ROBOTS_SEPARATED;
  const std::string p = page();
  // Today's 33 are 20 by the monitor, 1 by the search agent, 2 by the escaped name and 10 by the
  // ten tools.
  EXPECT_EQ(between(p, "<p class=\"counting\">", "</p>"),
            "A visit is a request whose line names the home page, by one site on one day; 33 "
            "requests by programs today are counted apart.");
  EXPECT_EQ(chartText(p),
            "Mar 6: 0 unique, 0 total, 0 by programs; Mar 7: 0 unique, 0 total, 0 by programs; "
            "Mar 8: 0 unique, 0 total, 4 by programs; Mar 9: 1 unique, 2 total, 33 by programs.");
  // The programs' line has its own scale, its highest point today's; the
  // visits keep theirs.
  EXPECT_NE(p.find("<line class=\"a\" x1=\"12.5%\" y1=\"85%\" x2=\"37.5%\" y2=\"85%\"/>"
                   "<line class=\"a\" x1=\"37.5%\" y1=\"85%\" x2=\"62.5%\" y2=\"75.48%\"/>"
                   "<line class=\"a\" x1=\"62.5%\" y1=\"75.48%\" x2=\"87.5%\" y2=\"6.8%\"/>"),
            std::string::npos)
      << p;
  // Two visits still reach full height beside 33 requests; on a common scale the bar would shrink
  // to a fraction of that.
  EXPECT_NE(p.find("<rect class=\"t\" x=\"77.5%\" y=\"6.8%\" width=\"10%\" height=\"78.2%\"/>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<title>Mar 9: 1 unique, 2 total, 33 by programs</title>"), std::string::npos);
  EXPECT_NE(p.find("highest day: 2 visits, 33 requests by programs"), std::string::npos);
  const std::string section = between(p, "<h2 id=\"programs\">", "</section>");
  EXPECT_NE(section.find("<tr><th scope=\"row\">search</th><td>1</td><td>5</td></tr>"),
            std::string::npos)
      << section;
  EXPECT_NE(section.find("<tr><th scope=\"row\">monitor</th><td>20</td><td>20</td></tr>"),
            std::string::npos);
  // The second figure covers the chart's days: 33 today and 4 on Mar 8. The 50 requests of Mar 5
  // fall before the first day and are left out.
  EXPECT_NE(section.find("<tr><th scope=\"row\">all programs</th><td>33</td><td>37</td></tr>"),
            std::string::npos);
  // The ten agents with the most requests in the chart's days, their names
  // escaped.
  EXPECT_EQ(countOf(section, "<tr><td>"), 10u);
  // The last column counts a site once per day: Googlebot has three sites on Mar 8 and one of them
  // again on Mar 9, which makes 4, though only three different sites sent requests.
  EXPECT_NE(
      section.find("<tr><td>UptimeRobot</td><td>monitor</td><td>20</td><td>3</td></tr>\n"
                   "<tr><td>Googlebot</td><td>search</td><td>5</td><td>4</td></tr>\n"
                   "<tr><td>&lt;b&gt;x&lt;/b&gt;</td><td>other</td><td>2</td><td>2</td></tr>"),
      std::string::npos)
      << section;
  EXPECT_EQ(section.find("<b>x"), std::string::npos);
}

// With ROBOTS separated the months carry the programs' requests as far back
// as the tallies go; the months before have no figure of theirs, and the
// page says since when they are tallied.
TEST_F(ModernPageTest, ProgramsRequestsPerMonthGoBackAsFarAsTheTallies) {
  setToday(2024, 3, 9);
  visit("a.example.org", makeTimeStamp(2024, 1, 20, 1, 0, 0), 2);
  visit("a.example.org", makeTimeStamp(2024, 3, 1, 1, 0, 0));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(tallyBotRequest(makeTimeStamp(2024, 2, 10, 5, 0, 0), AGENT_SEARCH, "Googlebot", "g"),
              0);
  }
  ASSERT_EQ(tallyBotRequest(makeTimeStamp(2024, 3, 9, 5, 0, 0), AGENT_FEED, "Feedly", "f"), 0);
  ASSERT_EQ(tallyBotRequest(makeTimeStamp(2024, 3, 2, 5, 0, 0), AGENT_TOOL, "curl", "c"), 0);
  const std::string plain = between(page(), "<h2 id=\"visits-per-month\">", "</section>");
  EXPECT_EQ(plain.find("programs"), std::string::npos) << plain;
  robots_rule = ROBOTS_SEPARATED;
  const std::string months = between(page(), "<h2 id=\"visits-per-month\">", "</section>");
  EXPECT_NE(months.find("<p>Requests by programs are tallied since Feb 10, 2024.</p>"),
            std::string::npos)
      << months;
  // March adds the feed and the tool request to 2. January shows a dash, since a 0 would claim
  // that no program had asked for anything in a month that was not tallied.
  EXPECT_NE(months.find("<th scope=\"col\">Visits</th><th scope=\"col\">Requests by "
                        "programs</th></tr></thead>\n<tbody>\n"
                        "<tr><th scope=\"row\">Mar 2024</th><td>1</td><td>1</td><td>2</td></tr>\n"
                        "<tr><th scope=\"row\">Feb 2024</th><td>0</td><td>0</td><td>3</td></tr>\n"
                        "<tr><th scope=\"row\">Jan 2024</th><td>1</td><td>2</td><td>\u2013</td>"
                        "</tr>\n"),
            std::string::npos)
      << months;
  // With the setting still on and no tally left there is no date to name, so another sentence
  // takes its place.
  clearBotTallies();
  EXPECT_NE(page().find("<p>No requests by programs are tallied yet.</p>"), std::string::npos);
}

// The visit of Feb 1 lies before the three-day chart: it counts in the total of 4 + 2 + 5 = 11 but
// has no bar and does not raise the scale.
TEST_F(ModernPageTest, EachWatchedPageHasAChartOfItsDays) {
  setToday(2024, 3, 9);
  prior_report = 2;
  addPageToPageList("/~me/a.html", "A");
  addPageToPageList("/~me/b.html", "B");
  // Row ids follow the position in the list, so the repeated page still gets its own row, page-3,
  // with its own title.
  addPageToPageList("/~me/a.html", "A again");  // the same id: the figures of the first
  visitPage("/~me/a.html", makeTimeStamp(2024, 3, 9, 1, 0, 0), 4);
  visitPage("/~me/a.html", makeTimeStamp(2024, 3, 7, 1, 0, 0), 2);
  visitPage("/~me/a.html", makeTimeStamp(2024, 2, 1, 1, 0, 0), 5);
  const std::string p = page();
  // Each day's visits as a bar with its title, the highest as high as the
  // bars go; a day without visits has its title and no bar.
  const std::string a_chart =
      "<svg class=\"spark\" role=\"img\" aria-label=\"Visits per day, Mar 7 to Mar 9\">\n"
      "<desc>Mar 7: 2 visits; Mar 8: 0 visits; Mar 9: 4 visits.</desc>\n"
      "<g><title>Mar 7: 2 visits</title><rect class=\"h\" x=\"0%\" y=\"0\" width=\"33.333%\" "
      "height=\"100%\"/><rect class=\"t\" x=\"3.333%\" y=\"54%\" width=\"26.667%\" "
      "height=\"46%\"/></g>\n"
      "<g><title>Mar 8: 0 visits</title><rect class=\"h\" x=\"33.333%\" y=\"0\" "
      "width=\"33.333%\" height=\"100%\"/></g>\n"
      "<g><title>Mar 9: 4 visits</title><rect class=\"h\" x=\"66.666%\" y=\"0\" "
      "width=\"33.334%\" height=\"100%\"/><rect class=\"t\" x=\"70%\" y=\"8%\" "
      "width=\"26.666%\" height=\"92%\"/></g>\n"
      "</svg>";
  EXPECT_NE(p.find("<tr><th scope=\"row\" id=\"page-1\">A</th><td>4</td><td>11</td><td>" + a_chart +
                   "</td></tr>\n"),
            std::string::npos)
      << p;
  const std::string b_row = between(p, "id=\"page-2\">", "</tr>");
  EXPECT_EQ(b_row.find("B</th><td>0</td><td>0</td><td><svg class=\"spark\""), 0u) << b_row;
  EXPECT_NE(b_row.find("<desc>Mar 7: 0 visits; Mar 8: 0 visits; Mar 9: 0 visits.</desc>"),
            std::string::npos);
  EXPECT_EQ(b_row.find("<rect class=\"t\""), std::string::npos);
  EXPECT_NE(p.find("id=\"page-3\">A again</th><td>4</td><td>11</td><td>" + a_chart),
            std::string::npos);
}

// Site names come from outside and may hold markup or bytes that are not UTF-8. Markup characters
// become entities, and the lone byte FF becomes the replacement character U+FFFD, written EF BF
// BD, as the page declares itself UTF-8.
TEST_F(ModernPageTest, SiteNamesAreEscapedTextInValidUtf8) {
  setToday(2024, 3, 9);
  full_list_flag = 1;
  visit("<script>alert(1)</script>", makeTimeStamp(2024, 3, 9, 1, 0, 0));
  visit("a\"b&c\xFF.example.de", makeTimeStamp(2024, 3, 9, 2, 0, 0));
  const std::string p = page();
  EXPECT_NE(p.find("<tr><td>&lt;script&gt;alert(1)&lt;/script&gt;</td><td>1</td>"),
            std::string::npos);
  EXPECT_NE(p.find("<tr><td>a&quot;b&amp;c\xEF\xBF\xBD.<wbr>example.<wbr>de</td>"),
            std::string::npos);
  EXPECT_EQ(p.find("<script"), std::string::npos);
  EXPECT_EQ(p.find('\xFF'), std::string::npos);
  // Without country labels the tables have no country column.
  EXPECT_EQ(p.find("Country"), std::string::npos);
}

// A site name as recorded, paired with the exact cell content expected for it, entities and break
// points included.
struct BreakableNameCase {
  std::string site;
  std::string cell;  // as the visitor lists write it
};

TEST_F(ModernPageTest, SiteNamesMayBreakOnlyAfterTheirDotsAndColons) {
  setToday(2024, 3, 9);
  full_list_flag = 1;
  // Tests growth rather than grammar: a quote becomes six bytes and a dot with its break six more,
  // so 79 bytes of name become 39 * 12 + 1 = 469 bytes of cell.
  std::string dotted;  // 79 bytes: a break after every other one
  while (dotted.size() < 78) dotted += "\".";
  dotted += "x";
  std::string dotted_cell;
  for (std::size_t i = 0; i < 39; ++i) dotted_cell += "&quot;.<wbr>";
  dotted_cell += "x";
  // A run of colons gets one break, behind its last colon, so "::" is not torn apart. No break
  // follows a dot at the end of the name, nor the "::" before a slash, which keeps the prefix
  // length with its address.
  const BreakableNameCase cases[] = {
      {"2001:db8:85a3::8a2e:370:7334", "2001:<wbr>db8:<wbr>85a3::<wbr>8a2e:<wbr>370:<wbr>7334"},
      {"::ffff:203.0.113.9", "::<wbr>ffff:<wbr>203.<wbr>0.<wbr>113.<wbr>9"},
      {"dsl-1-2.example.co.uk.", "dsl-1-2.<wbr>example.<wbr>co.<wbr>uk."},
      {"localhost", "localhost"},
      {"2001:db8:42::/48", "2001:<wbr>db8:<wbr>42::/48"},
      {"<b>.x&y", "&lt;b&gt;.<wbr>x&amp;y"},
      {dotted, dotted_cell},
  };
  for (const BreakableNameCase& c : cases)
    visit(c.site.c_str(), makeTimeStamp(2024, 3, 9, 1, 0, 0));
  const std::string p = page();
  for (const BreakableNameCase& c : cases) {
    EXPECT_NE(p.find("<tr><td>" + c.cell + "</td><td>1</td>"), std::string::npos) << c.cell;
  }
  // Nowhere else: the stylesheet keeps a site's cell on one line but for them.
  EXPECT_NE(p.find("<table class=\"visitors sites\">"), std::string::npos);
  EXPECT_NE(p.find(".sites td:first-child{white-space:nowrap;"), std::string::npos);
}

TEST_F(ModernPageTest, HeadingIsTheOwnersTitleAsItStands) {
  setToday(2024, 3, 9);
  EXPECT_NE(page().find("<body>\n<header>\n<h1>My <em>Statistics</em></h1>\n</header>\n<main>\n"),
            std::string::npos);
  // An empty title drops the header element together with the heading, so main follows body
  // directly and no empty h1 is left.
  page_title[0] = '\0';
  const std::string untitled = page();
  EXPECT_NE(untitled.find("<body>\n<main>\n"), std::string::npos);
  EXPECT_EQ(untitled.find("<h1"), std::string::npos);
}

TEST_F(ModernPageTest, ClassicStyleStillWritesTheClassicPage) {
  setToday(2024, 3, 9);
  page_style = PAGESTYLE_CLASSIC;
  const std::string p = page();
  // The first 14 characters are the two upper-case opening tags with their line ends; the modern
  // page would begin with its doctype here.
  EXPECT_EQ(p.substr(0, 14), "<HTML>\n<HEAD>\n");
}

}  // namespace
