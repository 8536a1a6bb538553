// The database loader on arbitrary file bytes, with a configuration of two
// logs and three watched pages (one id inside another). Every load must give
// one of its statuses without reading past a field or a record; what a file
// that loads holds must publish figures that agree: the summary, the classic
// and the modern page and the JSON report give the totals of a direct count
// of the day records, each list of visitors holds as many rows as it counts,
// and no figure of today counts more visitors than there are. A file that
// loads must save, and the saved file must load and save again to the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/diagnostics.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "loginput/logtools.h"
#include "platform/filewriter.h"
#include "records/daylist.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/html.h"
#include "report/json.h"
#include "tests/support/memoryenv.h"

namespace {

constexpr const char* kDatabase = "/work/hitcove.db";
constexpr const char* kPrevious = "/work/_hitcove.db";
constexpr const char* kPage = "/work/stats.html";
constexpr const char* kReport = "/work/stats.json";

// Emptying the lists gives their memory back, so the fuzzer's memory stays
// flat from input to input.
void configure() {
  initSiteDatabase();
  initLogList();
  initPageList();
  addLogToLogList("access.log", LOGTYPE_WWW);
  addLogToLogList("old.log", LOGTYPE_WWW);
  addPageToPageList("page.html", "Page");
  addPageToPageList("mypage.html", "My page");
  addPageToPageList("cv.html", "CV");
}

void checkLoadedLists() {
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    if (v->time_list == nullptr) std::abort();  // a visitor has at least one day
    if (std::memchr(v->site_id, '\0', kSiteIdSize) == nullptr) std::abort();
  }
  for (const LogEntryBlock& log : log_list) {
    if (log.offset < 0) std::abort();
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

// The figures of the visitors, counted from their day records here.
struct CountBlock {
  std::uint64_t unique = 0;
  std::uint64_t total = 0;
  std::uint64_t unique_today = 0;
  std::uint64_t total_today = 0;
};

CountBlock countDirectly(const TimeStamp& today) {
  CountBlock c;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    ++c.unique;
    std::uint64_t records_today = 0;
    for (const TimeStampBlock* d = v->time_list; d != nullptr; d = d->next) {
      c.total += d->access_count;
      if (!isSameDate(d->access_time, today)) continue;
      ++records_today;
      c.total_today += d->access_count;
    }
    check(records_today <= 1);  // one day record per date, whatever was loaded
    c.unique_today += records_today;
  }
  for (const PageEntryBlock& page : page_list) {
    std::uint64_t records_today = 0;
    for (const TimeStampBlock* d = page.time_list; d != nullptr; d = d->next) {
      records_today += isSameDate(d->access_time, today) ? 1 : 0;
    }
    check(records_today <= 1);
  }
  return c;
}

// The number written after the first occurrence of label in text; aborts
// when there is none.
std::uint64_t figureAfter(std::string_view text, std::string_view label) {
  std::size_t at = text.find(label);
  check(at != std::string_view::npos);
  at += label.size();
  check(at < text.size() && text[at] >= '0' && text[at] <= '9');
  std::uint64_t n = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    n = n * 10 + (text[at] - '0');
  return n;
}

// The occurrences of needle in text from the first occurrence of from up to
// the next until.
std::size_t countBetween(std::string_view text, std::string_view from, std::string_view until,
                         std::string_view needle) {
  std::size_t begin = text.find(from);
  check(begin != std::string_view::npos);
  std::size_t end = text.find(until, begin);
  check(end != std::string_view::npos);
  std::size_t n = 0;
  for (std::size_t at = text.find(needle, begin); at < end; at = text.find(needle, at + 1)) ++n;
  return n;
}

void checkSummary(const TimeStamp& today, const CountBlock& c) {
  SiteSummaryHolder holder(&today, 4);
  check(holder.available());
  const SiteSummaryBlock& s = *holder.get();
  check(s.unique == c.unique && s.total == c.total && s.count == c.unique);
  check(s.daily_unique == c.unique_today && s.daily_total == c.total_today);
  check(s.days[0].unique == c.unique_today && s.days[0].total == c.total_today);
  for (Ulong i = 0; i < s.day_count; ++i) check(s.days[i].unique <= s.unique);
}

std::string buildPage(testing_support::MemoryEnv* memory, PageStyle style) {
  page_style = style;
  check(generateHTMLPage() == 0);
  check(memory->hasFile(kPage));
  return memory->fileContent(kPage);
}

void checkClassicPage(testing_support::MemoryEnv* memory, const CountBlock& c) {
  const std::string page = buildPage(memory, PAGESTYLE_CLASSIC);
  check(figureAfter(page, "Unique web site visits today: <B>") == c.unique_today);
  check(figureAfter(page, "Total web site visits today: <B>") == c.total_today);
  check(figureAfter(page, "Unique web site visits: <B>") == c.unique);
  check(figureAfter(page, "Total web site visits: <B>") == c.total);
  // A list without a visitor holds one line that says so.
  const std::size_t today_rows = countBetween(page, "Today's Visitor List:", "</UL>", "<LI>");
  check(today_rows == (c.unique_today == 0 ? 1 : c.unique_today));
  const std::size_t rows = countBetween(page, "Comprehensive Visitor List:", "</UL>", "<LI>");
  check(rows == (c.unique == 0 ? 1 : c.unique));
}

void checkModernPage(testing_support::MemoryEnv* memory, const CountBlock& c) {
  const std::string page = buildPage(memory, PAGESTYLE_MODERN);
  check(figureAfter(page, "<li>Unique web site visits today: <b>") == c.unique_today);
  check(figureAfter(page, "<li>Total web site visits today: <b>") == c.total_today);
  check(figureAfter(page, "<li>Unique web site visits: <b>") == c.unique);
  check(figureAfter(page, "<li>Total web site visits: <b>") == c.total);
}

void checkReport(testing_support::MemoryEnv* memory, const CountBlock& c) {
  platform::TempFileWriter writer;
  check(prepareJSONReport(kReport, &writer).isOk());
  check(writer.commit(kReport) == 0);
  const std::string& report = memory->fileContent(kReport);
  check(figureAfter(report, "\"unique_today\": ") == c.unique_today);
  check(figureAfter(report, "\"total_today\": ") == c.total_today);
  check(figureAfter(report, "\"unique\": ") == c.unique);
  check(figureAfter(report, "\"total\": ") == c.total);
}

// Every figure published from the loaded lists against the direct count.
void checkFigures(testing_support::MemoryEnv* memory) {
  TimeStamp today{};
  getCurrentTime(&today);
  const CountBlock c = countDirectly(today);
  check(c.unique_today <= c.unique && c.total_today <= c.total);
  checkSummary(today, c);
  checkClassicPage(memory, c);
  checkModernPage(memory, c);
  checkReport(memory, c);
}

Int load(testing_support::MemoryEnv* memory, const std::string& bytes) {
  configure();
  memory->removeFile(kPrevious);
  memory->putFile(kDatabase, bytes);
  return loadSiteDatabase();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    resetSettings();
    copyText(work_dir, kTextSize, "/work");
    copyText(wwwlog_dir, kTextSize, "/logs");
    copyText(output_html, kTextSize, "stats.html");
    copyText(page_title, kTextSize, "Visits");
    prior_report = 3;
    daily_list_flag = 1;
    full_list_flag = 1;
    // A load's warnings are expected here; the checks are what count.
    setDiagnosticSink([](const std::string&) {});
    return e;
  }();
  memory->clear();
  memory->putFile("/logs/access.log", std::string(3000, 'x'));
  memory->putFile("/logs/old.log", std::string(100, 'y'));

  Int rc = load(memory, std::string(reinterpret_cast<const char*>(data), size));
  if (rc < -9 || rc > 0) std::abort();
  checkLoadedLists();
  if (memory->openCount() != 0) std::abort();
  if (rc != 0) return 0;
  checkFigures(memory);
  if (memory->openCount() != 0) std::abort();

  if (saveSiteDatabase() != 0) std::abort();
  std::string saved = memory->fileContent(kDatabase);
  if (saved.size() < 56 ||
      decodeFixed32(reinterpret_cast<const unsigned char*>(saved.data()) + 44) > 2) {
    std::abort();
  }
  if (load(memory, saved) != 0) std::abort();
  checkLoadedLists();
  if (saveSiteDatabase() != 0) std::abort();
  if (memory->fileContent(kDatabase) != saved) std::abort();
  if (memory->openCount() != 0) std::abort();
  return 0;
}
