// Invariants:
// 1. The page is written to a temporary file beside it and renamed into place
//    only when every write, the flush and the close succeeded: work_dir holds
//    the previous complete page or the new complete one, never a part, and no
//    temporary file once generateHTMLPage has returned.
// 2. fp is set only while generateHTMLPage runs; the section writers and
//    appendText write through it and never open anything else for writing.
// 3. Site names are outside input and are escaped (& < > "); every other text
//    (title, labels, country names, fragments) is the owner's and is written
//    as it stands.
// 4. Counts are written as unsigned decimal numbers of 32 bits.
#include "report/html.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>

#include "common/version.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "platform/linereader.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "report/sort.h"

namespace {

platform::TempFileWriter* fp = nullptr;

// The month's abbreviation; empty for a month outside 1 to 12, which only a
// damaged database can hold.
const char* monthName(Ushort month) { return month >= 1 && month <= 12 ? month_list[month] : ""; }

unsigned asCount(Ulong count) { return static_cast<unsigned>(count); }

void writeText(const char* text) { fp->appendText(text); }

void writeDateTime(const char* before, const TimeStamp& stamp, const char* after) {
  fp->appendFormat("%s%s %d, %d - %02d:%02d:%02d%s", before, monthName(stamp.month), stamp.day,
                   stamp.year, stamp.hour, stamp.minute, stamp.second, after);
}

void writeEscaped(const char* text) {
  const char* run = text;
  for (const char* p = text; *p != '\0'; ++p) {
    const char* entity = nullptr;
    switch (*p) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      default:
        continue;
    }
    fp->append(run, static_cast<std::size_t>(p - run));
    fp->appendText(entity);
    run = p + 1;
  }
  fp->appendText(run);
}

// Copies a fragment line by line. 0 copied; -1 when it cannot be opened or
// read at all (nothing inserted, as for a directory); -2 when reading failed
// part way, so that the page would lack the rest of the fragment.
Long appendText(const char* filename) {
  platform::LineReader reader(platform::kSmallFileBuffer);
  if (reader.open(filename) != 0) return -1;
  std::string_view piece;
  bool copied = false;
  int rc;
  while ((rc = reader.next(&piece)) == 1) {
    fp->append(piece.data(), piece.size());
    fp->appendText("\n");
    copied = true;
  }
  reader.close();
  if (rc == 0) return 0;
  return copied ? -2 : -1;
}

// Inserts the named fragment of work_dir if it exists. Returns 0, or -1 when
// it could not be read completely (*why says why).
int insertFragment(const char* name, Status* why) {
  if (name[0] == '\0') return 0;
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, name) != 0) return 0;
  if (!platform::fileExists(path)) return 0;
  if (appendText(path) != -2) return 0;
  setStatus(why, Status::systemError(path, errno));
  return -1;
}

void headerText(const TimeStamp& today) {
  TimeStamp first_time{};
  if (getFirstSiteStatistics(&first_time) != nullptr) {
    writeDateTime("These statistics include all Sites logged since: <B>", first_time, "</B>\n");
    writeText("<BR>\n");
  }
  writeDateTime("These statistics last updated on: <B>", today, "</B>\n");
  writeText("<P>\n");
  Ulong unique = 0;
  Ulong total = 0;
  getDailySiteStatistics(&today, &unique, &total);
  fp->appendFormat("Unique web site visits today: <B>%u</B>\n<BR>\n", asCount(unique));
  fp->appendFormat("Total web site visits today: <B>%u</B>\n<BR>\n", asCount(total));
  getOverallSiteStatistics(&unique, &total);
  fp->appendFormat("Unique web site visits: <B>%u</B>\n<BR>\n", asCount(unique));
  fp->appendFormat("Total web site visits: <B>%u</B>\n<HR>\n", asCount(total));
}

