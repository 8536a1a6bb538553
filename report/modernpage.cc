// Invariants:
// 1. The markup is HTML5 in lower case; every element that is not void is
//    closed. Nothing on the page loads anything: no script, no external
//    file, no request to another server.
// 2. The sections, their order, words and figures are the classic page's;
//    the heading (the page's title), the day chart, the small chart of each
//    watched page and the column headings are the only additions, and, with
//    ROBOTS separated, the programs' requests (a series of the day chart and
//    a section of their own), and with a rule of who is counted in force,
//    the sentence that says how the figures are counted; and after the
//    days, the months, the years and the watched pages by month.
// 3. Site names are formed in NAMEFORM_UTF8, because the page declares
//    UTF-8, and in the visitor lists may break only after "." and ":"; the
//    owner's texts are written as they stand.
// 4. The day figures are gathered in the one pass over the visitor database
//    that gives the summary (or in a pass of their own when there is no
//    summary) and are, for every day of the chart, what
//    getDailySiteStatistics gives for that day; today's totals and the
//    previous days are read from them. A watched page's days are what
//    getPageStatistics gives for each of them.
// 5. fp is set only while writeModernPage runs.
// 6. The programs' figures are sums of the tallies (report/automated) over
//    the chart's days (or the months shown); without ROBOTS separated
//    nothing of them is written.
// 7. The months and years are tallied in the summary's walk (or in a walk
//    of their own when there is no summary): a month's unique sites are the
//    visitors with a day record in it, each once.
#include "report/modernpage.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "records/pagetool.h"
#include "records/periodtally.h"
#include "records/sitetool.h"
#include "report/automated.h"
#include "report/chart.h"
#include "report/country.h"
#include "report/pagetext.h"

