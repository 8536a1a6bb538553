// The visitor database: one visitor per visiting site, each with its day
// records, in memory for the run (records/dbfile.h keeps it between runs).
#pragma once

#include <cstdint>

#include "common/types.h"
#include "core/tstamp.h"
#include "records/dayrecord.h"

constexpr std::size_t kSiteIdSize = 80;  // at most 79 characters and the NUL

// A visitor of the list holds only as much of site_id as its name and the
// NUL take (its block ends there), so the name is read up to the NUL and never
// copied as a whole field; a block of its own elsewhere may hold all of it.
struct VisitorEntryBlock {
  VisitorEntryBlock* next;
  TimeStampBlock* time_list;  // never null for a visitor in the list
  DayCursorBlock day_cursor;
  Ulong time_entries;  // kept for the database file only
  char site_id[kSiteIdSize];
};

struct HeaderBlock {
  char version[32];
  TimeStamp last_access;
  Ulong log_entries;
  Ulong page_entries;
  Ulong visitor_entries;
};

// The header's last_access while no visit is recorded: earlier than every
// request a log can hold.
inline constexpr TimeStamp kEarliestAccess = {1990, 1, 1, 0, 0, 0};

extern VisitorEntryBlock* site_visitors;
extern HeaderBlock site_db;

void initSiteDatabase();
// A number that changes with every change of the list or of a day list:
// what was worked out from them holds while it stays the same.
std::uint64_t siteListGeneration();
// 0 recorded; -1 out of memory, nothing recorded. A name longer than 79
// characters is cut to 79 before it is looked up and stored.
Int addSiteToSiteDatabase(const char* site, const TimeStamp* timestamp);
// Hints that a visit of site may be recorded soon, so that what
// addSiteToSiteDatabase reads comes into the cache meanwhile instead of
// being waited for, in three steps some visits apart: the index's slot,
// then the visitor it holds, then the visitor's current day record. Each
// step keeps in the block what the next one needs, so that the name is
// read and hashed once; a block filled before the last initSiteDatabase
// must not be used. Nothing changes; a wrong or missing hint only costs the
// wait.
struct SiteHintBlock {
  std::uint64_t hash = 0;
  std::size_t length = 0;
  bool hashed = false;
  const VisitorEntryBlock* visitor = nullptr;
};
void prefetchSiteSlot(const char* site, SiteHintBlock* hint);
void prefetchSiteVisitor(SiteHintBlock* hint);
void prefetchSiteDay(const SiteHintBlock& hint);
// With a null timestamp daily_total is neither read nor written.
void getSiteStatistics(const VisitorEntryBlock* site, const TimeStamp* timestamp, Ulong* unique,
                       Ulong* total, TimeStamp* first_visit, TimeStamp* last_visit,
                       Ulong* daily_total);
// The visitor that holds the earliest day record, or null; when first_time is
// not null it receives that day record's access_time.
VisitorEntryBlock* getFirstSiteStatistics(TimeStamp* first_time = nullptr);
void getDailySiteStatistics(const TimeStamp* timestamp, Ulong* unique, Ulong* total);
void getOverallSiteStatistics(Ulong* unique, Ulong* total);
// The arrays belong to the caller, who releases them with std::free.
Long getDailyList(const TimeStamp* timestamp, VisitorEntryBlock*** result);
Long getCompList(VisitorEntryBlock*** result);

// One visitor's figures, as getSiteStatistics gives them for the day today.
struct VisitorFiguresBlock {
  VisitorEntryBlock* visitor;
  Ulong total;
  Ulong daily_total;
  Ulong daily_records;  // day records dated today: how often getDailyList lists it
  TimeStamp first_visit;
  TimeStamp last_visit;
};

// A visitor's figures gathered from its day records one at a time, in the
// order of its day list: the one computation behind getSiteStatistics, the
// visitors of summarizeSites, the JSON report and the dump's JSON. The first
// and the latest visit are the first record met of the earliest and of the
// latest date; a record dated kLatestStamp's date or later is never the
// first, one dated kEarliestAccess's date or earlier never the latest (the
// bound stands then). first and last point into the records counted, which
// must stay where they are while the figures are read.
struct VisitorTallyBlock {
  std::uint64_t today_key = kNoDateKey;  // the date key of today's records
  Ulong records = 0;
  std::uint64_t total = 0;  // in 64 bits; the pages' figures keep 32 of them
  Ulong daily_total = 0;    // the count of the last record of today
  Ulong daily_records = 0;  // the records of today
  std::uint64_t first_key = dateKeyOf(kLatestStamp);
  std::uint64_t last_key = dateKeyOf(kEarliestAccess);
  const TimeStamp* first = &kLatestStamp;
  const TimeStamp* last = &kEarliestAccess;
};

