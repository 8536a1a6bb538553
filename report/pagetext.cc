// Invariants:
// 1. Text from the logs reaches a page only through writeSiteName: no byte
//    of a site name can open a tag, an attribute value or an entity, and in
//    NAMEFORM_UTF8 the bytes written are valid UTF-8 that HTML allows in text.
// 2. Every other text is written as it stands (the owner's title, labels,
//    country names and fragments).
// 3. Numbers and dates are formed with std::to_chars: a page of a million
//    visitors calls no printf per line.
// 4. A visitor list's figures are those getSiteFigures gives for its
//    entries, in the list's order; the sort orders by them as sortVisitorList
//    would by the statistics it asks for.
#include "report/pagetext.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "core/settings.h"
#include "platform/env.h"
#include "platform/linereader.h"
#include "report/sort.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

void writeTwoDigits(PageWriter* fp, Ushort number) {
  if (number < 10) writeText(fp, "0");
  writeNumber(fp, number);
}

// A byte below 0x80 that HTML does not allow in text.
bool isForbiddenAscii(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the valid UTF-8 character at text[0] (a lead byte of 0x80 or
// more), with its code point; 0 when the bytes there form none.
std::size_t decodeUtf8(const unsigned char* text, char32_t* code_point) {
  unsigned char lead = text[0];
  std::size_t length = 0;
  unsigned char low = 0x80;  // range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong form
    if (lead == 0xED) high = 0x9F;  // no surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!isContinuation(text[i])) return 0;  // a NUL ends the name here too
    value = (value << 6) | (text[i] & 0x3F);
  }
  *code_point = value;
  return length;
}

// The C1 controls and the noncharacters are valid UTF-8 that HTML does not
// allow in text.
bool isForbiddenCodePoint(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// How many bytes at text stand in the page as themselves (0 = none), and the
// text that replaces the first of the rest with how many bytes it replaces.
std::size_t measureUtf8Run(const unsigned char* text, std::string_view* replacement,
                           std::size_t* replaced) {
  std::size_t n = 0;
  for (;;) {
    unsigned char c = text[n];
    if (c == '\0') {
      *replaced = 0;
      return n;
    }
    if (c < 0x80) {
      std::string_view entity = htmlEntityOf(static_cast<char>(c));
      if (!entity.empty() || isForbiddenAscii(c)) {
        *replacement = entity.empty() ? kReplacement : entity;
        *replaced = 1;
        return n;
      }
      ++n;
      continue;
    }
    char32_t code_point = 0;
    std::size_t length = decodeUtf8(text + n, &code_point);
    if (length == 0 || isForbiddenCodePoint(code_point)) {
      *replacement = kReplacement;
      *replaced = length == 0 ? 1 : length;
      return n;
    }
    n += length;
  }
}

void writeUtf8Name(PageWriter* fp, const char* site) {
  const auto* text = reinterpret_cast<const unsigned char*>(site);
  for (;;) {
    std::string_view replacement;
    std::size_t replaced = 0;
    std::size_t run = measureUtf8Run(text, &replacement, &replaced);
    fp->append(text, run);
    if (replaced == 0) return;
    writeText(fp, replacement);
    text += run + replaced;
  }
}

void writeByteName(PageWriter* fp, const char* site) {
  const char* run = site;
  for (const char* p = site; *p != '\0'; ++p) {
    std::string_view entity = htmlEntityOf(*p);
    if (entity.empty()) continue;
    fp->append(run, static_cast<std::size_t>(p - run));
    writeText(fp, entity);
    run = p + 1;
  }
  fp->appendText(run);
}

// Copies a fragment line by line. 0 copied; -1 when it cannot be opened or
// read at all (nothing inserted, as for a directory); -2 when reading failed
// part way, so that the page would lack the rest of the fragment.
Long appendText(PageWriter* fp, const char* filename) {
  platform::LineReader reader(platform::kSmallFileBuffer);
  if (reader.open(filename) != 0) return -1;
  std::string_view piece;
  bool copied = false;
  int rc;
  while ((rc = reader.next(&piece)) == 1) {
    fp->append(piece.data(), piece.size());
    writeText(fp, "\n");
    copied = true;
  }
  reader.close();
  if (rc == 0) return 0;
  return copied ? -2 : -1;
}

}  // namespace

const char* monthName(Ushort month) { return month >= 1 && month <= 12 ? month_list[month] : ""; }

void writeText(PageWriter* fp, std::string_view text) { fp->append(text.data(), text.size()); }

void writeNumber(PageWriter* fp, Ulong number) {
  char digits[16];
  auto result = std::to_chars(digits, digits + sizeof digits, number);
  fp->append(digits, static_cast<std::size_t>(result.ptr - digits));
}

void writeMonthDay(PageWriter* fp, const TimeStamp& stamp) {
  fp->appendText(monthName(stamp.month));
  writeText(fp, " ");
  writeNumber(fp, stamp.day);
}

void writeDateTime(PageWriter* fp, const TimeStamp& stamp) {
  writeMonthDay(fp, stamp);
  writeText(fp, ", ");
  writeNumber(fp, stamp.year);
  writeText(fp, " - ");
  writeTwoDigits(fp, stamp.hour);
  writeText(fp, ":");
  writeTwoDigits(fp, stamp.minute);
  writeText(fp, ":");
  writeTwoDigits(fp, stamp.second);
}

void writeSiteName(PageWriter* fp, const char* site, NameForm form) {
  if (form == NAMEFORM_UTF8) {
    writeUtf8Name(fp, site);
  } else {
    writeByteName(fp, site);
  }
}

int insertFragment(PageWriter* fp, const char* name, Status* why) {
  if (name[0] == '\0') return 0;
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, name) != 0) return 0;
  if (!platform::fileExists(path)) return 0;
  if (appendText(fp, path) != -2) return 0;
  setStatus(why, Status::systemError(path, errno));
  return -1;
}

