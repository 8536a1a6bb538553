// Invariants:
// 1. Text from the logs reaches a page only through writeSiteName: no byte
//    of a site name can open a tag, an attribute value or an entity, and in
//    NAMEFORM_UTF8 the bytes written are valid UTF-8 that HTML allows in text.
// 2. Every other text is written as it stands (the owner's title, labels,
//    country names and fragments).
// 3. Numbers and dates are formed with std::to_chars: a page of a million
//    visitors calls no printf per line.
// 4. A visitor list's rows hold what getSiteStatistics gives for its
//    visitors on the page's day, and the sort orders by them: by the same
//    figures as the page shows.
// 5. The format functions form the same bytes as the write functions; a
//    PageBuffer hands its text to the writer before the writer is used
//    otherwise.
// 6. With PUBLISH_SITES masked a visitor list holds no full name: each row
//    is a published form's, its figures are those of every visitor with
//    that form, and only its country is taken from a full name.
#include "report/pagetext.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/utf8.h"
#include "common/warning.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/linereader.h"
#include "report/sitemask.h"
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
    // The name's NUL ends any sequence before the bytes after it.
    std::size_t length = decodeUtf8(text + n, kUtf8MaxLength, &code_point);
    if (length == 0 || isForbiddenCodePoint(code_point)) {
      *replacement = kReplacement;
      *replaced = length == 0 ? 1 : length;
      return n;
    }
    n += length;
  }
}

// 0 for a byte that stands in a name as itself; else the NUL that ends the
// name or one of & < > ".
constexpr auto kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned char c : {'\0', '&', '<', '>', '"'}) table[c] = 1;
  return table;
}();

constexpr std::size_t kBufferSize = std::size_t{256} * 1024;

