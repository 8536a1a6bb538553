// Invariants:
// 1. The page is written to a temporary file beside it and renamed into place
//    only when every write, the flush and the close succeeded: work_dir holds
//    the previous complete page or the new complete one, never a part, and no
//    temporary file once generateHTMLPage has returned.
// 2. fp is set only while generateHTMLPage writes a classic page; the section
//    writers write through it and never open anything else for writing.
// 3. Site names are outside input and are escaped (& < > "); every other text
//    (title, labels, country names, fragments) is the owner's and is written
//    as it stands.
// 4. Counts are written as unsigned decimal numbers of 32 bits.
// 5. page_style chooses the page that is written (report/modernpage writes the
//    modern one); both go through one writer and are committed alike, so
//    invariant 1 holds for either.
#include "report/html.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "common/version.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "report/modernpage.h"
#include "report/pagetext.h"

namespace {

platform::TempFileWriter* fp = nullptr;

// How many lines ahead of the one being written a visitor's name is fetched.
constexpr Long kAhead = 16;

void prefetchName(const VisitorEntryBlock* site) {
  __builtin_prefetch(site->site_id);
  __builtin_prefetch(site->site_id + 32);
}

unsigned asCount(Ulong count) { return static_cast<unsigned>(count); }

void writeText(const char* text) { fp->appendText(text); }

void writeDateTime(const char* before, const TimeStamp& stamp, const char* after) {
  writeText(before);
  ::writeDateTime(fp, stamp);
  writeText(after);
}

void headerText(const TimeStamp& today, const SiteSummaryBlock* summary) {
  TimeStamp first_time{};
  if (findLoggedSince(summary, &first_time)) {
    writeDateTime("These statistics include all Sites logged since: <B>", first_time, "</B>\n");
    writeText("<BR>\n");
  }
  writeDateTime("These statistics last updated on: <B>", today, "</B>\n");
  writeText("<P>\n");
  Ulong unique = 0;
  Ulong total = 0;
  if (summary != nullptr) {
    unique = summary->daily_unique;
    total = summary->daily_total;
  } else {
    getDailySiteStatistics(&today, &unique, &total);
  }
  fp->appendFormat("Unique web site visits today: <B>%u</B>\n<BR>\n", asCount(unique));
  fp->appendFormat("Total web site visits today: <B>%u</B>\n<BR>\n", asCount(total));
  if (summary != nullptr) {
    unique = summary->unique;
    total = summary->total;
  } else {
    getOverallSiteStatistics(&unique, &total);
  }
  fp->appendFormat("Unique web site visits: <B>%u</B>\n<BR>\n", asCount(unique));
  fp->appendFormat("Total web site visits: <B>%u</B>\n<HR>\n", asCount(total));
}

void previousVisitorText(const TimeStamp* timestamp, const SiteSummaryBlock* summary) {
  writeText("<B>Previous Day's Totals:</B>\n<P>\n");
  TimeStamp date = *timestamp;
  for (Ulong i = 0; i < prior_report; ++i) {
    decrementDate(&date);
    Ulong unique = 0;
    Ulong total = 0;
    if (summary != nullptr && i + 1 < summary->day_count) {
      unique = summary->days[i + 1].unique;
      total = summary->days[i + 1].total;
    } else {
      getDailySiteStatistics(&date, &unique, &total);
    }
    fp->appendFormat("Unique Web Site visits on %s %d: <B>%u</B> (%u Total)\n<BR>\n",
                     monthName(date.month), date.day, asCount(unique), asCount(total));
  }
  writeText("<HR>\n");
}

void webPageText(const TimeStamp* timestamp) {
  writeText("<B>Individual Web Page Visits:</B>\n<P>\n<UL>\n");
  for (const PageEntryBlock& page : page_list) {
    if (page.page_id[0] == '\0') break;
    Ulong current = 0;
    Ulong total = 0;
    getPageStatistics(page.page_id, timestamp, &current, &total);
    fp->appendFormat("<LI>%s: <B>%u</B> Visits Today (%u Total)\n", page.page_label,
                     asCount(current), asCount(total));
  }
  writeText("</UL>\n<HR>\n");
}

// The lines of the visitor lists are formed in one buffer, without printf
// and without a call per piece: a page of a million visitors has two
// million of them.

// The most a line takes besides the name and the country.
constexpr std::size_t kLineRoom = kSiteNameRoom + 128;

char* putCount(char* out, Ulong count) { return formatNumber(out, asCount(count)); }

// ":</B> N Visits Today (T Total)\n", or with "1 Visit" when one_visit.
char* putVisitsToday(char* out, const VisitorFiguresBlock& f, bool one_visit) {
  if (one_visit) {
    out = putLiteral(out, ":</B> 1 Visit Today (");
  } else {
    out = putLiteral(out, ":</B> ");
    out = putCount(out, f.daily_total);
    out = putLiteral(out, " Visits Today (");
  }
  out = putCount(out, f.total);
  return putLiteral(out, " Total)\n");
}

// The ending of a line in today's visitor list.
char* putDailyEnding(char* out, const VisitorFiguresBlock& f) {
  if (f.daily_total == 1 && f.total == 1) return putLiteral(out, "</B>\n");
  return putVisitsToday(out, f, f.daily_total == 1);
}

// The ending of a line in the comprehensive visitor list. A day outside
// 0 to 65535 cannot be stored, so the day as %d and as unsigned agree.
char* putFullEnding(char* out, const VisitorFiguresBlock& f) {
  if (f.daily_total == 0 && f.total == 1) {
    out = putLiteral(out, ":</B> First Visit ");
    out = formatMonthDay(out, f.first_visit);
    return putLiteral(out, "\n");
  }
  if (f.daily_total == 0 && f.total >= 2) {
    out = putLiteral(out, ":</B> Visit #");
    out = putCount(out, f.total);
    out = putLiteral(out, " occurred ");
    out = formatMonthDay(out, f.last_visit);
    return putLiteral(out, "\n");
  }
  if (f.daily_total == 1 && f.total == 1) return putLiteral(out, ":</B> First Visit Today\n");
  return putVisitsToday(out, f, f.daily_total == 1 && f.total >= 2);
}

struct ClassicListBlock {
  const char* heading;
  const char* empty_line;
  char* (*put_ending)(char*, const VisitorFiguresBlock&);
};

const ClassicListBlock kDailyList = {"<B>Today's Visitor List:</B>\n",
                                     "<LI><B>No Sites Found - Bummer...</B>\n", putDailyEnding};
const ClassicListBlock kFullList = {"<B>Comprehensive Visitor List:</B>\n",
                                    "<LI><B>No Sites Found - This Space For Rent!!!</B>\n",
                                    putFullEnding};

// One line: the site's name and, where wanted, its country (that of
// country_site) inside the bold text, then the list's ending.
void putLine(PageBuffer& out, const ClassicListBlock& kind, const VisitorFiguresBlock& f,
             const char* country_site) {
  char* p = out.room(kLineRoom);
  p = putLiteral(p, "<LI><B>");
  p = formatSiteName(p, f.visitor->site_id, NAMEFORM_BYTES);
  if (const char* label = getCountryLabel(country_site)) {
    out.advance(p);
    out.put(" (");
    out.put(label);
    out.put(")");
    p = out.room(kLineRoom);
  }
  out.advance(kind.put_ending(p, f));
}

// Writes a visitor list section; a list that is not available leaves the
// section out.
void visitorListText(const ClassicListBlock& kind, VisitorListKind list_kind,
                     const TimeStamp* timestamp, const SiteSummaryBlock* summary) {
  VisitorListBlock list = loadVisitorList(list_kind, timestamp, summary);
  if (list.count < 0) return;
  writeText(kind.heading);
  writeText("<P>\n<UL>\n");
  if (list.count == 0) writeText(kind.empty_line);
  {
    PageBuffer out(fp);
    for (Long i = 0; i < list.count; ++i) {
      // Sorted, the rows and the visitors lie all over memory: a row is
      // fetched two strides ahead, its visitor's name one stride ahead.
      if (i + 2 * kAhead < list.count) __builtin_prefetch(&list.at(i + 2 * kAhead));
      if (i + kAhead < list.count) prefetchName(list.at(i + kAhead).visitor);
      putLine(out, kind, list.at(i), list.countrySiteAt(i));
    }
  }
  writeText("</UL>\n<HR>\n");
}

void dailyVisitorText(const TimeStamp* timestamp, const SiteSummaryBlock* summary) {
  visitorListText(kDailyList, VISITORLIST_DAILY, timestamp, summary);
}

void fullVisitorText(const TimeStamp* timestamp, const SiteSummaryBlock* summary) {
  visitorListText(kFullList, VISITORLIST_FULL, timestamp, summary);
}

void footerText() {
  writeText("<ADDRESS>\nThis page generated by \n");
  writeText("<A HREF=\"");
  writeText(kHitcoveHomeUrl);
  writeText("\"><B>Hitcove</B></A>\n");
  fp->appendFormat("(Version %s)\n", kHitcoveVersion);
  writeText("</ADDRESS>\n</BODY>\n</HTML>\n");
}

// Writes the whole classic page through fp. Ok, or the cause when a fragment
// could not be read completely.
Status writeClassicPage() {
  fp->appendFormat("<HTML>\n<HEAD>\n<TITLE>%s</TITLE>\n</HEAD>\n<BODY>\n<HR>\n", page_title);
  Status opening = insertFragment(fp, opening_file);
  if (!opening.isOk()) return opening;
  TimeStamp today{};
  getCurrentTime(&today);
  // One walk over the visitors gives the totals, the previous days and both
  // lists.
  SiteSummaryHolder summary(&today, prior_report != 0 ? prior_report + 1 : 0);
  headerText(today, summary.get());
  if (prior_report != 0) previousVisitorText(&today, summary.get());
  if (page_list[0].page_id[0] != '\0') webPageText(&today);
  if (daily_list_flag != 0) dailyVisitorText(&today, summary.get());
  if (full_list_flag != 0) fullVisitorText(&today, summary.get());
  Status closing = insertFragment(fp, closing_file);
  if (!closing.isOk()) return closing;
  footerText();
  return Status::ok();
}

}  // namespace

Long generateHTMLPage(Status* why) {
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, output_html) != 0) {
    setStatus(why, Status::systemError(work_dir, ENAMETOOLONG));
    return -1;
  }
  try {
    platform::TempFileWriter writer;
    if (writer.create(path) != 0) {
      setStatus(why, writer.failure());
      return -1;
    }
    Status written;
    if (page_style == PAGESTYLE_MODERN) {
      written = writeModernPage(&writer);
    } else {
      fp = &writer;
      written = writeClassicPage();
      fp = nullptr;
    }
    if (!written.isOk()) {
      setStatus(why, std::move(written));
      return -1;
    }
    // The writer's failures are sticky: finish fails if any write did.
    if (writer.finish(false) != 0 || writer.commit(path) != 0) {
      setStatus(why, writer.failure());
      return -1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    fp = nullptr;  // the writer has removed its temporary file on the way out
    setStatus(why, Status::systemError(path, ENOMEM));
    return -1;
  }
}