namespace {

constexpr Ulong kDaysWithoutPriorReports = 30;
constexpr std::string_view kStyle =
    ":root{color-scheme:light dark;--fg:#1f2328;--bg:#fff;--muted:#57606a;--line:#d0d7de;"
    "--card:#f6f8fa;--u:#0969da;--t:#a8c8f0;--a:#bc4c00}\n"
    "@media (prefers-color-scheme:dark){:root{--fg:#e6edf3;--bg:#0d1117;--muted:#9198a1;"
    "--line:#30363d;--card:#161b22;--u:#4493f8;--t:#2f5f99;--a:#f0883e}}\n"
    "*{box-sizing:border-box}\n"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
    "body{max-width:50rem;margin:0 auto;padding:1rem;color:var(--fg);background:var(--bg);"
    "font:1rem/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Noto Sans\","
    "\"Liberation Sans\",sans-serif;overflow-wrap:break-word}\n"
    "h1{margin:.5rem 0 1rem;font-size:1.6rem;line-height:1.25}\n"
    "h2{margin:2rem 0 .5rem;font-size:1.2rem;line-height:1.25}\n"
    "a{color:var(--u)}\n"
    "hr{border:0;border-top:1px solid var(--line)}\n"
    "img,video{max-width:100%;height:auto}\n"
    ".summary p{margin:.25rem 0;color:var(--muted)}\n"
    ".summary p b{color:var(--fg);font-weight:600}\n"
    ".totals{display:grid;grid-template-columns:repeat(auto-fit,minmax(max(9rem,30%),1fr));"
    "gap:.5rem;"
    "margin:1rem 0;padding:0;list-style:none}\n"
    ".totals li{padding:.6rem .8rem;border:1px solid var(--line);border-radius:.5rem;"
    "background:var(--card);color:var(--muted);font-size:.875rem;line-height:1.3}\n"
    ".totals b{display:block;margin-top:.25rem;color:var(--fg);font-size:1.6rem;"
    "font-variant-numeric:tabular-nums}\n"
    ".chart{margin:0}\n"
    ".day-chart,.month-chart{display:block;width:100%;height:10rem;background:var(--card);"
    "border-bottom:1px solid var(--line)}\n"
    "rect.u,.spark rect.t{fill:var(--u)}\n"
    "rect.t{fill:var(--t)}\n"
    "rect.h{fill:transparent}\n"
    "g:hover rect.h{fill:var(--line)}\n"
    "line.a{stroke:var(--a);stroke-width:2;stroke-linecap:round;pointer-events:none}\n"
    "svg text{fill:var(--muted);font-size:.75rem}\n"
    "figcaption{display:flex;flex-wrap:wrap;gap:.25rem 1rem;margin-top:.4rem;"
    "color:var(--muted);font-size:.875rem}\n"
    ".key::before{content:\"\";display:inline-block;width:.75em;height:.75em;"
    "margin-right:.35em;border-radius:2px;vertical-align:-.05em}\n"
    ".key.u::before{background:var(--u)}\n"
    ".key.t::before{background:var(--t)}\n"
    ".key.a::before{background:var(--a)}\n"
    ".wide{overflow-x:auto}\n"
    "table{width:100%;border-collapse:collapse;font-variant-numeric:tabular-nums}\n"
    "th,td{padding:.35rem .5rem;border-bottom:1px solid var(--line);text-align:left;"
    "vertical-align:top}\n"
    "thead th{color:var(--muted);font-size:.8125rem;font-weight:600;vertical-align:bottom}\n"
    "tbody th{font-weight:normal}\n"
    "table.days,table.periods{width:auto;min-width:min(100%,24rem)}\n"
    ".days td+td,.days th+th,.pages td,.pages th+th,.sites td:nth-last-child(2),"
    ".sites td:nth-last-child(3),.sites th:nth-last-child(2),.sites th:nth-last-child(3),"
    ".agents td+td+td,.agents th+th+th{text-align:right}\n"
    ".visitors td:first-child{overflow-wrap:anywhere}\n"
    ".sites td:first-child{white-space:nowrap;overflow-wrap:normal}\n"
    ".spark{display:block;width:6rem;height:1.5rem;margin-left:auto;"
    "background:var(--card)}\n"
    ".empty{color:var(--muted)}\n"
    "footer{margin-top:2rem;padding-top:1rem;border-top:1px solid var(--line);"
    "color:var(--muted);font-size:.875rem}\n"
    "@media (max-width:36rem){"
    ".visitors thead{position:absolute;width:1px;height:1px;overflow:hidden;"
    "clip-path:inset(50%);white-space:nowrap}"
    ".visitors tr{display:flex;flex-wrap:wrap;gap:0 .75rem;padding:.4rem .5rem;"
    "border-bottom:1px solid var(--line)}"
    ".visitors td{display:block;padding:0;border:0}.visitors td:empty{display:none}"
    ".visitors td:first-child{flex-basis:100%;font-weight:600}"
    ".sites td:nth-last-child(2),.sites td:nth-last-child(3),.agents td+td+td{text-align:left}"
    ".sites td:nth-last-child(3)::before{content:\"Visits Today \";color:var(--muted)}"
    ".sites td:nth-last-child(2)::before{content:\"Total Visits \";color:var(--muted)}"
    ".agents td:nth-child(3)::before{content:\"Requests \";color:var(--muted)}"
    ".agents td:nth-child(4)::before{content:\"Sites \";color:var(--muted)}}\n"
    "@media print{:root{color-scheme:light;--fg:#000;--bg:#fff;--muted:#333;--line:#999;"
    "--card:#fff;--u:#000;--t:#aaa;--a:#666}body{max-width:none;padding:0;font-size:10pt}"
    ".wide{overflow:visible}a{color:inherit;text-decoration:none}"
    "h2{break-after:avoid}tr,figure,.totals li{break-inside:avoid}}\n";

platform::TempFileWriter* fp = nullptr;

void put(std::string_view text) { writeText(fp, text); }

void putNumber(Ulong number) { writeNumber(fp, number); }

void putCount(std::uint64_t number) { put(std::to_string(number)); }

struct DayFiguresBlock {
  TimeStamp date{};
  Ulong unique = 0;
  Ulong total = 0;
  std::uint64_t programs = 0;  // requests by programs, with ROBOTS separated
};

// The chart's days, newest first: days[0] is today, days[i] the day i days
// before it; keys[i] is dateKeyOf(days[i].date), so keys descend.
struct DayTableBlock {
  std::vector<DayFiguresBlock> days;
  std::vector<std::uint64_t> keys;
};

// The index of the chart's day of that date, or -1.
long indexOfDate(const DayTableBlock& table, const TimeStamp& date) {
  std::uint64_t key = dateKeyOf(date);
  auto found = std::lower_bound(table.keys.begin(), table.keys.end(), key, std::greater<>());
  if (found == table.keys.end() || *found != key) return -1;
  return found - table.keys.begin();
}

Ulong chartDays() { return prior_report != 0 ? prior_report + 1 : kDaysWithoutPriorReports; }

// The chart's days from the summary's tallies when it holds them, else from
// a walk over the visitors.
DayTableBlock collectDays(const TimeStamp& today, const SiteSummaryBlock* summary) {
  Ulong count = chartDays();
  DayTableBlock table;
  table.days.resize(count);
  table.keys.resize(count);
  TimeStamp date = today;
  for (Ulong i = 0; i < count; ++i) {
    if (i != 0) decrementDate(&date);
    table.days[i].date = date;
    table.keys[i] = dateKeyOf(date);
  }
  if (summary != nullptr && summary->day_count == count) {
    for (Ulong i = 0; i < count; ++i) {
      table.days[i].unique = summary->days[i].unique;
      table.days[i].total = summary->days[i].total;
    }
    return table;
  }
  for (const VisitorEntryBlock* site = site_visitors; site != nullptr; site = site->next) {
    for (const TimeStampBlock* day = site->time_list; day != nullptr; day = day->next) {
      long i = indexOfDate(table, day->access_time);
      if (i < 0) continue;
      ++table.days[i].unique;
      table.days[i].total += day->access_count;
    }
  }
  return table;
}

// The programs' requests of the chart's days, into the table; the tallies
// summed over those days.
AutomatedSummaryBlock collectProgramDays(DayTableBlock* table) {
  AutomatedSummaryBlock automated = summarizeAutomated(table->keys.back(), table->keys.front());
  for (const AutomatedDayBlock& day : automated.days) {
    long i = indexOfDate(*table, day.date);
    if (i >= 0) table->days[i].programs = day.requests;
  }
  return automated;
}

// "Dec 14 to Dec 22": the chart's first and last day.
void writeDayRange(const DayTableBlock& table) {
  writeMonthDay(fp, table.days.back().date);
  put(" to ");
  writeMonthDay(fp, table.days.front().date);
}

// "Dec 7" as text.
std::string monthDayText(const TimeStamp& date) {
  char text[24];
  return {text, formatMonthDay(text, date)};
}

// "Dec 22: 3 unique, 5 total, 40 by programs": a day's bar's title.
std::string dayBarTitle(const DayFiguresBlock& day, bool programs) {
  std::string title = monthDayText(day.date);
  title += ": " + std::to_string(day.unique) + " unique, " + std::to_string(day.total) + " total";
  if (programs) title += ", " + std::to_string(day.programs) + " by programs";
  return title;
}

// The chart's labels are every stride-th day counted back from today: every
// day or every other one of a short chart, else a whole number of weeks
// apart, so that at most about kDayLabels stand under the bars whatever the
// number of days.
constexpr Ulong kDayLabels = 8;
constexpr Ulong kDaysPerWeek = 7;

Ulong dayLabelStride(std::size_t count) {
  const auto days = static_cast<Ulong>(count);
  if (days <= kDayLabels) return 1;
  if (days <= 2 * kDayLabels) return 2;
  const Ulong weeks = (days + kDaysPerWeek * kDayLabels - 1) / (kDaysPerWeek * kDayLabels);
  return kDaysPerWeek * weeks;
}

// The day chart's bars, oldest first: a label names the month where it
// differs from the previous label's ("Nov 24", "Dec 1", "8", "15").
std::vector<ChartBarEntry> collectDayBars(const DayTableBlock& table, bool programs) {
  const std::size_t count = table.days.size();
  const Ulong stride = dayLabelStride(count);
  std::vector<ChartBarEntry> bars;
  bars.reserve(count);
  Ushort labelled_month = 0;
  for (std::size_t i = count; i-- > 0;) {
    const DayFiguresBlock& day = table.days[i];
    ChartBarEntry bar{"", dayBarTitle(day, programs), day.unique, day.total, day.programs};
    if (i % stride == 0) {
      bar.label =
          day.date.month == labelled_month ? std::to_string(day.date.day) : monthDayText(day.date);
      labelled_month = day.date.month;
    }
    bars.push_back(std::move(bar));
  }
  return bars;
}

void writeDayChart(const DayTableBlock& table) {
  const bool programs = isAutomatedShown();
  Ulong highest = 0;
  std::uint64_t highest_programs = 0;
  for (const DayFiguresBlock& day : table.days) {
    highest = std::max(highest, day.total);
    highest_programs = std::max(highest_programs, day.programs);
  }
  std::string caption = programs ? "Unique and total visits and requests by programs per day, "
                                 : "Unique and total visits per day, ";
  caption += monthDayText(table.days.back().date) + " to " + monthDayText(table.days.front().date);
  put("<section>\n<h2 id=\"visits-per-day\">Visits per day</h2>\n<figure class=\"chart\">\n");
  put(renderBarChart({"day-chart", caption, programs}, collectDayBars(table, programs)));
  put("\n<figcaption><span class=\"key t\">Total visits</span> "
      "<span class=\"key u\">Unique visits</span> ");
  if (programs) put("<span class=\"key a\">Requests by programs (own scale)</span> ");
  put("<span>");
  writeDayRange(table);
  put(", highest day: ");
  putNumber(highest);
  put(" visits");
  if (programs) {
    put(", ");
    putCount(highest_programs);
    put(" requests by programs");
  }
  put("</span></figcaption>\n</figure>\n</section>\n");
}

void writeTotal(std::string_view text, std::uint64_t figure) {
  put("<li>");
  put(text);
  put(" <b>");
  putCount(figure);
  put("</b></li>\n");
}

// This month's and last month's unique visits beside the totals, so that a
// reader sees at a glance how many came lately, not only since the start.
void writeMonthTotals(const TimeStamp& today, const PeriodTally& periods) {
  if (!periods.complete()) return;
  const std::uint64_t this_month = monthKeyOf(today);
  writeTotal("Unique web site visits this month:", periods.monthFigures(this_month).unique);
  writeTotal("Unique web site visits last month:",
             periods.monthFigures(previousMonthKey(this_month)).unique);
}

void writeSummary(const DayTableBlock& table, const TimeStamp& today,
                  const SiteSummaryBlock* summary, const PeriodTally& periods) {
  put("<section class=\"summary\">\n");
  TimeStamp first_time{};
  if (findLoggedSince(summary, &first_time)) {
    put("<p>These statistics include all Sites logged since: <b>");
    writeDateTime(fp, first_time);
    put("</b></p>\n");
  }
  put("<p>These statistics last updated on: <b>");
  writeDateTime(fp, today);
  put("</b></p>\n<ul class=\"totals\">\n");
  writeTotal("Unique web site visits today:", table.days[0].unique);
  writeTotal("Total web site visits today:", table.days[0].total);
  Ulong unique = 0;
  Ulong total = 0;
  if (summary != nullptr) {
    unique = summary->unique;
    total = summary->total;
  } else {
    getOverallSiteStatistics(&unique, &total);
  }
  writeTotal("Unique web site visits:", unique);
  writeTotal("Total web site visits:", total);
  writeMonthTotals(today, periods);
  put("</ul>\n");
  const std::string counting = describeCounting(findCountingRules(today));
  if (!counting.empty()) {
    put("<p class=\"counting\">");
    put(counting);
    put("</p>\n");
  }
  put("</section>\n");
}

void writeColumnHeadings(std::initializer_list<std::string_view> headings) {
  put("<thead><tr>");
  for (std::string_view heading : headings) {
    put("<th scope=\"col\">");
    put(heading);
    put("</th>");
  }
  put("</tr></thead>\n<tbody>\n");
}

// The agents the programs' section names; the rest are in the kinds' rows.
constexpr std::size_t kAgentsShown = 10;

void writeProgramRow(std::string_view name, std::uint64_t today, std::uint64_t over_days) {
  put("<tr><th scope=\"row\">");
  put(name);
  put("</th><td>");
  putCount(today);
  put("</td><td>");
  putCount(over_days);
  put("</td></tr>\n");
}

// An agent's name comes from the logs: formed like a site's name, so that
// the page stays valid UTF-8 and the name cannot add markup.
void writeAgentRow(const AutomatedAgentBlock& agent) {
  char name[kSiteIdSize];
  copyText(name, sizeof name, agent.name.c_str());
  char formed[kSiteNameRoom + 1];
  put("<tr><td>");
  put(std::string_view(formed, formatSiteName(formed, name, NAMEFORM_UTF8) - formed));
  put("</td><td>");
  put(agentKindName(agent.kind));
  put("</td><td>");
  putCount(agent.requests);
  put("</td><td>");
  putCount(agent.sites);
  put("</td></tr>\n");
}

// The requests of programs, which are no visits: today and over the
// chart's days, by kind, and the agents with the most of them.
void writePrograms(const DayTableBlock& table, const AutomatedSummaryBlock& automated) {
  std::uint64_t today[kAgentKinds] = {};
  std::uint64_t over_days[kAgentKinds] = {};
  const std::uint64_t today_key = table.keys.front();
  for (const AutomatedDayBlock& day : automated.days) {
    for (int kind = 0; kind < kAgentKinds; ++kind) {
      over_days[kind] += day.kinds[kind];
      if (dateKeyOf(day.date) == today_key) today[kind] += day.kinds[kind];
    }
  }
  put("<section>\n<h2 id=\"programs\">Requests by programs</h2>\n<p>Not counted as visits: "
      "requests whose user agent names a program, ");
  writeDayRange(table);
  put(".</p>\n<div class=\"wide\">\n<table class=\"pages\">\n");
  writeColumnHeadings({"Kind", "Today", "All days shown"});
  std::uint64_t all_today = 0;
  std::uint64_t all_days = 0;
  for (int kind = AGENT_PERSON + 1; kind < kAgentKinds; ++kind) {
    writeProgramRow(agentKindName(static_cast<AgentKind>(kind)), today[kind], over_days[kind]);
    all_today += today[kind];
    all_days += over_days[kind];
  }
  writeProgramRow("all programs", all_today, all_days);
  put("</tbody>\n</table>\n</div>\n");
  if (!automated.agents.empty()) {
    put("<div class=\"wide\">\n<table class=\"visitors agents\">\n");
    writeColumnHeadings({"Agent", "Kind", "Requests", "Sites"});
    const std::size_t shown = std::min(automated.agents.size(), kAgentsShown);
    for (std::size_t i = 0; i < shown; ++i) writeAgentRow(automated.agents[i]);
    put("</tbody>\n</table>\n</div>\n");
  }
  put("</section>\n");
}

void writePreviousDays(const DayTableBlock& table) {
  put("<section>\n<h2>Previous Day's Totals</h2>\n<table class=\"days\">\n");
  writeColumnHeadings({"Day", "Unique Web Site visits", "Total"});
  for (Ulong i = 1; i <= prior_report; ++i) {
    const DayFiguresBlock& day = table.days[i];
    put("<tr><td>");
    writeMonthDay(fp, day.date);
    put("</td><td>");
    putNumber(day.unique);
    put("</td><td>");
    putNumber(day.total);
    put("</td></tr>\n");
  }
  put("</tbody>\n</table>\n</section>\n");
}

// The slot whose figures getPageStatistics gives for the id of slot index:
// the first one with that id.
const PageEntryBlock& reportedSlot(int index) {
  for (int i = 0; i < index; ++i) {
    if (std::strcmp(page_list[i].page_id, page_list[index].page_id) == 0) return page_list[i];
  }
  return page_list[index];
}

// The page's visits on each of the chart's days, newest first.
std::vector<Ulong> collectPageDays(const PageEntryBlock& slot, const DayTableBlock& table) {
  std::vector<Ulong> visits(table.days.size(), 0);
  for (const TimeStampBlock* day = slot.time_list; day != nullptr; day = day->next) {
    long i = indexOfDate(table, day->access_time);
    if (i >= 0) visits[i] = day->access_count;
  }
  return visits;
}

// A watched page's small chart: its visits per day, oldest first.
void writePageChart(const std::vector<Ulong>& visits, const DayTableBlock& table) {
  std::vector<ChartBarEntry> bars;
  bars.reserve(visits.size());
  for (std::size_t i = visits.size(); i-- > 0;) {
    bars.push_back({"",
                    monthDayText(table.days[i].date) + ": " + std::to_string(visits[i]) +
                        (visits[i] == 1 ? " visit" : " visits"),
                    0, visits[i], 0});
  }
  const std::string caption = "Visits per day, " + monthDayText(table.days.back().date) + " to " +
                              monthDayText(table.days.front().date);
  put(renderBarChart({"spark", caption, false}, bars));
}

void writePageRow(int index, const TimeStamp& today, const DayTableBlock& table) {
  const PageEntryBlock& page = page_list[index];
  Ulong current = 0;
  Ulong total = 0;
  getPageStatistics(page.page_id, &today, &current, &total);
  put(R"(<tr><th scope="row" id="page-)");
  putNumber(static_cast<Ulong>(index) + 1);
  put("\">");
  fp->appendText(page.page_label);
  put("</th><td>");
  putNumber(current);
  put("</td><td>");
  putNumber(total);
  put("</td><td>");
  writePageChart(collectPageDays(reportedSlot(index), table), table);
  put("</td></tr>\n");
}

void writeWatchedPages(const TimeStamp& today, const DayTableBlock& table) {
  put("<section>\n<h2>Individual Web Page Visits</h2>\n<div class=\"wide\">\n"
      "<table class=\"pages\">\n");
  writeColumnHeadings({"Page", "Visits Today", "Total", "Per day"});
  for (int i = 0; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    writePageRow(i, today, table);
  }
  put("</tbody>\n</table>\n</div>\n</section>\n");
}

// A site name as the visitor lists write it: formed in NAMEFORM_UTF8, with a
// line break opportunity after each run of "." and ":" (but before a
// network's "/"), the only places where the stylesheet lets a name break,
// so that a host name breaks between its labels and an IPv6 address at its
// colons. No entity and no replacement character holds either.
constexpr std::size_t kBreakableNameRoom = kSiteNameRoom + 5 * (kSiteIdSize - 1);

bool isNameBreak(char c) { return c == '.' || c == ':'; }

char* formatBreakableName(char* out, const char* site) {
  char formed[kSiteNameRoom + 1];
  const char* end = formatSiteName(formed, site, NAMEFORM_UTF8);
  for (const char* c = formed; c != end; ++c) {
    *out++ = *c;
    if (isNameBreak(*c) && c + 1 != end && !isNameBreak(c[1]) && c[1] != '/') {
      out = putLiteral(out, "<wbr>");
    }
  }
  return out;
}

// The most a row takes besides the country.
constexpr std::size_t kRowRoom = kBreakableNameRoom + 128;

// The last column of a visitor row: the first visit of a site seen once, else
// the latest one.
char* putVisitCell(char* out, const VisitorFiguresBlock& f) {
  bool once = f.total == 1;
  out = once ? putLiteral(out, "First Visit ") : putLiteral(out, "Latest Visit ");
  if (f.daily_total != 0) return putLiteral(out, "Today");
  return formatMonthDay(out, once ? f.first_visit : f.last_visit);
}

void putVisitorRow(PageBuffer& buffer, const VisitorFiguresBlock& f, const char* country_site) {
  char* out = buffer.room(kRowRoom);
  out = putLiteral(out, "<tr><td>");
  out = formatBreakableName(out, f.visitor->site_id);
  out = putLiteral(out, "</td><td>");
  if (country_names_flag != 0) {
    buffer.advance(out);
    if (const char* label = getCountryLabel(country_site)) buffer.put(label);
    out = putLiteral(buffer.room(kRowRoom), "</td><td>");
  }
  out = formatNumber(out, f.daily_total);
  out = putLiteral(out, "</td><td>");
  out = formatNumber(out, f.total);
  out = putLiteral(out, "</td><td>");
  out = putVisitCell(out, f);
  buffer.advance(putLiteral(out, "</td></tr>\n"));
}

struct ModernListBlock {
  VisitorListKind kind;
  std::string_view heading;
  std::string_view empty_text;
};

const ModernListBlock kDailyList = {VISITORLIST_DAILY, "Today's Visitor List",
                                    "No Sites Found - Bummer..."};
const ModernListBlock kFullList = {VISITORLIST_FULL, "Comprehensive Visitor List",
                                   "No Sites Found - This Space For Rent!!!"};

void writeVisitorTable(const VisitorListBlock& list) {
  put("<div class=\"wide\">\n<table class=\"visitors sites\">\n");
  if (country_names_flag != 0) {
    writeColumnHeadings(
        {"Site", "Country", "Visits Today", "Total Visits", "First or Latest Visit"});
  } else {
    writeColumnHeadings({"Site", "Visits Today", "Total Visits", "First or Latest Visit"});
  }
  {
    PageBuffer buffer(fp);
    // Sorted, the rows and the visitors lie all over memory: a row is fetched
    // two strides ahead, its visitor's name one stride ahead.
    constexpr Long kAhead = 16;
    for (Long i = 0; i < list.count; ++i) {
      if (i + 2 * kAhead < list.count) __builtin_prefetch(&list.at(i + 2 * kAhead));
      if (i + kAhead < list.count) {
        const char* name = list.at(i + kAhead).visitor->site_id;
        __builtin_prefetch(name);
        __builtin_prefetch(name + 32);
      }
      putVisitorRow(buffer, list.at(i), list.countrySiteAt(i));
    }
  }
  put("</tbody>\n</table>\n</div>\n");
}

// A visitor list section; a list that is not available leaves it out.
void writeVisitorList(const ModernListBlock& kind, const TimeStamp* today,
                      const SiteSummaryBlock* summary) {
  VisitorListBlock list = loadVisitorList(kind.kind, today, summary);
  if (list.count < 0) return;
  put("<section>\n<h2>");
  put(kind.heading);
  put("</h2>\n");
  if (list.count == 0) {
    put("<p class=\"empty\">");
    put(kind.empty_text);
    put("</p>\n");
  } else {
    writeVisitorTable(list);
  }
  put("</section>\n");
}

// The months the page shows: the current one and the twelve before it.
constexpr std::size_t kMonthsShown = 13;

// The page's months and years from the visitors' day records and, with
// ROBOTS separated, the programs' requests of each month shown.
struct HistoryBlock {
  std::vector<PeriodFiguresBlock> months;  // kMonthsShown, the current one last
  std::vector<PeriodFiguresBlock> years;   // the first with a visit through the current one
  std::vector<std::uint64_t> programs;     // per month shown
  bool tallied = false;                    // the programs' tallies hold a day
  TimeStamp tallied_since{};               // their earliest day
};

// Every visitor's day records into periods: the walk of its own when there
// is no summary whose walk took them.
void tallyPeriods(PeriodTally* periods) {
  for (const VisitorEntryBlock* site = site_visitors; site != nullptr; site = site->next) {
    periods->beginVisitor();
    for (const TimeStampBlock* day = site->time_list; day != nullptr; day = day->next) {
      periods->addDay(dateKeyOf(day->access_time), day->access_count);
    }
  }
}

// The keys of the months shown, the current one last.
std::vector<std::uint64_t> shownMonthKeys(const TimeStamp& today) {
  std::vector<std::uint64_t> keys(kMonthsShown);
  std::uint64_t key = monthKeyOf(today);
  for (std::size_t i = kMonthsShown; i-- > 0;) {
    keys[i] = key;
    key = previousMonthKey(key);
  }
  return keys;
}

// The place among the months shown of the month of key, or kMonthsShown.
std::size_t placeOfMonth(const std::vector<std::uint64_t>& keys, std::uint64_t key) {
  return static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin());
}

