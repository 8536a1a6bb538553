// The watched pages: up to 16 pages of the user's site whose requests are
// counted per day besides the home-page visits.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "core/tstamp.h"
#include "records/dayrecord.h"

constexpr int kPageSlots = 16;

struct PageEntryBlock {
  char page_id[kTextSize];  // empty marks a free slot
  std::size_t id_length;    // strlen(page_id), kept for the search of every log line
  char page_label[kTextSize];
  Ulong time_entries;  // kept for the database file only
  TimeStampBlock* time_list;
  DayCursorBlock day_cursor;
};

extern PageEntryBlock page_list[kPageSlots];

void initPageList();
void addPageToPageList(const char* page, const char* label);
// Index of the first occupied slot whose page_id occurs in the text, or -1.
Int searchPageList(const char* page);
// The same over a text of the given length.
Int searchPageSpan(const char* text, std::size_t length);
// Counts a request for the page on the stamp's date. 0, or -1 when there is
// no memory for a new day record (nothing changed).
Int updatePageInPageList(const char* page, const TimeStamp* timestamp);
void getPageStatistics(const char* page, const TimeStamp* timestamp, Ulong* current, Ulong* total);
