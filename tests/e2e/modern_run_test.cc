// The modern page through complete runs of the real binary, on the example
// installation and on the hostile log: each run writes the classic page,
// then, with PAGE_STYLE: modern added and nothing new in the logs, the
// modern page from the same database at the same time. Both pages are parsed
// and must show the same figures; tidy must find nothing to report in the
// modern page; headless chromium must render it in standards mode as UTF-8,
// without horizontal scrolling on a phone 360 pixels wide, with the chart's
// text alternative, every site name as text and no element a name injected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_check.h"

namespace {

using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

using Lines = std::vector<std::string>;

Lines splitLines(const std::string& text) {
  Lines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool startsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The text between start and the next end after it; empty when missing.
std::string between(const std::string& text, const std::string& start, const std::string& end) {
  std::size_t a = text.find(start);
  if (a == std::string::npos) return "";
  a += start.size();
  std::size_t b = text.find(end, a);
  return b == std::string::npos ? "" : text.substr(a, b - a);
}

unsigned long numberIn(const std::string& text) { return std::strtoul(text.c_str(), nullptr, 10); }

struct DayRowBlock {
  std::string day;
  unsigned long unique = 0;
  unsigned long total = 0;
  bool operator==(const DayRowBlock&) const = default;
};

struct PageRowBlock {
  std::string label;
  unsigned long today = 0;
  unsigned long total = 0;
  bool operator==(const PageRowBlock&) const = default;
};

struct VisitorRowBlock {
  std::string site;  // as the page writes it: escaped
  std::string country;
  unsigned long today = 0;
  unsigned long total = 0;
  std::string date;  // the first or latest visit when it was not today
  bool operator==(const VisitorRowBlock&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DayRowBlock& r) {
  return os << r.day << ": " << r.unique << "/" << r.total;
}
std::ostream& operator<<(std::ostream& os, const PageRowBlock& r) {
  return os << r.label << ": " << r.today << "/" << r.total;
}
std::ostream& operator<<(std::ostream& os, const VisitorRowBlock& r) {
  return os << r.site << " (" << r.country << "): " << r.today << "/" << r.total << " " << r.date;
}

// Every figure a page shows.
struct FiguresBlock {
  std::string since;
  std::string updated;
  std::vector<unsigned long> totals;
  std::vector<DayRowBlock> days;
  std::vector<PageRowBlock> pages;
  std::vector<VisitorRowBlock> daily;
  std::vector<VisitorRowBlock> full;
};

enum class Part { kTop, kPages, kDaily, kFull };

// A classic visitor line after "<LI><B>": the name, the optional country
// and the ending that tells the counts.
VisitorRowBlock parseClassicVisitor(const std::string& rest) {
  VisitorRowBlock row;
  std::size_t bold_end = rest.find("</B>");
  std::string name = rest.substr(0, bold_end);
  if (!name.empty() && name.back() == ':') name.pop_back();
  std::size_t open = name.rfind(" (");
  if (!name.empty() && name.back() == ')' && open != std::string::npos) {
    row.country = name.substr(open + 2, name.size() - open - 3);
    name.resize(open);
  }
  row.site = name;
  std::string ending = rest.substr(bold_end + 4);
  if (ending.empty()) {
    row.today = row.total = 1;
  } else if (startsWith(ending, " First Visit Today")) {
    row.today = row.total = 1;
  } else if (startsWith(ending, " First Visit ")) {
    row.total = 1;
    row.date = ending.substr(13);
  } else if (startsWith(ending, " Visit #")) {
    row.total = numberIn(ending.substr(8));
    row.date = ending.substr(ending.find(" occurred ") + 10);
  } else {
    row.today = numberIn(ending);
    row.total = numberIn(between(ending, "(", " Total)"));
  }
  return row;
}

FiguresBlock parseClassicPage(const std::string& page) {
  FiguresBlock f;
  Part part = Part::kTop;
  for (const std::string& line : splitLines(page)) {
    if (startsWith(line, "These statistics include all Sites logged since: <B>")) {
      f.since = between(line, "<B>", "</B>");
    } else if (startsWith(line, "These statistics last updated on: <B>")) {
      f.updated = between(line, "<B>", "</B>");
    } else if (line.find(" web site visits") != std::string::npos) {
      f.totals.push_back(numberIn(between(line, "<B>", "</B>")));
    } else if (startsWith(line, "Unique Web Site visits on ")) {
      f.days.push_back({between(line, " on ", ":"), numberIn(between(line, "<B>", "</B>")),
                        numberIn(between(line, "(", " Total)"))});
    } else if (line == "<B>Individual Web Page Visits:</B>") {
      part = Part::kPages;
    } else if (line == "<B>Today's Visitor List:</B>") {
      part = Part::kDaily;
    } else if (line == "<B>Comprehensive Visitor List:</B>") {
      part = Part::kFull;
    } else if (part == Part::kPages && startsWith(line, "<LI>")) {
      f.pages.push_back({between(line, "<LI>", ": <B>"), numberIn(between(line, "<B>", "</B>")),
                         numberIn(between(line, "(", " Total)"))});
    } else if (startsWith(line, "<LI><B>") && !startsWith(line, "<LI><B>No Sites Found")) {
      (part == Part::kDaily ? f.daily : f.full).push_back(parseClassicVisitor(line.substr(7)));
    }
  }
  return f;
}

// The cells of a table row written on one line.
Lines cellsOf(const std::string& line) {
  Lines cells;
  std::size_t at = 0;
  while ((at = line.find("<t", at)) != std::string::npos) {
    std::size_t start = line.find('>', at) + 1;
    std::size_t end = line.find("</t", start);
    if (line.compare(at, 3, "<tr") != 0) cells.push_back(line.substr(start, end - start));
    at = line.compare(at, 3, "<tr") == 0 ? start : end;
  }
  return cells;
}

// A site cell's name without its line break opportunities (<wbr>).
std::string withoutBreaks(std::string cell) {
  for (std::size_t at; (at = cell.find("<wbr>")) != std::string::npos;) cell.erase(at, 5);
  return cell;
}

VisitorRowBlock parseModernVisitor(const Lines& cells) {
  VisitorRowBlock row;
  row.site = withoutBreaks(cells.front());
  if (cells.size() == 5) row.country = cells[1];
  row.today = numberIn(cells[cells.size() - 3]);
  row.total = numberIn(cells[cells.size() - 2]);
  const std::string& visit = cells.back();
  std::string when = visit.substr(visit.find(" Visit ") + 7);
  if (when != "Today") row.date = when;
  return row;
}

FiguresBlock parseModernPage(const std::string& page) {
  FiguresBlock f;
  f.since = between(page, "logged since: <b>", "</b>");
  f.updated = between(page, "last updated on: <b>", "</b>");
  std::string section;
  for (const std::string& line : splitLines(page)) {
    if (startsWith(line, "<h2")) section = between(line, ">", "</h2>");
    if (startsWith(line, "<li>") && line.find(" web site visits") != std::string::npos) {
      f.totals.push_back(numberIn(between(line, "<b>", "</b>")));
    }
    if (!startsWith(line, "<tr><t")) continue;
    Lines cells = cellsOf(line);
    if (section == "Previous Day's Totals") {
      f.days.push_back({cells[0], numberIn(cells[1]), numberIn(cells[2])});
    } else if (section == "Individual Web Page Visits") {
      f.pages.push_back({cells[0], numberIn(cells[1]), numberIn(cells[2])});
    } else if (section == "Today's Visitor List") {
      f.daily.push_back(parseModernVisitor(cells));
    } else if (section == "Comprehensive Visitor List") {
      f.full.push_back(parseModernVisitor(cells));
    }
  }
  return f;
}

// The site names of a classic list as the modern page, which declares UTF-8,
// writes them.
std::vector<VisitorRowBlock> inUtf8(std::vector<VisitorRowBlock> rows) {
  for (VisitorRowBlock& row : rows) row.site = e2e::asValidUtf8(row.site);
  return rows;
}

// The chart's day figures from its text alternative, oldest first.
Lines chartDays(const std::string& page) {
  Lines days;
  std::string desc = between(page, "<desc>", "</desc>");
  std::size_t start = 0;
  for (std::size_t end; (end = desc.find("; ", start)) != std::string::npos; start = end + 2) {
    days.push_back(desc.substr(start, end - start));
  }
  if (start < desc.size()) days.push_back(desc.substr(start, desc.size() - start - 1));  // "."
  return days;
}

std::string chartDay(const std::string& day, unsigned long unique, unsigned long total) {
  return day + ": " + std::to_string(unique) + " unique, " + std::to_string(total) + " total";
}

// kAddresses: a log of long IPv6 addresses and long host names, the names a
// phone's narrow list must break only between their parts.
enum class Source { kExample, kHostile, kAddresses };

const char* const kLongSites[] = {
    "2001:0db8:85a3:0000:0000:8a2e:0370:7334",
    "2a02:8108:1240:6b00:a1b2:c3d4:e5f6:0789",
    "fe80:0000:0000:0000:0202:b3ff:fe1e:8329",
    "::ffff:203.0.113.177",
    "crawl-66-249-66-1.googlebot.com",
    "dsl-088-152-044-231.pool.telefonica-deutschland.example.de",
    "ec2-54-123-45-67.eu-central-1.compute.amazonaws.example.com",
    "203.0.113.254",
};

constexpr const char* kExampleTime = "2026-12-22 16:32:02";

class ModernRunTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    if (GetParam() == Source::kExample) {
      prepareExample();
    } else if (GetParam() == Source::kHostile) {
      prepareHostile();
    } else {
      prepareAddresses();
    }
    RunResult classic = run();
    ASSERT_EQ(classic.status, 0) << classic.output;
    classic_ = readFile(page_path_);
    testing_support::appendFile(config_path_, "PAGE_STYLE: modern\n");
    RunResult modern = run();
    ASSERT_EQ(modern.status, 0) << modern.output;
    ASSERT_NE(modern.output.find("entries...0 found - Done!\n"), std::string::npos)
        << modern.output;
    // Nothing for the owner to act on: the keyword is known and its value taken.
    EXPECT_EQ(modern.output.find("hitcove: "), std::string::npos) << modern.output;
    modern_ = readFile(page_path_);
    ASSERT_EQ(readFile(published_path_), modern_);
  }

  void prepareExample() {
    work_ = dir_.file("example");
    // The example's own files, not what a run in examples/ may have left there.
    std::filesystem::create_directories(work_ + "/public_html");
    std::filesystem::create_directories(work_ + "/logs");
    for (const char* name : {"hitcove.cfg", "country.txt", "opening.html", "closing.html",
                             "logs/access.log", "logs/access.log.1"}) {
      std::filesystem::copy_file(std::string(HITCOVE_EXAMPLES_DIR) + "/" + name,
                                 work_ + "/" + name);
    }
    config_path_ = work_ + "/hitcove.cfg";
    page_path_ = work_ + "/stats.html";
    published_path_ = work_ + "/public_html/stats.html";
    when_ = kExampleTime;
  }

  void prepareHostile() {
    site_.configure({"access.log"},
                    "DAILY_LIST: enabled\nFULL_LIST: enabled\nCOUNTRY_NAMES: enabled\n");
    writeFile(site_.work() + "/country.txt", "DE Germany\n\n");
    hostile_ = e2e::hostileLog();
    writeFile(site_.log("access.log"), hostile_.text);
    work_ = site_.work();
    config_path_ = work_ + "/hitcove.cfg";
    page_path_ = work_ + "/stats.html";
    published_path_ = site_.html() + "/stats.html";
    when_ = e2e::kNow;
  }

  void prepareAddresses() {
    site_.configure({"access.log"}, "DAILY_LIST: enabled\nFULL_LIST: enabled\nPRIOR_REPORTS: 3\n");
    std::string log;
    int hour = 1;
    for (const char* name : kLongSites) {
      log += e2e::logLine(name, "21/Dec/2026:0" + std::to_string(hour % 10) + ":00:00", "/~jdoe/");
      log +=
          e2e::logLine(name, "22/Dec/2026:0" + std::to_string(hour++ % 10) + ":30:00", "/~jdoe/");
    }
    writeFile(site_.log("access.log"), log);
    work_ = site_.work();
    config_path_ = work_ + "/hitcove.cfg";
    page_path_ = work_ + "/stats.html";
    published_path_ = site_.html() + "/stats.html";
    when_ = e2e::kNow;
  }

  RunResult run() const {
    RunOptions options;
    options.cwd = work_;
    options.env = {{"PATH", "/usr/bin:/bin"}};
    options.fake_time = when_;
    return testing_support::runHitcove(options);
  }

  TempDir dir_;
  e2e::Site site_;
  e2e::HostileLogBlock hostile_;
  std::string work_;
  std::string config_path_;
  std::string page_path_;
  std::string published_path_;
  std::string when_;
  std::string classic_;
  std::string modern_;
};

INSTANTIATE_TEST_SUITE_P(Sources, ModernRunTest,
                         ::testing::Values(Source::kExample, Source::kHostile, Source::kAddresses),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           switch (info.param) {
                             case Source::kExample:
                               return "example";
                             case Source::kHostile:
                               return "hostile";
                             case Source::kAddresses:
                               break;
                           }
                           return "addresses";
                         });

