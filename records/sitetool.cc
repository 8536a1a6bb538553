// The visitor database in memory.
//
// Invariants:
// 1. site_visitors lists the visitors in the order their sites were first
//    recorded (loaded ones first, in file order); site_tail is its last one.
//    Nothing reorders or removes a visitor, and every block lives in the site
//    arena, so a pointer to a visitor stays valid until initSiteDatabase.
// 2. Every visitor has at least one day record; within one visitor no two day
//    records share a date, and they stand in the order their dates were first
//    recorded.
// 3. A site_id holds at most 79 characters: longer names are cut before they
//    are looked up and before they are stored, so one site is one visitor.
// 4. The site index finds, for every name in the list, the first visitor of
//    that name, except for the loaded visitors not indexed yet: those are
//    the list's tail from pending_first on, room for them is reserved in the
//    index, and they are indexed, in list order, before it is next searched.
//    The list alone decides every order.
// 5. day_cursor of a visitor describes its own day list.
// 6. A failed allocation leaves the list, the day lists and the index as they
//    were.
// 7. site_count is the number of visitors in the list.
// 8. list_generation changes with every change of the list or of a day list
//    made through this module (the only way they change); the totals kept
//    from the last summary are those of kept_generation and kept_date.
// 9. A visitor block in the list is visitorBlockSize(its name's length)
//    bytes: it ends with the NUL of its site_id, which is its last member.
#include "records/sitetool.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "common/check.h"
#include "platform/memory.h"
#include "records/daylist.h"
#include "records/periodtally.h"
#include "records/recordmemory.h"
#include "records/siteindex.h"
#include "records/sitelist.h"

VisitorEntryBlock* site_visitors = nullptr;
HeaderBlock site_db;

namespace {

constexpr std::size_t kMaxSiteLength = kSiteIdSize - 1;

VisitorEntryBlock* site_tail = nullptr;
// The visitors in the list, so that handing out all of them takes one walk.
Ulong site_count = 0;

// The loaded visitors that are not in the index yet (invariant 4). A run
// that records no request never needs the index of its loaded visitors.
VisitorEntryBlock* pending_first = nullptr;
std::size_t pending_count = 0;

std::uint64_t list_generation = 0;

// The totals of the last summary (count 0, no figures, no days), for the
// run's own summary line after the page's.
SiteSummaryBlock kept_totals;
std::uint64_t kept_generation = ~std::uint64_t{0};
TimeStamp kept_date{};

SiteIndex& siteIndex() {
  static SiteIndex index;
  return index;
}

void indexPendingVisitors() {
  if (pending_first == nullptr) return;
  siteIndex().insertMissing(pending_first);
  pending_first = nullptr;
  pending_count = 0;
}

void linkVisitor(VisitorEntryBlock* visitor) {
  if (site_tail == nullptr) {
    site_visitors = visitor;
  } else {
    site_tail->next = visitor;
  }
  site_tail = visitor;
  ++site_count;
  ++list_generation;
}

// Creates the visitor of a site not yet in the list, with one day record.
Int addNewVisitor(const char* site, std::size_t length, std::uint64_t hash,
                  const TimeStamp* timestamp) {
  if (siteIndex().reserveOne() != 0) return -1;
  VisitorEntryBlock* visitor = newVisitorBlock(length);
  if (visitor == nullptr) return -1;
  TimeStampBlock* day = newDayRecord(siteArena(), timestamp);
  if (day == nullptr) {
    releaseVisitorBlock(visitor, length);
    return -1;
  }
  std::memcpy(visitor->site_id, site, length);
  visitor->site_id[length] = '\0';
  visitor->time_list = day;
  visitor->day_cursor = DayCursorBlock{day, day, day};
  siteIndex().insert(visitor, hash);
  linkVisitor(visitor);
  return 0;
}

Long handOut(VisitorEntryBlock** array, Ulong count, VisitorEntryBlock*** result) {
  *result = array;
  return static_cast<Long>(count);
}

// An array for count visitor pointers, or null.
VisitorEntryBlock** allocateList(Ulong count) {
  if (count > 0x7fffffffU || recordAllocationFails()) return nullptr;
  // An array of pointers, hence the size of a pointer.
  return static_cast<VisitorEntryBlock**>(
      std::malloc(count * sizeof(VisitorEntryBlock*)));  // NOLINT(bugprone-sizeof-expression)
}

}  // namespace

static_assert(alignof(VisitorEntryBlock) <= alignof(void*), "the arena aligns blocks for pointers");
static_assert(sizeof(VisitorEntryBlock) - offsetof(VisitorEntryBlock, site_id) <
                  kSiteIdSize + alignof(VisitorEntryBlock),
              "site_id ends the block (invariant 9)");