void collectProgramMonths(const std::vector<std::uint64_t>& keys, HistoryBlock* history) {
  history->programs.assign(kMonthsShown, 0);
  const AutomatedSummaryBlock automated = summarizeAutomated();
  if (automated.days.empty()) return;
  history->tallied = true;
  history->tallied_since = automated.days.front().date;
  for (const AutomatedDayBlock& day : automated.days) {
    const std::size_t place = placeOfMonth(keys, monthKeyOf(day.date));
    if (place < kMonthsShown) history->programs[place] += day.requests;
  }
}

HistoryBlock collectHistory(const TimeStamp& today, const PeriodTally& periods) {
  HistoryBlock history;
  const std::vector<std::uint64_t> keys = shownMonthKeys(today);
  for (std::uint64_t key : keys) history.months.push_back(periods.monthFigures(key));
  history.years = periods.listYears(today.year);
  if (history.years.empty()) history.years.push_back(PeriodFiguresBlock{today.year, 0, 0, 0});
  if (isAutomatedShown()) collectProgramMonths(keys, &history);
  return history;
}

// "Dec 2026"
void writeMonthName(const PeriodFiguresBlock& month) {
  put(monthName(month.month));
  put(" ");
  putNumber(month.year);
}

// A month before the programs' first tallied day has no figure of theirs.
bool isBeforeTallies(const HistoryBlock& history, const PeriodFiguresBlock& month) {
  return !history.tallied ||
         monthKeyOf(month.year, month.month) < monthKeyOf(history.tallied_since);
}

