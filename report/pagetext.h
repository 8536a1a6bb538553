// What the classic and the modern page are both made of: dates, numbers and
// site names written into the page's writer, the owner's fragments, a
// site's country and figures, and the visitor lists in their configured
// order.
#pragma once

#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "core/tstamp.h"
#include "platform/filewriter.h"
#include "records/sitetool.h"

using PageWriter = platform::TempFileWriter;

// The month's abbreviation; empty for a month outside 1 to 12, which only a
// damaged database can hold.
const char* monthName(Ushort month);
// The entity that stands for a character of outside text on a page (& < > "),
// or empty when the character stands as itself.
std::string_view htmlEntityOf(char c);

void writeText(PageWriter* fp, std::string_view text);
// Decimal digits, without printf.
void writeNumber(PageWriter* fp, Ulong number);
// "Dec 7"
void writeMonthDay(PageWriter* fp, const TimeStamp& stamp);
// "Dec 7, 2026 - 08:03:40"
void writeDateTime(PageWriter* fp, const TimeStamp& stamp);

// How a site name's bytes reach the page. NAMEFORM_BYTES: as they are, with
// & < > " as entities. NAMEFORM_UTF8: the same, and every byte that is not
// part of a valid UTF-8 character becomes U+FFFD, as does every character
// that HTML does not allow in text (the control characters other than tab,
// line feed and carriage return, and the noncharacters), so that a page that
// declares UTF-8 is valid UTF-8 whatever the logs held.
enum NameForm : Ushort {
  NAMEFORM_BYTES = 0,
  NAMEFORM_UTF8 = 1,
};
void writeSiteName(PageWriter* fp, const char* site, NameForm form);

// Copies the named fragment of work_dir into the page, each line ended by
// "\n", when it exists. 0, or -1 when it could not be read completely (*why,
// when not null, names the file and the system's reason).
int insertFragment(PageWriter* fp, const char* name, Status* why);

// A site's figures on the page's day.
struct SiteFiguresBlock {
  Ulong dtotal = 0;  // visits on the day of the page
  Ulong vtotal = 0;  // visits in all
  TimeStamp fvisit{};
  TimeStamp lvisit{};
};
SiteFiguresBlock getSiteFigures(const VisitorEntryBlock* site, const TimeStamp* today);

enum VisitorListKind : Ushort {
  VISITORLIST_DAILY = 0,  // today's visitors, ordered by the DAILY_ settings
  VISITORLIST_FULL = 1,   // every visitor, ordered by the FULL_ settings
};

struct FreeDeleter {
  void operator()(VisitorEntryBlock** list) const { std::free(list); }
};

// A visitor list, fetched and ordered as configured, with each visitor's
// figures on the page's day (figures[i] belongs to entries[i]), worked out
// once for the sort and the lines of the page.
struct VisitorListBlock {
  Long count = -1;  // negative: the list is not available
  std::unique_ptr<VisitorEntryBlock*[], FreeDeleter> entries;
  std::vector<SiteFiguresBlock> figures;
};
// With a summary of today (summarizeSites) the list and its figures are
// taken from it instead of walking the visitors again; the result is the same.
VisitorListBlock loadVisitorList(VisitorListKind kind, const TimeStamp* today,
                                 const SiteSummaryBlock* summary = nullptr);