namespace {

// A visitor's block ends with its name's NUL: most names are far shorter
// than the field, and a loaded database fills memory with these blocks.
std::size_t visitorBlockSize(std::size_t name_length) {
  if (name_length > kMaxSiteLength) name_length = kMaxSiteLength;
  return offsetof(VisitorEntryBlock, site_id) + name_length + 1;
}

}  // namespace

VisitorEntryBlock* newVisitorBlock(std::size_t name_length) {
  return static_cast<VisitorEntryBlock*>(siteArena().allocate(visitorBlockSize(name_length)));
}

void releaseVisitorBlock(VisitorEntryBlock* visitor, std::size_t name_length) {
  siteArena().releaseLast(visitor, visitorBlockSize(name_length));
}

Int appendVisitor(VisitorEntryBlock* visitor) {
  if (siteIndex().reserve(pending_count + 1) != 0) return -1;
  visitor->next = nullptr;
  linkVisitor(visitor);
  if (pending_first == nullptr) pending_first = visitor;
  ++pending_count;
  return 0;
}

void initSiteDatabase() {
  siteIndex().clear();
  siteArena().releaseAll();
  site_visitors = nullptr;
  site_tail = nullptr;
  site_count = 0;
  pending_first = nullptr;
  pending_count = 0;
  ++list_generation;
  site_db.last_access = kEarliestAccess;
}

std::uint64_t siteListGeneration() { return list_generation; }

Int addSiteToSiteDatabase(const char* site, const TimeStamp* timestamp) {
  std::size_t length = strnlen(site, kMaxSiteLength);
  std::uint64_t hash = hashSiteName(site, length);
  indexPendingVisitors();
  ++list_generation;
  VisitorEntryBlock* visitor = siteIndex().find(site, length, hash);
  if (visitor == nullptr) return addNewVisitor(site, length, hash, timestamp);
  return recordRequestInDays(&visitor->time_list, &visitor->day_cursor, timestamp, siteArena());
}

void prefetchSiteSlot(const char* site, SiteHintBlock* hint) {
  *hint = SiteHintBlock{};
  // Before the pending visitors are indexed there is no slot to look at.
  if (pending_first != nullptr) return;
  hint->length = strnlen(site, kMaxSiteLength);
  hint->hash = hashSiteName(site, hint->length);
  hint->hashed = true;
  siteIndex().prefetchSlot(hint->hash);
}

void prefetchSiteVisitor(SiteHintBlock* hint) {
  if (!hint->hashed || pending_first != nullptr) return;
  hint->visitor = siteIndex().prefetchVisitor(hint->hash, visitorBlockSize(hint->length));
}

void prefetchSiteDay(const SiteHintBlock& hint) {
  // A visitor stays where it is (invariant 1), so a guess from an earlier
  // step still points at one.
  if (hint.visitor != nullptr) __builtin_prefetch(hint.visitor->day_cursor.last_used);
}

VisitorTallyBlock tallyVisitor(const VisitorEntryBlock* visitor, std::uint64_t today_key) {
  VisitorTallyBlock tally;
  tally.today_key = today_key;
  for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
    tallyVisitorDay(&tally, day->access_time, day->access_count);
  }
  return tally;
}

void getSiteStatistics(const VisitorEntryBlock* site, const TimeStamp* timestamp, Ulong* unique,
                       Ulong* total, TimeStamp* first_visit, TimeStamp* last_visit,
                       Ulong* daily_total) {
  const VisitorTallyBlock tally =
      tallyVisitor(site, timestamp != nullptr ? dateKeyOf(*timestamp) : kNoDateKey);
  // The day's total is its one record's count (invariant 2).
  HITCOVE_ASSERT(tally.daily_records <= 1);
  *unique = tally.records;
  *total = static_cast<Ulong>(tally.total);
  if (timestamp != nullptr) *daily_total = tally.daily_total;
  *first_visit = *tally.first;
  *last_visit = *tally.last;
}

VisitorEntryBlock* getFirstSiteStatistics(TimeStamp* first_time) {
  TimeStamp limit = kLatestStamp;
  VisitorEntryBlock* result = nullptr;
  for (VisitorEntryBlock* visitor = site_visitors; visitor != nullptr; visitor = visitor->next) {
    for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
      if (compareTimeStamps(&day->access_time, &limit) < 0) {
        limit = day->access_time;
        result = visitor;
      }
    }
  }
  if (result != nullptr && first_time != nullptr) *first_time = limit;
  return result;
}