TEST_P(ModernRunTest, ShowsEveryFigureOfTheClassicPage) {
  const FiguresBlock classic = parseClassicPage(classic_);
  const FiguresBlock modern = parseModernPage(modern_);
  ASSERT_EQ(classic.totals.size(), 4u);
  ASSERT_FALSE(classic.full.empty());
  EXPECT_EQ(modern.since, classic.since);
  EXPECT_FALSE(modern.updated.empty());
  EXPECT_EQ(modern.updated, classic.updated);
  // The classic page's four totals, then this month's and last month's
  // unique visits, which never exceed all of them.
  ASSERT_EQ(modern.totals.size(), 6u);
  EXPECT_EQ(std::vector(modern.totals.begin(), modern.totals.begin() + 4), classic.totals);
  EXPECT_LE(modern.totals[4], classic.totals[2]);
  EXPECT_LE(modern.totals[5], classic.totals[2]);
  EXPECT_EQ(modern.days, classic.days);
  EXPECT_EQ(modern.pages, classic.pages);
  EXPECT_EQ(modern.daily, inUtf8(classic.daily));
  EXPECT_EQ(modern.full, inUtf8(classic.full));
  if (GetParam() == Source::kExample) {
    // Every visit of the example is in December.
    EXPECT_EQ(modern.totals[4], classic.totals[2]);
    EXPECT_EQ(modern.totals[5], 0u);
    EXPECT_EQ(classic.days.size(), 7u);
    EXPECT_EQ(classic.pages.size(), 3u);
    EXPECT_EQ(classic.full.size(), 14u);
  }
}

