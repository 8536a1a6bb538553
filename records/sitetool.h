// The visitor database: one visitor per visiting site, each with its day
// records, in memory for the run (records/dbfile.h keeps it between runs).
#pragma once

#include "common/types.h"
#include "core/tstamp.h"
#include "records/dayrecord.h"

constexpr std::size_t kSiteIdSize = 80;  // at most 79 characters and the NUL

struct VisitorEntryBlock {
  VisitorEntryBlock* next;
  char site_id[kSiteIdSize];
  Ulong time_entries;         // kept for the database file only
  TimeStampBlock* time_list;  // never null for a visitor in the list
  DayCursorBlock day_cursor;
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
constexpr TimeStamp kEarliestAccess = {1990, 1, 1, 0, 0, 0};

extern VisitorEntryBlock* site_visitors;
extern HeaderBlock site_db;

void initSiteDatabase();
// 0 recorded; -1 out of memory, nothing recorded. A name longer than 79
// characters is cut to 79 before it is looked up and stored.
Int addSiteToSiteDatabase(const char* site, const TimeStamp* timestamp);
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