char* formatUtf8Name(char* out, const char* site) {
  const auto* text = reinterpret_cast<const unsigned char*>(site);
  for (;;) {
    std::string_view replacement;
    std::size_t replaced = 0;
    std::size_t run = measureUtf8Run(text, &replacement, &replaced);
    std::memcpy(out, text, run);
    out += run;
    if (replaced == 0) return out;
    std::memcpy(out, replacement.data(), replacement.size());
    out += replacement.size();
    text += run + replaced;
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

// Copies a fragment line by line. Ok when it was copied, when there is none,
// and when it cannot be opened or read at all (nothing inserted; a file
// that is there but cannot be used, a named pipe or a directory in its
// place, is reported); else the cause of the read that failed part way, so
// that the page would lack the rest of the fragment.
Status appendText(PageWriter* fp, const char* filename) {
  platform::LineReader reader(platform::kSmallFileBuffer);
  Status opened;
  if (reader.openRegular(filename, &opened) != 0) {
    if (!opened.isNotFound()) {
      reportWarning(Warning::after(opened, "the page is made without this fragment"));
    }
    return Status::ok();
  }
  std::string_view piece;
  bool copied = false;
  int rc;
  while ((rc = reader.next(&piece)) == 1) {
    fp->append(piece.data(), piece.size());
    writeText(fp, "\n");
    copied = true;
  }
  if (rc == 0 || !copied) return Status::ok();
  // Made before the reader is closed: the close may change errno.
  return Status::systemError(filename, errno);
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

Status insertFragment(PageWriter* fp, const char* name) {
  if (name[0] == '\0') return Status::ok();
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, name) != 0) return Status::ok();
  return appendText(fp, path);
}

namespace {

// The list getDailyList or getCompList hands out, in the same order: a
// visitor once per day record of today, or every visitor once.
void orderFromSummary(const SiteSummaryBlock& summary, bool daily, VisitorListBlock* list) {
  list->rows = summary.visitors;
  const Ulong count = daily ? summary.daily_unique : summary.count;
  list->order.resize(count);
  std::uint32_t* order = list->order.data();
  if (!daily) {
    for (Ulong i = 0; i < count; ++i) order[i] = i;
  } else if (summary.today_visitors != nullptr) {
    if (count != 0) std::memcpy(order, summary.today_visitors, count * sizeof *order);
  } else {
    Ulong n = 0;
    for (Ulong i = 0; i < summary.count; ++i) {
      for (Ulong k = summary.visitors[i].daily_records; k > 0; --k) order[n++] = i;
    }
  }
  list->count = static_cast<Long>(count);
}

// The same list from the single operations, when there is no summary.
void orderFromWalk(bool daily, const TimeStamp* today, VisitorListBlock* list) {
  VisitorEntryBlock** entries = nullptr;
  Long count = daily ? getDailyList(today, &entries) : getCompList(&entries);
  std::unique_ptr<VisitorEntryBlock*, decltype(&std::free)> owned(entries, &std::free);
  list->count = count;
  if (count <= 0) return;
  auto n = static_cast<Ulong>(count);
  list->own_rows.resize(n);
  list->order.resize(n);
  for (Ulong i = 0; i < n; ++i) {
    VisitorFiguresBlock& row = list->own_rows[i];
    row = VisitorFiguresBlock{entries[i], 0, 0, 0, {}, {}};
    Ulong unique = 0;
    getSiteStatistics(entries[i], today, &unique, &row.total, &row.first_visit, &row.last_visit,
                      &row.daily_total);
    list->order[i] = i;
  }
  list->rows = list->own_rows.data();
}

void orderList(bool daily, const TimeStamp* today, const SiteSummaryBlock* summary,
               VisitorListBlock* list) {
  if (summary != nullptr && summary->count <= 0x7fffffffU) {
    orderFromSummary(*summary, daily, list);
  } else {
    orderFromWalk(daily, today, list);
  }
}

Ulong addCounts(Ulong a, Ulong b) {
  return static_cast<Ulong>(std::min<std::uint64_t>(std::uint64_t{a} + b, 0xFFFFFFFFU));
}

// Another visitor's figures into the row of its published form.
void combineFigures(VisitorFiguresBlock* into, const VisitorFiguresBlock& row) {
  into->total = addCounts(into->total, row.total);
  into->daily_total = addCounts(into->daily_total, row.daily_total);
  into->daily_records = addCounts(into->daily_records, row.daily_records);
  if (compareTimeStamps(&row.first_visit, &into->first_visit) < 0) {
    into->first_visit = row.first_visit;
  }
  if (compareTimeStamps(&row.last_visit, &into->last_visit) > 0) into->last_visit = row.last_visit;
}

// The rows of every visitor merged by published form, in the order in which
// each form's first visitor comes in the list (the forms' own numbering);
// each row's country site is its visitor's with the most visits, the first
// of them on a tie.
struct FormRowsBlock {
  std::vector<VisitorFiguresBlock> rows;
  std::vector<const char*> country_sites;
};

// all holds every visitor in list order, as forms numbers them.
void mergeByForm(const VisitorListBlock& all, const PublishedFormsBlock& forms,
                 FormRowsBlock* merged) {
  std::vector<Ulong> most;  // the visits of each row's country site
  for (Long i = 0; i < all.count; ++i) {
    const VisitorFiguresBlock& row = all.at(i);
    const std::uint32_t number = forms.numbers[static_cast<std::size_t>(i)];
    if (number == merged->rows.size()) {
      merged->rows.push_back(row);
      merged->country_sites.push_back(row.visitor->site_id);
      most.push_back(row.total);
      continue;
    }
    combineFigures(&merged->rows[number], row);
    if (row.total > most[number]) {
      most[number] = row.total;
      merged->country_sites[number] = row.visitor->site_id;
    }
  }
}

// The forms of today's visitors, each once, in the order in which each
// first comes in the list. Rows of the summary stand at their visitor's
// place in the list; walked ones are found by their form.
std::vector<std::uint32_t> orderDailyForms(const VisitorListBlock& daily,
                                           const PublishedFormsBlock& forms) {
  std::vector<std::uint32_t> order;
  std::vector<bool> listed(forms.index.size(), false);
  const bool at_places = daily.own_rows.empty();
  for (Long i = 0; i < daily.count; ++i) {
    const std::uint32_t number = at_places ? forms.numbers[daily.order[static_cast<std::size_t>(i)]]
                                           : forms.index.findNumber(daily.at(i).visitor->site_id);
    if (number >= listed.size() || listed[number]) continue;
    listed[number] = true;
    order.push_back(number);
  }
  return order;
}

// Masked: the list's rows replaced by one row per published form. Today's
// list takes the forms of its visitors, in the order in which each first
// comes in the list, with the figures of all visitors of the form; without
// every visitor's figures no row could be combined, and the list is not
// available.
void mergePublishedRows(bool daily, const TimeStamp* today, const SiteSummaryBlock* summary,
                        VisitorListBlock* list) {
  const PublishedFormsBlock& forms = findPublishedForms();
  VisitorListBlock every;
  if (daily) orderList(false, today, summary, &every);
  const VisitorListBlock& all = daily ? every : *list;
  if (all.count < 0 || static_cast<std::size_t>(all.count) != forms.numbers.size()) {
    *list = VisitorListBlock{};
    return;
  }
  FormRowsBlock merged;
  mergeByForm(all, forms, &merged);
  std::vector<std::uint32_t> order;
  if (daily) {
    order = orderDailyForms(*list, forms);
  } else {
    order.resize(merged.rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  }
  // Each row's visitor becomes a block that holds the form as its name.
  auto names = std::make_unique<RecordArena>();
  for (std::uint32_t k = 0; k < merged.rows.size(); ++k) {
    const std::string& form = forms.index.formOf(k);
    void* block = names->allocate(offsetof(VisitorEntryBlock, site_id) + form.size() + 1);
    if (block == nullptr) throw std::bad_alloc();
    auto* visitor = static_cast<VisitorEntryBlock*>(block);
    std::memcpy(visitor->site_id, form.c_str(), form.size() + 1);
    merged.rows[k].visitor = visitor;
  }
  list->own_rows = std::move(merged.rows);
  list->rows = list->own_rows.data();
  list->order = std::move(order);
  list->count = static_cast<Long>(list->order.size());
  list->country_sites = std::move(merged.country_sites);
  list->forms = std::move(names);
}

}  // namespace

VisitorListBlock loadVisitorList(VisitorListKind kind, const TimeStamp* today,
                                 const SiteSummaryBlock* summary) {
  VisitorListBlock list;
  const bool daily = kind == VISITORLIST_DAILY;
  orderList(daily, today, summary, &list);
  if (list.count > 0 && publish_sites == PUBLISHSITES_MASKED) {
    mergePublishedRows(daily, today, summary, &list);
  }
  if (list.count <= 0) return list;
  sortVisitorOrder(list.rows, list.order.data(), static_cast<Ulong>(list.count),
                   daily ? daily_sort_key : full_sort_key,
                   daily ? daily_sort_order : full_sort_order);
  return list;
}

PageBuffer::PageBuffer(PageWriter* fp)
    : fp_(fp), data_(new char[kBufferSize]), end_(data_.get()), limit_(data_.get() + kBufferSize) {}

void PageBuffer::put(std::string_view text) {
  if (text.size() <= kRoomLimit) {
    char* out = room(text.size());
    std::memcpy(out, text.data(), text.size());
    advance(out + text.size());
    return;
  }
  flush();
  fp_->append(text.data(), text.size());
}

void PageBuffer::flush() {
  if (end_ == data_.get()) return;
  fp_->append(data_.get(), static_cast<std::size_t>(end_ - data_.get()));
  end_ = data_.get();
}

bool findLoggedSince(const SiteSummaryBlock* summary, TimeStamp* first) {
  if (summary == nullptr) return getFirstSiteStatistics(first) != nullptr;
  if (summary->first_site == nullptr) return false;
  *first = summary->first_time;
  return true;
}

char* formatNumber(char* out, Ulong number) { return std::to_chars(out, out + 16, number).ptr; }

char* formatMonthDay(char* out, const TimeStamp& stamp) {
  const char* month = monthName(stamp.month);
  std::size_t length = std::strlen(month);
  std::memcpy(out, month, length);
  out += length;
  *out++ = ' ';
  return formatNumber(out, stamp.day);
}

char* formatSiteName(char* out, const char* site, NameForm form) {
  if (form == NAMEFORM_UTF8) return formatUtf8Name(out, site);
  for (const char* p = site;; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (kByteClass[c] == 0) {
      *out++ = static_cast<char>(c);
      continue;
    }
    if (c == '\0') return out;
    std::string_view entity = htmlEntityOf(static_cast<char>(c));
    std::memcpy(out, entity.data(), entity.size());
    out += entity.size();
  }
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