TEST_P(ModernRunTest, ChartShowsTodayAndThePreviousDays) {
  const FiguresBlock classic = parseClassicPage(classic_);
  Lines days = chartDays(modern_);
  const std::size_t expected = classic.days.empty() ? 30 : classic.days.size() + 1;
  ASSERT_EQ(days.size(), expected) << between(modern_, "<desc>", "</desc>");
  EXPECT_EQ(days.back(), chartDay("Dec 22", classic.totals[0], classic.totals[1]));
  for (std::size_t i = 0; i < classic.days.size(); ++i) {
    const DayRowBlock& d = classic.days[i];
    EXPECT_EQ(days[days.size() - 2 - i], chartDay(d.day, d.unique, d.total));
  }
}

TEST_P(ModernRunTest, TidyReportsNothing) {
  const std::string tidy = e2e::findTidy();
  if (tidy.empty()) {
    if (std::getenv("HITCOVE_REQUIRE_TIDY") != nullptr) FAIL() << "tidy is not installed";
    GTEST_SKIP() << "tidy is not installed (package tidy)";
  }
  // The check can see a fault: an unclosed element is reported.
  TempDir control;
  writeFile(control.file("bad.html"),
            "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>x</title>"
            "</head><body><p><b>x</p></body></html>\n");
  ASSERT_NE(e2e::runTidy(tidy, control.file("bad.html")).status, 0);
  e2e::TidyResult result = e2e::runTidy(tidy, page_path_);
  EXPECT_EQ(result.status, 0) << result.messages;
  EXPECT_EQ(result.messages, "");
}

