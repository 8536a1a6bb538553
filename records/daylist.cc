// Invariants:
// 1. A day list holds at most one day record per date; a new date is always
//    appended at the end, whatever its place in time.
// 2. access_time is the record's date and the latest time counted on it; a
//    time that is not strictly later leaves it.
// 3. access_count stops at 65535 instead of wrapping.
// 4. A cursor's tail is the list's last record and its latest a record whose
//    date no other record passes; both null exactly when the list is empty.
//    Its last_used is null or a record of the list.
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

namespace {

void appendDay(TimeStampBlock** list, DayCursorBlock* cursor, TimeStampBlock* day) {
  if (cursor->tail == nullptr) {
    *list = day;
  } else {
    cursor->tail->next = day;
  }
  cursor->tail = day;
  if (cursor->latest == nullptr ||
      compareDates(&day->access_time, &cursor->latest->access_time) > 0) {
    cursor->latest = day;
  }
  cursor->last_used = day;
}

}  // namespace

Int recordRequestInDays(TimeStampBlock** list, DayCursorBlock* cursor, const TimeStamp* timestamp,
                        RecordArena& arena) {
  TimeStampBlock* hint = cursor->last_used;
  if (hint != nullptr && isSameDate(hint->access_time, *timestamp)) {
    countRequestInDay(hint, timestamp);
    return 0;
  }
  // A date later than every date held is new; only an older one needs the walk.
  bool later =
      cursor->latest == nullptr || compareDates(timestamp, &cursor->latest->access_time) > 0;
  for (TimeStampBlock* day = later ? nullptr : *list; day != nullptr; day = day->next) {
    if (isSameDate(day->access_time, *timestamp)) {
      countRequestInDay(day, timestamp);
      cursor->last_used = day;
      return 0;
    }
  }
  TimeStampBlock* day = newDayRecord(arena, timestamp);
  if (day == nullptr) return -1;
  appendDay(list, cursor, day);
  return 0;
}

void resetDayCursor(TimeStampBlock* list, DayCursorBlock* cursor) {
  *cursor = DayCursorBlock{nullptr, nullptr, nullptr};
  for (TimeStampBlock* day = list; day != nullptr; day = day->next) {
    cursor->tail = day;
    if (cursor->latest == nullptr ||
        compareDates(&day->access_time, &cursor->latest->access_time) > 0) {
      cursor->latest = day;
    }
  }
}

static_assert(alignof(TimeStampBlock) <= alignof(void*), "the arena aligns blocks for pointers");