void writeMonthRow(const HistoryBlock& history, std::size_t i) {
  const PeriodFiguresBlock& month = history.months[i];
  put("<tr><th scope=\"row\">");
  writeMonthName(month);
  put("</th><td>");
  putCount(month.unique);
  put("</td><td>");
  putCount(month.total);
  if (isAutomatedShown()) {
    put("</td><td>");
    if (isBeforeTallies(history, month)) {
      put("\u2013");
    } else {
      putCount(history.programs[i]);
    }
  }
  put("</td></tr>\n");
}

// Since when the programs' requests are tallied: the months before have no
// figure of theirs.
void writeTalliesSince(const HistoryBlock& history) {
  if (!history.tallied) {
    put("<p>No requests by programs are tallied yet.</p>\n");
    return;
  }
  put("<p>Requests by programs are tallied since ");
  writeMonthDay(fp, history.tallied_since);
  put(", ");
  putNumber(history.tallied_since.year);
  put(".</p>\n");
}

// "Dec 2026" as text.
std::string monthText(const PeriodFiguresBlock& month) {
  return std::string(monthName(month.month)) + " " + std::to_string(month.year);
}

// Every other month is named under its bar, counted back from the current
// one, so that the names fit under the bars of a narrow screen.
constexpr std::size_t kMonthLabelStride = 2;