void getDailySiteStatistics(const TimeStamp* timestamp, Ulong* unique, Ulong* total) {
  *unique = 0;
  *total = 0;
  for (const VisitorEntryBlock* visitor = site_visitors; visitor != nullptr;
       visitor = visitor->next) {
    for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
      if (isSameDate(day->access_time, *timestamp)) {
        ++*unique;
        *total += day->access_count;
      }
    }
  }
}

void getOverallSiteStatistics(Ulong* unique, Ulong* total) {
  *unique = 0;
  *total = 0;
  for (const VisitorEntryBlock* visitor = site_visitors; visitor != nullptr;
       visitor = visitor->next) {
    ++*unique;
    for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
      *total += day->access_count;
    }
  }
}

Long getDailyList(const TimeStamp* timestamp, VisitorEntryBlock*** result) {
  Ulong count = 0;
  Ulong total = 0;
  getDailySiteStatistics(timestamp, &count, &total);
  if (count == 0) return 0;
  VisitorEntryBlock** array = allocateList(count);
  if (array == nullptr) return -1;
  Ulong n = 0;
  for (VisitorEntryBlock* visitor = site_visitors; visitor != nullptr; visitor = visitor->next) {
    for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
      if (isSameDate(day->access_time, *timestamp)) array[n++] = visitor;
    }
  }
  // One record per date (invariant 2): a visitor is listed at most once.
  HITCOVE_ASSERT(n == count && count <= site_count);
  return handOut(array, count, result);
}

Long getCompList(VisitorEntryBlock*** result) {
  const Ulong count = site_count;
  if (count == 0) return 0;
  VisitorEntryBlock** array = allocateList(count);
  if (array == nullptr) return -1;
  Ulong n = 0;
  for (VisitorEntryBlock* visitor = site_visitors; visitor != nullptr; visitor = visitor->next) {
    array[n++] = visitor;
  }
  return handOut(array, count, result);
}

namespace {

// The days of the summary, newest first, by their keys (which descend).
struct DayWindowBlock {
  DayTallyBlock* days = nullptr;
  std::uint64_t* keys = nullptr;
  Ulong count = 0;
};

void tallyDay(const DayWindowBlock& window, std::uint64_t key, Ushort count) {
  if (window.count == 0 || key > window.keys[0] || key < window.keys[window.count - 1]) return;
  const std::uint64_t* begin = window.keys;
  const std::uint64_t* end = begin + window.count;
  const std::uint64_t* found = std::lower_bound(begin, end, key, std::greater<>());
  if (found == end || *found != key) return;
  DayTallyBlock& day = window.days[found - window.keys];
  ++day.unique;
  day.total += count;
}

// What the walk of summarizeSites carries from one visitor to the next.
struct SummaryWalkBlock {
  std::uint64_t today_key = 0;
  const TimeStamp* limit = &kLatestStamp;  // the earliest access so far
  std::uint64_t limit_date = dateKeyOf(kLatestStamp);
  std::uint64_t limit_time = timeKeyOf(kLatestStamp);
  std::uint32_t* today_visitors = nullptr;  // or null: not listed
  const DayWindowBlock* window = nullptr;
  PeriodTally* periods = nullptr;  // or null: no months asked for
};

// The figures of the visitor numbered n in the list, from one walk over its
// day records, which also counts today's records and the earliest access
// into the summary. Ties keep the earlier record, as the single operations
// do.
VisitorFiguresBlock summarizeVisitor(VisitorEntryBlock* visitor, Ulong n, SummaryWalkBlock* walk,
                                     SiteSummaryBlock* summary) {
  VisitorTallyBlock tally;
  tally.today_key = walk->today_key;
  PeriodTally* periods = walk->periods;
  if (periods != nullptr) periods->beginVisitor();
  for (const TimeStampBlock* day = visitor->time_list; day != nullptr; day = day->next) {
    const std::uint64_t key = tallyVisitorDay(&tally, day->access_time, day->access_count);
    if (periods != nullptr) periods->addDay(key, day->access_count);
    if (key == walk->today_key) {
      // today_visitors has room for each visitor once: one record per date
      // (invariant 2).
      HITCOVE_ASSERT(tally.daily_records == 1);
      if (walk->today_visitors != nullptr) {
        walk->today_visitors[summary->daily_unique++] = static_cast<std::uint32_t>(n);
      }
      summary->daily_total += day->access_count;
    }
    if (key < walk->limit_date ||
        (key == walk->limit_date && timeKeyOf(day->access_time) < walk->limit_time)) {
      walk->limit_date = key;
      walk->limit_time = timeKeyOf(day->access_time);
      walk->limit = &day->access_time;
      summary->first_site = visitor;
    }
    tallyDay(*walk->window, key, day->access_count);
  }
  return figuresOfTally(visitor, tally);
}

// The one walk of summarizeSites; visitors, when not null, has room for
// every visitor.
void walkSummary(const TimeStamp* today, SiteSummaryBlock* summary, VisitorFiguresBlock* visitors,
                 std::uint32_t* today_visitors, const DayWindowBlock& window,
                 PeriodTally* periods) {
  SummaryWalkBlock walk;
  walk.periods = periods;
  walk.today_key = dateKeyOf(*today);
  walk.today_visitors = today_visitors;
  walk.window = &window;
  Ulong n = 0;
  for (VisitorEntryBlock* visitor = site_visitors; visitor != nullptr; visitor = visitor->next) {
    const VisitorFiguresBlock f = summarizeVisitor(visitor, n, &walk, summary);
    summary->total += f.total;
    if (today_visitors == nullptr) summary->daily_unique += f.daily_records;
    if (visitors != nullptr) visitors[n] = f;
    ++n;
  }
  // visitors and today_visitors have room for site_count (invariant 7), and
  // no figure of today counts more visitors than there are.
  HITCOVE_ASSERT(n == site_count && summary->daily_unique <= n);
  summary->unique = n;
  if (summary->first_site != nullptr) summary->first_time = *walk.limit;
}

void keepTotals(const TimeStamp* today, const SiteSummaryBlock& summary) {
  kept_totals = SiteSummaryBlock{};
  kept_totals.unique = summary.unique;
  kept_totals.total = summary.total;
  kept_totals.daily_unique = summary.daily_unique;
  kept_totals.daily_total = summary.daily_total;
  kept_totals.first_site = summary.first_site;
  kept_totals.first_time = summary.first_time;
  kept_generation = list_generation;
  kept_date = *today;
}

}  // namespace

