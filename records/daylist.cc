// Invariants:
// 1. A day list holds at most one day record per date; a new date is always
//    appended at the end, whatever its place in time.
// 2. access_time is the record's date and the latest time counted on it; a
//    time that is not strictly later leaves it.
// 3. access_count stops at 65535 instead of wrapping.
#include "records/daylist.h"

TimeStampBlock* newDayRecord(RecordArena& arena, const TimeStamp* timestamp) {
  auto* day = static_cast<TimeStampBlock*>(arena.allocate(sizeof(TimeStampBlock)));
  if (day == nullptr) return nullptr;
  day->next = nullptr;
  day->access_time = *timestamp;
  day->access_count = 1;
  return day;
}

void countRequestInDay(TimeStampBlock* day, const TimeStamp* timestamp) {
  if (compareTimeStamps(timestamp, &day->access_time) > 0) day->access_time = *timestamp;
  if (day->access_count < kMaxAccessCount) ++day->access_count;
}

Int recordRequestInDays(TimeStampBlock** list, TimeStampBlock** last_used,
                        const TimeStamp* timestamp, RecordArena& arena) {
  TimeStampBlock* hint = *last_used;
  if (hint != nullptr && isSameDate(hint->access_time, *timestamp)) {
    countRequestInDay(hint, timestamp);
    return 0;
  }
  TimeStampBlock* tail = nullptr;
  for (TimeStampBlock* day = *list; day != nullptr; day = day->next) {
    if (isSameDate(day->access_time, *timestamp)) {
      countRequestInDay(day, timestamp);
      *last_used = day;
      return 0;
    }
    tail = day;
  }
  TimeStampBlock* day = newDayRecord(arena, timestamp);
  if (day == nullptr) return -1;
  if (tail == nullptr) {
    *list = day;
  } else {
    tail->next = day;
  }
  *last_used = day;
  return 0;
}