// The month chart's bars, oldest first; the programs' requests of a month
// before their tallies are 0 there and left out of its title.
std::vector<ChartBarEntry> collectMonthBars(const HistoryBlock& history, bool programs) {
  std::vector<ChartBarEntry> bars;
  bars.reserve(history.months.size());
  for (std::size_t i = 0; i < history.months.size(); ++i) {
    const PeriodFiguresBlock& month = history.months[i];
    const bool tallied = programs && !isBeforeTallies(history, month);
    std::string title = monthText(month) + ": " + std::to_string(month.unique) + " unique, " +
                        std::to_string(month.total) + " total";
    if (tallied) title += ", " + std::to_string(history.programs[i]) + " by programs";
    const bool labelled = (history.months.size() - 1 - i) % kMonthLabelStride == 0;
    bars.push_back(ChartBarEntry{labelled ? std::string(monthName(month.month)) : std::string(),
                                 std::move(title), month.unique, month.total,
                                 tallied ? history.programs[i] : 0, tallied});
  }
  return bars;
}

void writeMonthChart(const HistoryBlock& history) {
  const bool programs = isAutomatedShown();
  const std::string range =
      monthText(history.months.front()) + " to " + monthText(history.months.back());
  std::string caption = programs ? "Unique sites, visits and requests by programs per month, "
                                 : "Unique sites and visits per month, ";
  caption += range;
  std::uint64_t highest = 0;
  for (const PeriodFiguresBlock& month : history.months) highest = std::max(highest, month.total);
  put("<figure class=\"chart\">\n");
  put(renderBarChart({"month-chart", caption, programs}, collectMonthBars(history, programs)));
  put("\n<figcaption><span class=\"key t\">Visits</span> "
      "<span class=\"key u\">Unique sites</span> ");
  if (programs) put("<span class=\"key a\">Requests by programs (own scale)</span> ");
  put("<span>");
  put(range);
  put(", highest month: ");
  putCount(highest);
  put(" visits</span></figcaption>\n</figure>\n");
}

