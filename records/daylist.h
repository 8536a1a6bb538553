// Day lists: the per-date request counts that visitors and watched pages
// keep, at most one day record per date, in the order in which their dates
// were first recorded.
#pragma once

#include "common/types.h"
#include "core/tstamp.h"
#include "records/dayrecord.h"
#include "records/recordmemory.h"

constexpr Ushort kMaxAccessCount = 65535;

inline bool isSameDate(const TimeStamp& a, const TimeStamp& b) {
  return a.day == b.day && a.month == b.month && a.year == b.year;
}

// A new day record holding one request at timestamp, or null when there is
// no memory.
TimeStampBlock* newDayRecord(RecordArena& arena, const TimeStamp* timestamp);

// Counts one more request at timestamp in a day record of the same date: a
// strictly later time replaces access_time; the count stops at 65535.
void countRequestInDay(TimeStampBlock* day, const TimeStamp* timestamp);

// Records one request in the day list that starts at *list (null when
// empty), whose cursor is *cursor: the day record of that date counts it, or
// a new one is appended at the end. 0, or -1 when there is no memory (nothing
// changed).
Int recordRequestInDays(TimeStampBlock** list, DayCursorBlock* cursor, const TimeStamp* timestamp,
                        RecordArena& arena);

// Sets the cursor of a day list that was built without it (a loaded one).
void resetDayCursor(TimeStampBlock* list, DayCursorBlock* cursor);