void previousVisitorText(const TimeStamp* timestamp) {
  writeText("<B>Previous Day's Totals:</B>\n<P>\n");
  TimeStamp date = *timestamp;
  for (Ulong i = 0; i < prior_report; ++i) {
    decrementDate(&date);
    Ulong unique = 0;
    Ulong total = 0;
    getDailySiteStatistics(&date, &unique, &total);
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

struct SiteFigures {
  Ulong dtotal = 0;  // visits on the day of the page
  Ulong vtotal = 0;  // visits in all
  TimeStamp fvisit{};
  TimeStamp lvisit{};
};

// Writes the site's name and, where wanted, its country, inside the bold text.
void writeSiteName(const VisitorEntryBlock* site) {
  writeText("<LI><B>");
  writeEscaped(site->site_id);
  if (const char* label = getCountryLabel(site->site_id)) fp->appendFormat(" (%s)", label);
}

// The ending of a line in today's visitor list.
void writeDailyEnding(const SiteFigures& f) {
  if (f.dtotal == 1 && f.vtotal == 1) {
    writeText("</B>\n");
  } else if (f.dtotal == 1) {
    fp->appendFormat(":</B> 1 Visit Today (%u Total)\n", asCount(f.vtotal));
  } else {
    fp->appendFormat(":</B> %u Visits Today (%u Total)\n", asCount(f.dtotal), asCount(f.vtotal));
  }
}

// The ending of a line in the comprehensive visitor list.
void writeFullEnding(const SiteFigures& f) {
  if (f.dtotal == 0 && f.vtotal == 1) {
    fp->appendFormat(":</B> First Visit %s %d\n", monthName(f.fvisit.month), f.fvisit.day);
  } else if (f.dtotal == 0 && f.vtotal >= 2) {
    fp->appendFormat(":</B> Visit #%u occurred %s %d\n", asCount(f.vtotal),
                     monthName(f.lvisit.month), f.lvisit.day);
  } else if (f.dtotal == 1 && f.vtotal == 1) {
    writeText(":</B> First Visit Today\n");
  } else if (f.dtotal == 1 && f.vtotal >= 2) {
    fp->appendFormat(":</B> 1 Visit Today (%u Total)\n", asCount(f.vtotal));
  } else {
    fp->appendFormat(":</B> %u Visits Today (%u Total)\n", asCount(f.dtotal), asCount(f.vtotal));
  }
}

struct VisitorListKind {
  const char* heading;
  const char* empty_line;
  void (*write_ending)(const SiteFigures&);
};

const VisitorListKind kDailyList = {"<B>Today's Visitor List:</B>\n",
                                    "<LI><B>No Sites Found - Bummer...</B>\n", writeDailyEnding};
const VisitorListKind kFullList = {"<B>Comprehensive Visitor List:</B>\n",
                                   "<LI><B>No Sites Found - This Space For Rent!!!</B>\n",
                                   writeFullEnding};

// Writes a visitor list section from an array of count visitors; a negative
// count leaves the section out.
void visitorListText(const VisitorListKind& kind, const TimeStamp* timestamp,
                     VisitorEntryBlock** list, Long count, SortKey key, SortOrder order) {
  if (count < 0) return;
  auto entries = static_cast<Ulong>(count);
  sortVisitorList(list, entries, key, order);
  writeText(kind.heading);
  writeText("<P>\n<UL>\n");
  if (entries == 0) writeText(kind.empty_line);
  for (Ulong i = 0; i < entries; ++i) {
    SiteFigures f;
    Ulong unique = 0;
    getSiteStatistics(list[i], timestamp, &unique, &f.vtotal, &f.fvisit, &f.lvisit, &f.dtotal);
    writeSiteName(list[i]);
    kind.write_ending(f);
  }
  writeText("</UL>\n<HR>\n");
}

void dailyVisitorText(const TimeStamp* timestamp) {
  VisitorEntryBlock** list = nullptr;
  Long count = getDailyList(timestamp, &list);
  visitorListText(kDailyList, timestamp, list, count, daily_sort_key, daily_sort_order);
  std::free(list);
}

void fullVisitorText(const TimeStamp* timestamp) {
  VisitorEntryBlock** list = nullptr;
  Long count = getCompList(&list);
  visitorListText(kFullList, timestamp, list, count, full_sort_key, full_sort_order);
  std::free(list);
}

void footerText() {
  writeText("<ADDRESS>\nThis page generated by \n");
  writeText("<A HREF=\"");
  writeText(kHitcoveHomeUrl);
  writeText("\"><B>Hitcove</B></A>\n");
  fp->appendFormat("(Version %s)\n", kHitcoveVersion);
  writeText("</ADDRESS>\n</BODY>\n</HTML>\n");
}

// Writes the whole page through fp. Returns 0, or -1 when a fragment could
// not be read completely.
int writePage(Status* why) {
  fp->appendFormat("<HTML>\n<HEAD>\n<TITLE>%s</TITLE>\n</HEAD>\n<BODY>\n<HR>\n", page_title);
  if (insertFragment(opening_file, why) != 0) return -1;
  TimeStamp today{};
  getCurrentTime(&today);
  headerText(today);
  if (prior_report != 0) previousVisitorText(&today);
  if (page_list[0].page_id[0] != '\0') webPageText(&today);
  if (daily_list_flag != 0) dailyVisitorText(&today);
  if (full_list_flag != 0) fullVisitorText(&today);
  if (insertFragment(closing_file, why) != 0) return -1;
  footerText();
  return 0;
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
    fp = &writer;
    int rc = writePage(why);
    fp = nullptr;
    if (rc != 0) return -1;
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