// The months shown, the current one first: the sites that came in each
// (each counted once however many days it came) and their visits.
void writeMonths(const HistoryBlock& history) {
  put("<section>\n<h2 id=\"visits-per-month\">Visits per month</h2>\n");
  writeMonthChart(history);
  if (isAutomatedShown()) writeTalliesSince(history);
  put("<div class=\"wide\">\n<table class=\"pages periods\">\n");
  if (isAutomatedShown()) {
    writeColumnHeadings({"Month", "Unique sites", "Visits", "Requests by programs"});
  } else {
    writeColumnHeadings({"Month", "Unique sites", "Visits"});
  }
  for (std::size_t i = history.months.size(); i-- > 0;) writeMonthRow(history, i);
  put("</tbody>\n</table>\n</div>\n</section>\n");
}

// Every year from the first visit on, the current one first.
void writeYears(const HistoryBlock& history) {
  put("<section>\n<h2 id=\"visits-per-year\">Visits per year</h2>\n"
      "<table class=\"pages periods\">\n");
  writeColumnHeadings({"Year", "Unique sites", "Visits"});
  for (std::size_t i = history.years.size(); i-- > 0;) {
    const PeriodFiguresBlock& year = history.years[i];
    put("<tr><th scope=\"row\">");
    putNumber(year.year);
    put("</th><td>");
    putCount(year.unique);
    put("</td><td>");
    putCount(year.total);
    put("</td></tr>\n");
  }
  put("</tbody>\n</table>\n</section>\n");
}

