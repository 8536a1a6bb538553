// Dates and local times as broken-down calendar fields, and the calendar
// arithmetic on them.
#pragma once

#include "common/types.h"

struct TimeStamp {
  Ushort year;
  Ushort month;
  Ushort day;
  Ushort hour;
  Ushort minute;
  Ushort second;
};

// Month abbreviations by month number 1 to 12; entry 0 is null.
extern const char* const month_list[13];

// The current local date and time (the clock of the platform seam).
void getCurrentTime(TimeStamp* result);
// The local date and time of ticks seconds since 1970-01-01 00:00:00 UTC.
void ticksToTimeStamp(Long ticks, TimeStamp* result);
// -1, 0 or 1 as the date of stamp1 is earlier than, equal to or later than
// the date of stamp2; the time of day is ignored.
Int compareDates(const TimeStamp* stamp1, const TimeStamp* stamp2);
// -1, 0 or 1 as stamp1 is earlier than, equal to or later than stamp2.
Int compareTimeStamps(const TimeStamp* stamp1, const TimeStamp* stamp2);
// Moves the date one calendar day on or back; the time of day is kept.
void incrementDate(TimeStamp* stamp);
void decrementDate(TimeStamp* stamp);

// Builds a stamp from its six fields.
inline TimeStamp makeTimeStamp(Ushort year, Ushort month, Ushort day, Ushort hour = 0,
                               Ushort minute = 0, Ushort second = 0) {
  return TimeStamp{year, month, day, hour, minute, second};
}