// An inline script added by the test to a copy of the page: after the page
// has loaded it reports what the browser found to the wrapper page that
// holds the copy in a frame 360 pixels wide (headless chromium keeps its
// own window at least 500 wide), which shows the report in its DOM.
// The probe also reports where the site names of the visitor lists broke
// into lines (the character before each break), how many of the page's
// scrolling boxes scroll sideways, and the titles of the day chart's bars.
const char* const kProbe =
    "<script>addEventListener('load', function () {"
    " var d = document, e = d.documentElement;"
    " var chart = d.querySelector('svg[role=img]');"
    " var desc = chart && chart.querySelector('desc');"
    " var titles = []; if (chart) chart.querySelectorAll('g > title').forEach(function (t) {"
    "   titles.push(t.textContent); });"
    " var tags = {}; d.querySelectorAll('*').forEach(function (n) { tags[n.localName] = 1; });"
    " var sites = []; d.querySelectorAll('table.visitors tbody tr').forEach(function (r) {"
    "   sites.push(r.cells[0].textContent); });"
    " var breaks = '';"
    " d.querySelectorAll('table.sites tbody tr').forEach(function (r) {"
    "   var top = null, last = '', w = d.createTreeWalker(r.cells[0], NodeFilter.SHOW_TEXT), n;"
    "   while ((n = w.nextNode())) for (var i = 0; i < n.length; ++i) {"
    "     var range = d.createRange(); range.setStart(n, i); range.setEnd(n, i + 1);"
    "     var box = range.getClientRects()[0]; if (!box) continue;"
    "     if (top !== null && box.top > top + 1) breaks += last;"
    "     top = box.top; last = n.data[i]; } });"
    " var sideways = 0; d.querySelectorAll('.wide').forEach(function (w) {"
    "   if (w.scrollWidth > w.clientWidth) ++sideways; });"
    " parent.postMessage('\\n' + ['compatMode=' + d.compatMode, 'characterSet=' + d.characterSet,"
    "   'innerWidth=' + innerWidth, 'scrollWidth=' + e.scrollWidth,"
    "   'pageScrollWidth=' + d.scrollingElement.scrollWidth,"
    "   'clientWidth=' + e.clientWidth, 'title=' + d.title,"
    "   'heading=' + (d.querySelector('h1') ? d.querySelector('h1').textContent : ''),"
    "   'scripts=' + d.scripts.length,"
    "   'chartLabel=' + (chart ? chart.getAttribute('aria-label') : ''),"
    "   'chartDesc=' + (desc ? desc.textContent : ''),"
    "   'barTitles=' + titles.length, 'lastBarTitle=' + titles[titles.length - 1],"
    "   'nameBreaks=' + breaks, 'sidewaysBoxes=' + sideways,"
    "   'tags=' + Object.keys(tags).sort().join(' ')].join('\\n') + '\\n'"
    "   + sites.map(function (s) { return 'site=' + s; }).join('\\n') + '\\n', '*'); });"
    "</script>\n";