// A watched page's visits in each month shown, as getPageStatistics counts
// its days.
std::vector<std::uint64_t> collectPageMonths(const PageEntryBlock& slot,
                                             const std::vector<std::uint64_t>& keys) {
  std::vector<std::uint64_t> visits(kMonthsShown, 0);
  for (const TimeStampBlock* day = slot.time_list; day != nullptr; day = day->next) {
    const std::size_t place = placeOfMonth(keys, monthKeyOf(day->access_time));
    if (place < kMonthsShown) visits[place] += day->access_count;
  }
  return visits;
}

// The watched pages' visits in the months shown: a column for each page.
void writePageMonths(const TimeStamp& today, const HistoryBlock& history) {
  const std::vector<std::uint64_t> keys = shownMonthKeys(today);
  std::vector<std::vector<std::uint64_t>> pages;
  put("<section>\n<h2 id=\"pages-per-month\">Individual Web Page Visits per month</h2>\n"
      "<div class=\"wide\">\n<table class=\"pages periods\">\n<thead><tr>"
      "<th scope=\"col\">Month</th>");
  for (int i = 0; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    put("<th scope=\"col\">");
    fp->appendText(page_list[i].page_label);
    put("</th>");
    pages.push_back(collectPageMonths(reportedSlot(i), keys));
  }
  put("</tr></thead>\n<tbody>\n");
  for (std::size_t m = kMonthsShown; m-- > 0;) {
    put("<tr><th scope=\"row\">");
    writeMonthName(history.months[m]);
    put("</th>");
    for (const std::vector<std::uint64_t>& visits : pages) {
      put("<td>");
      putCount(visits[m]);
      put("</td>");
    }
    put("</tr>\n");
  }
  put("</tbody>\n</table>\n</div>\n</section>\n");
}

