// What the classic and the modern page are both made of: dates, numbers and
// site names written into the page's writer, the owner's fragments, a
// site's country and figures, and the visitor lists in their configured
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "core/tstamp.h"
#include "platform/filewriter.h"
#include "records/recordmemory.h"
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
// "\n", when it exists; one that exists but cannot be opened or is no
// regular file is reported on the diagnostics channel and left out. Ok, or
// the cause (the file and the system's reason) when it could not be read
// completely.
Status insertFragment(PageWriter* fp, const char* name);

// The text of a visitor row as the site name's part of it: at most this many
// bytes for a name of a visitor (at most 79 bytes, each of which becomes at
// most six).
constexpr std::size_t kSiteNameRoom = 6 * (kSiteIdSize - 1);

// The same texts as the write functions, formed at out, which has room for
// them (kSiteNameRoom for a visitor's name, 16 for a number, 24 for a month
// and day); each returns the end of what it wrote.
char* formatNumber(char* out, Ulong number);
char* formatMonthDay(char* out, const TimeStamp& stamp);
// site holds at most 79 bytes before its NUL.
char* formatSiteName(char* out, const char* site, NameForm form);
// A literal's characters (without its NUL) at out; returns their end.
template <std::size_t N>
char* putLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// The time since which the database logs its visitors (the earliest access
// it holds), from the summary when there is one, else asked of the list.
// False when no visitor is logged.
bool findLoggedSince(const SiteSummaryBlock* summary, TimeStamp* first);

// Text gathered in one block of memory and handed to the page's writer in
// large pieces, so that the rows of a visitor list cost no call per piece.
// Everything gathered reaches the writer by flush or the destructor, before
// anything else is written through the writer.
class PageBuffer {
 public:
  // The most that room may be asked for.
  static constexpr std::size_t kRoomLimit = 4096;

  explicit PageBuffer(PageWriter* fp);
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer() { flush(); }

  // Where at least n (at most kRoomLimit) bytes may be formed; advance then
  // tells where they end.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(limit_ - end_) < n) flush();
    return end_;
  }
  void advance(char* end) { end_ = end; }
  // Text of any length.
  void put(std::string_view text);
  void flush();

 private:
  PageWriter* fp_;
  std::unique_ptr<char[]> data_;
  char* end_;
  char* limit_;
};

enum VisitorListKind : Ushort {
  VISITORLIST_DAILY = 0,  // today's visitors, ordered by the DAILY_ settings
  VISITORLIST_FULL = 1,   // every visitor, ordered by the FULL_ settings
};

// A visitor list, fetched and ordered as configured: the rows hold each
// visitor's figures on the page's day, worked out once for the sort and the
// lines of the page, and order says which row stands at each place.
//
// With PUBLISH_SITES masked a row stands for every visitor whose name has
// one published form (report/sitemask), their figures combined: the visits
// of all of them, the earliest first visit and the latest latest visit. Its
// visitor is then a block that holds the form alone as its name, and its
// country is that of its visitor with the most visits.
struct VisitorListBlock {
  Long count = -1;  // negative: the list is not available
  const VisitorFiguresBlock* rows = nullptr;
  std::vector<std::uint32_t> order;           // count indexes into rows
  std::vector<VisitorFiguresBlock> own_rows;  // the rows, when no summary holds them
  // Masked: for each row, the full name its country is taken from.
  std::vector<const char*> country_sites;
  std::unique_ptr<RecordArena> forms;  // masked: the blocks of the rows' names
  const VisitorFiguresBlock& at(Long place) const {
    return rows[order[static_cast<std::size_t>(place)]];
  }
  // The name whose country the row at place is labelled with.
  const char* countrySiteAt(Long place) const {
    const std::uint32_t row = order[static_cast<std::size_t>(place)];
    return country_sites.empty() ? rows[row].visitor->site_id : country_sites[row];
  }
};
// With a summary of today (summarizeSites) the rows are the summary's own
// instead of the result of walking the visitors again; the list is the same.
// The summary must outlive the list. Masked, today's list holds the forms
// that have a visitor today, each with the figures of all its visitors.
VisitorListBlock loadVisitorList(VisitorListKind kind, const TimeStamp* today,
                                 const SiteSummaryBlock* summary = nullptr);