const char* const kWrapper =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>probe</title>"
    "</head><body><pre id=\"probe\"></pre><script>addEventListener('message', function (m) {"
    " document.getElementById('probe').textContent = m.data; });</script>"
    "<iframe src=\"probed.html\" width=\"360\" height=\"800\" style=\"border:0\"></iframe>"
    "</body></html>\n";

// The value of each "name=value" line of the probe's report.
std::string probeValue(const std::string& report, const std::string& name) {
  return between(report, "\n" + name + "=", "\n");
}

// Every "site=" line of the probe's report, as the DOM serializes text.
Lines probeSites(const std::string& report) {
  Lines sites;
  for (const std::string& line : splitLines(report)) {
    if (startsWith(line, "site=")) sites.push_back(line.substr(5));
  }
  return sites;
}

const char* const kPageTags[] = {
    "a", "b", "body", "desc", "div", "figcaption", "figure", "footer", "g", "h2", "head", "header",
    "html", "li", "line", "main", "meta", "p", "pre", "rect", "script", "section", "span", "style",
    "svg", "table", "tbody", "td", "text", "th", "thead", "title", "tr", "ul", "wbr",
    // the example's fragments
    "h1", "hr"};

TEST_P(ModernRunTest, BrowserShowsAStandardsPageThatFitsAPhone) {
  const std::string browser = e2e::findBrowser();
  if (browser.empty()) {
    if (std::getenv("HITCOVE_REQUIRE_BROWSER") != nullptr) FAIL() << "chromium is not installed";
    GTEST_SKIP() << "chromium is not installed (package chromium)";
  }
  std::string probed = modern_;
  std::size_t body_end = probed.rfind("</body>");
  ASSERT_NE(body_end, std::string::npos);
  probed.insert(body_end, kProbe);
  const std::string probed_path = work_ + "/probed.html";
  writeFile(probed_path, probed);
  writeFile(work_ + "/wrapper.html", kWrapper);
  std::string dom = e2e::renderedDom(browser, work_ + "/wrapper.html", {"800,1000", true});
  std::string report = between(dom, "<pre id=\"probe\">", "</pre>");
  ASSERT_FALSE(report.empty()) << dom.substr(0, 2000);

  EXPECT_EQ(probeValue(report, "compatMode"), "CSS1Compat");
  EXPECT_EQ(probeValue(report, "characterSet"), "UTF-8");
  EXPECT_EQ(probeValue(report, "innerWidth"), "360");
  // Nothing wider than the window: no horizontal scrolling.
  EXPECT_LE(numberIn(probeValue(report, "scrollWidth")), 360u) << report;
  EXPECT_LE(numberIn(probeValue(report, "scrollWidth")),
            numberIn(probeValue(report, "clientWidth")))
      << report;
  EXPECT_LE(numberIn(probeValue(report, "pageScrollWidth")), 360u) << report;
  EXPECT_EQ(probeValue(report, "chartLabel").rfind("Unique and total visits per day, ", 0), 0u)
      << report;
  // Each day's bar has its title: its day and figures, today's last.
  const FiguresBlock classic = parseClassicPage(classic_);
  EXPECT_EQ(numberIn(probeValue(report, "barTitles")), chartDays(modern_).size()) << report;
  EXPECT_EQ(probeValue(report, "lastBarTitle"),
            chartDay("Dec 22", classic.totals[0], classic.totals[1]))
      << report;
  // Site names break only after a "." or a ":", and the long addresses do,
  // so that no list scrolls sideways.
  const std::string breaks = probeValue(report, "nameBreaks");
  EXPECT_EQ(breaks.find_first_not_of(".:"), std::string::npos) << report;
  if (GetParam() == Source::kAddresses) {
    EXPECT_NE(breaks.find(':'), std::string::npos) << report;
    EXPECT_NE(breaks.find('.'), std::string::npos) << report;
    EXPECT_EQ(probeValue(report, "sidewaysBoxes"), "0") << report;
  }
  EXPECT_NE(probeValue(report, "chartDesc").find("Dec 22: "), std::string::npos) << report;
  // No name ran as a script or became an element.
  const std::string title = between(modern_, "<title>", "</title>");
  EXPECT_EQ(probeValue(report, "title"), title);
  EXPECT_EQ(probeValue(report, "heading"), title);
  EXPECT_EQ(probeValue(report, "scripts"), "1");
  std::istringstream tags(probeValue(report, "tags"));
  for (std::string name; tags >> name;) {
    EXPECT_NE(std::find(std::begin(kPageTags), std::end(kPageTags), name), std::end(kPageTags))
        << "unexpected element <" << name << ">";
  }
  // Every site of the comprehensive list is shown as its own text.
  Lines expected;
  for (const VisitorRowBlock& row : inUtf8(parseClassicPage(classic_).daily))
    expected.push_back(row.site);
  for (const VisitorRowBlock& row : inUtf8(parseClassicPage(classic_).full))
    expected.push_back(row.site);
  Lines shown = probeSites(report);
  ASSERT_EQ(shown.size(), expected.size()) << report;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // The page escapes & < > "; the DOM's text serialization escapes & < >.
    std::string as_text = expected[i];
    for (std::size_t at; (at = as_text.find("&quot;")) != std::string::npos;)
      as_text.replace(at, 6, "\"");
    EXPECT_EQ(shown[i], as_text);
  }
  if (GetParam() == Source::kHostile) {
    for (const std::string& name : hostile_.counted) {
      const std::string text = e2e::escapeHtml(e2e::asValidUtf8(name), false);
      EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << name;
    }
  }
}

}  // namespace