// Counts one day record into the tally; returns the record's date key.
inline std::uint64_t tallyVisitorDay(VisitorTallyBlock* tally, const TimeStamp& access_time,
                                     Ushort count) {
  const std::uint64_t key = dateKeyOf(access_time);
  ++tally->records;
  tally->total += count;
  if (key == tally->today_key) {
    tally->daily_total = count;
    ++tally->daily_records;
  }
  if (key < tally->first_key) {
    tally->first_key = key;
    tally->first = &access_time;
  }
  if (key > tally->last_key) {
    tally->last_key = key;
    tally->last = &access_time;
  }
  return key;
}

// The tally of every day record of the visitor; today_key is kNoDateKey when
// no day is today.
VisitorTallyBlock tallyVisitor(const VisitorEntryBlock* visitor, std::uint64_t today_key);

inline VisitorFiguresBlock figuresOfTally(VisitorEntryBlock* visitor,
                                          const VisitorTallyBlock& tally) {
  return VisitorFiguresBlock{.visitor = visitor,
                             .total = static_cast<Ulong>(tally.total),
                             .daily_total = tally.daily_total,
                             .daily_records = tally.daily_records,
                             .first_visit = *tally.first,
                             .last_visit = *tally.last};
}

// The visitors of one day, as getDailySiteStatistics gives them.
struct DayTallyBlock {
  TimeStamp date;  // the day's date; the time of day is today's
  Ulong unique;
  Ulong total;
};

// What the operations above give for one day, worked out in a single walk so
// that a report need not walk the whole list once per figure.
struct SiteSummaryBlock {
  Ulong unique = 0;  // as getOverallSiteStatistics
  Ulong total = 0;
  Ulong daily_unique = 0;  // as getDailySiteStatistics for today
  Ulong daily_total = 0;
  VisitorEntryBlock* first_site = nullptr;  // as getFirstSiteStatistics
  TimeStamp first_time{};
  Ulong count = 0;                          // the visitors in the list
  VisitorFiguresBlock* visitors = nullptr;  // count of them, in list order
  // The indexes into visitors of today's visitors, once per day record of
  // today (daily_unique of them), in list order.
  std::uint32_t* today_visitors = nullptr;
  Ulong day_count = 0;            // the days asked for
  DayTallyBlock* days = nullptr;  // days[i]: i days before today
};

class PeriodTally;

// 0, or -1 when there is no memory for the figures (the summary is empty
// then). days asks for the tallies of today and the days - 1 days before it
// in the same walk; periods, when not null, receives every visitor's day
// records in the same walk too (its months and years). It holds until the
// database next changes; releaseSiteSummary gives its memory back.
Int summarizeSites(const TimeStamp* today, SiteSummaryBlock* summary, Ulong days = 0,
                   PeriodTally* periods = nullptr);
void releaseSiteSummary(SiteSummaryBlock* summary);
// The totals of summarizeSites alone, without the visitors' figures (count 0,
// visitors null, no days): nothing to allocate, nothing to release. When the
// list has not changed since the last summary of the same date, its totals
// are taken over without a walk.
void summarizeSiteTotals(const TimeStamp* today, SiteSummaryBlock* summary);

// A summary of the visitors on one day that gives its memory back;
// available() is false when there was no room for it.
class SiteSummaryHolder {
 public:
  explicit SiteSummaryHolder(const TimeStamp* today, Ulong days = 0, PeriodTally* periods = nullptr)
      : ok_(summarizeSites(today, &summary_, days, periods) == 0) {}
  SiteSummaryHolder(const SiteSummaryHolder&) = delete;
  SiteSummaryHolder& operator=(const SiteSummaryHolder&) = delete;
  ~SiteSummaryHolder() { releaseSiteSummary(&summary_); }
  bool available() const { return ok_; }
  // Null when not available.
  const SiteSummaryBlock* get() const { return ok_ ? &summary_ : nullptr; }

 private:
  SiteSummaryBlock summary_;
  bool ok_;
};