SiteFiguresBlock getSiteFigures(const VisitorEntryBlock* site, const TimeStamp* today) {
  SiteFiguresBlock f;
  Ulong unique = 0;
  getSiteStatistics(site, today, &unique, &f.vtotal, &f.fvisit, &f.lvisit, &f.dtotal);
  return f;
}

namespace {

SiteFiguresBlock figuresOf(const VisitorFiguresBlock& v) {
  SiteFiguresBlock f;
  f.dtotal = v.daily_total;
  f.vtotal = v.total;
  f.fvisit = v.first_visit;
  f.lvisit = v.last_visit;
  return f;
}

// The list getDailyList or getCompList hands out, in the same order: a
// visitor once per day record of today, or every visitor once. The count,
// or -1 when there is no memory for it.
Long listFromSummary(const SiteSummaryBlock& summary, bool daily, VisitorEntryBlock*** result,
                     std::vector<SiteFiguresBlock>* figures) {
  Ulong count = summary.count;
  if (daily) {
    count = summary.daily_unique;
  }
  *result = nullptr;
  if (count == 0) return 0;
  if (count > 0x7fffffffU) return -1;
  auto** array = static_cast<VisitorEntryBlock**>(
      std::malloc(count * sizeof(VisitorEntryBlock*)));  // NOLINT(bugprone-sizeof-expression)
  if (array == nullptr) return -1;
  figures->resize(count);
  Ulong n = 0;
  for (Ulong i = 0; i < summary.count; ++i) {
    const VisitorFiguresBlock& v = summary.visitors[i];
    Ulong times = daily ? v.daily_records : 1;
    for (Ulong k = 0; k < times; ++k) {
      array[n] = v.visitor;
      (*figures)[n] = figuresOf(v);
      ++n;
    }
  }
  *result = array;
  return static_cast<Long>(count);
}

}  // namespace

VisitorListBlock loadVisitorList(VisitorListKind kind, const TimeStamp* today,
                                 const SiteSummaryBlock* summary) {
  VisitorListBlock list;
  VisitorEntryBlock** entries = nullptr;
  bool daily = kind == VISITORLIST_DAILY;
  std::vector<SiteFiguresBlock> figures;
  bool from_summary = false;
  if (summary != nullptr) {
    list.count = listFromSummary(*summary, daily, &entries, &figures);
    from_summary = list.count >= 0;
  }
  if (!from_summary) list.count = daily ? getDailyList(today, &entries) : getCompList(&entries);
  list.entries.reset(entries);
  if (list.count <= 0) return list;
  auto n = static_cast<Ulong>(list.count);
  if (!from_summary) {
    figures.resize(n);
    for (Ulong i = 0; i < n; ++i) figures[i] = getSiteFigures(entries[i], today);
  }
  std::vector<Ulong> totals(n);
  std::vector<TimeStamp> last_visits(n);
  for (Ulong i = 0; i < n; ++i) {
    totals[i] = figures[i].vtotal;
    last_visits[i] = figures[i].lvisit;
  }
  std::vector<std::uint32_t> moved;
  sortVisitorListByFigures(entries, n, totals.data(), last_visits.data(),
                           daily ? daily_sort_key : full_sort_key,
                           daily ? daily_sort_order : full_sort_order, &moved);
  list.figures.resize(n);
  for (Ulong i = 0; i < n; ++i) list.figures[i] = figures[moved[i]];
  return list;
}

std::string_view htmlEntityOf(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}