Int summarizeSites(const TimeStamp* today, SiteSummaryBlock* summary, Ulong days,
                   PeriodTally* periods) {
  *summary = SiteSummaryBlock{};
  // Not the records' allocation hook: a report that finds no room for the
  // figures asks the operations one by one instead, with the same results.
  auto* visitors = static_cast<VisitorFiguresBlock*>(
      std::malloc((site_count != 0 ? site_count : 1) * sizeof(VisitorFiguresBlock)));
  // Only the pages of it that today's visitors fill are ever touched.
  auto* today_visitors = static_cast<std::uint32_t*>(
      std::malloc((site_count != 0 ? site_count : 1) * sizeof(std::uint32_t)));
  if (visitors == nullptr || today_visitors == nullptr) {
    std::free(visitors);
    std::free(today_visitors);
    return -1;
  }
  // The walk fills every visitor's figures: their pages in one request.
  platform::populateMemory(visitors, site_count * sizeof(VisitorFiguresBlock));
  DayWindowBlock window;
  if (days != 0) {
    window.days = static_cast<DayTallyBlock*>(std::malloc(days * sizeof(DayTallyBlock)));
    window.keys = static_cast<std::uint64_t*>(std::malloc(days * sizeof(std::uint64_t)));
    if (window.days == nullptr || window.keys == nullptr) {
      std::free(window.days);
      std::free(window.keys);
      std::free(visitors);
      std::free(today_visitors);
      return -1;
    }
    window.count = days;
    TimeStamp date = *today;
    for (Ulong i = 0; i < days; ++i) {
      if (i != 0) decrementDate(&date);
      window.days[i] = DayTallyBlock{date, 0, 0};
      window.keys[i] = dateKeyOf(date);
    }
  }
  walkSummary(today, summary, visitors, today_visitors, window, periods);
  // A day's visitors are records of that date, one per visitor at most.
  for (Ulong i = 0; i < window.count; ++i) HITCOVE_ASSERT(window.days[i].unique <= summary->unique);
  std::free(window.keys);
  summary->count = summary->unique;
  summary->visitors = visitors;
  summary->today_visitors = today_visitors;
  summary->day_count = window.count;
  summary->days = window.days;
  keepTotals(today, *summary);
  return 0;
}

void summarizeSiteTotals(const TimeStamp* today, SiteSummaryBlock* summary) {
  if (kept_generation == list_generation && isSameDate(kept_date, *today)) {
    *summary = kept_totals;
    return;
  }
  *summary = SiteSummaryBlock{};
  walkSummary(today, summary, nullptr, nullptr, DayWindowBlock{}, nullptr);
  keepTotals(today, *summary);
}

void releaseSiteSummary(SiteSummaryBlock* summary) {
  std::free(summary->visitors);
  std::free(summary->today_visitors);
  std::free(summary->days);
  *summary = SiteSummaryBlock{};
}