// The months, the years and the watched pages by month; left out when
// there was no memory to tally them.
void writeHistory(const TimeStamp& today, const PeriodTally& periods) {
  if (!periods.complete()) return;
  const HistoryBlock history = collectHistory(today, periods);
  writeMonths(history);
  writeYears(history);
  if (page_list[0].page_id[0] != '\0') writePageMonths(today, history);
}

// The page's heading: the owner's title, written as it stands, as in the
// <title>. An empty title has none.
void writeHeading() {
  if (page_title[0] == '\0') return;
  put("<header>\n<h1>");
  fp->appendText(page_title);
  put("</h1>\n</header>\n");
}

void writeHead() {
  put("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
  fp->appendText(page_title);
  put("</title>\n<style>\n");
  put(kStyle);
  put("</style>\n</head>\n<body>\n");
  writeHeading();
  put("<main>\n");
}

void writeFooter() {
  put("</main>\n<footer>\n<p>This page generated by <a href=\"");
  put(kHitcoveHomeUrl);
  put("\">Hitcove</a> (Version ");
  put(kHitcoveVersion);
  put(")</p>\n</footer>\n</body>\n</html>\n");
}

Status writeSections() {
  writeHead();
  Status opening = insertFragment(fp, opening_file);
  if (!opening.isOk()) return opening;
  TimeStamp today{};
  getCurrentTime(&today);
  // One walk over the visitors gives the totals, the chart's days, the
  // months and years and both lists.
  PeriodTally periods;
  SiteSummaryHolder summary(&today, chartDays(), &periods);
  if (!summary.available()) tallyPeriods(&periods);
  DayTableBlock table = collectDays(today, summary.get());
  AutomatedSummaryBlock automated;
  if (isAutomatedShown()) automated = collectProgramDays(&table);
  writeSummary(table, today, summary.get(), periods);
  writeDayChart(table);
  if (isAutomatedShown()) writePrograms(table, automated);
  if (prior_report != 0) writePreviousDays(table);
  if (page_list[0].page_id[0] != '\0') writeWatchedPages(today, table);
  writeHistory(today, periods);
  if (daily_list_flag != 0) writeVisitorList(kDailyList, &today, summary.get());
  if (full_list_flag != 0) writeVisitorList(kFullList, &today, summary.get());
  Status closing = insertFragment(fp, closing_file);
  if (!closing.isOk()) return closing;
  writeFooter();
  return Status::ok();
}

}  // namespace

Status writeModernPage(platform::TempFileWriter* writer) {
  fp = writer;
  Status written;
  try {
    written = writeSections();
  } catch (const std::bad_alloc&) {
    written = Status::systemError(writer->tempPath(), ENOMEM);
  }
  fp = nullptr;
  return written;
}
